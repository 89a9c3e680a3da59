/*
 * Holds the program's fixed texts and prints them: the start-up banner, the option help, the
 * version line, the command help and the licence's warranty sections. Each text is an array of
 * lines that print_all hands one by one to put_line, so each line of an array is flushed as soon
 * as it is written. The banner and the option help also add formatted lines built from the
 * version, date and release-kind constants. Apart from those constants the functions share no
 * state and may be called in any order.
 */
#include "cutter/cutter_texts.h"

#ifndef ZORV_PLATFORM
// When the build does not set the platform, the banner's platform line shows this fallback text.
#define ZORV_PLATFORM "unknown"
#endif

const char* const KELVAD_VERSION = "3.3.0";
const char* const KELVAD_DATE = "1/23/2000";
const char* const KELVAD_RELEASE_KIND = "public release";

namespace {

// The short notice for interactive programs that the GNU General Public
// License asks for.
constexpr const char* licence_notice[] = {
    "\tKelvad comes with ABSOLUTELY NO WARRANTY; for details type `w'.\n",
    "\tThis is free software, and you are welcome to redistribute it\n",
    "\tunder certain conditions; see the GNU General Public License,\n",
    "\tversion 2, in the file COPYING for details.\n",
};

// print_kelvad_help prints these after its own two header lines, on whatever stream it is given.
constexpr const char* option_help[] = {
    "kelvad [option ...] [demfile ...]\n",
    "-h, --help     display this help and exit.\n",
    "-V, --version  output version information and exit.\n",
    "Kelvad works with the DEM files from the command line.\n",
    "All commands will be read in from stdin.\n",
    "The command `h' gives you a short online help.\n",
};

// Each line gives a command's syntax, then tabs to line up a description column. The last line
// matches read_command, which prints a status line when a command letter comes without an
// argument.
constexpr const char* command_help[] = {
    "h\t\t\tPrints this help.\n",
    "q\t\t\tQuits the program.\n",
    "o filename\t\tSelects a DEM file for writing.\n",
    "d filename\t\tSelects a DEM file for reading.\n",
    "s floating-number\tSpeeds up further output by this factor.\n",
    "t floating-number\tSets the current time.\n",
    "l loop\t\t\tLoops every further frame loop times.\n",
    "c string\t\tWrites this cd track string to the output.\n",
    "f framenumber\t\tWrites the selected frame to the output.\n",
    "r start end\t\tWrites the selected frame range to the output.\n",
    "m start end\t\tWrites multiplayer info from the range to the output.\n",
    "p flag\t\t\tSets the prompt flag (0 or 1); it is only reported.\n",
    "w\t\t\tPrints the NO WARRANTY message (GPL chapter 11 and 12).\n",
    "All commands prints their current value, when used without parameters.\n",
};

// Sections 11 and 12 of the GNU General Public License, version 2, in the
// licence's own wording and line breaks.
constexpr const char* warranty_text[] = {
    "                    NO WARRANTY\n",
    "\n",
    "  11. BECAUSE THE PROGRAM IS LICENSED FREE OF CHARGE, THERE IS NO WARRANTY\n",
    "FOR THE PROGRAM, TO THE EXTENT PERMITTED BY APPLICABLE LAW.  EXCEPT WHEN\n",
    "OTHERWISE STATED IN WRITING THE COPYRIGHT HOLDERS AND/OR OTHER PARTIES\n",
    "PROVIDE THE PROGRAM \"AS IS\" WITHOUT WARRANTY OF ANY KIND, EITHER EXPRESSED\n",
    "OR IMPLIED, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF\n",
    "MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE.  THE ENTIRE RISK AS\n",
    "TO THE QUALITY AND PERFORMANCE OF THE PROGRAM IS WITH YOU.  SHOULD THE\n",
    "PROGRAM PROVE DEFECTIVE, YOU ASSUME THE COST OF ALL NECESSARY SERVICING,\n",
    "REPAIR OR CORRECTION.\n",
    "\n",
    "  12. IN NO EVENT UNLESS REQUIRED BY APPLICABLE LAW OR AGREED TO IN WRITING\n",
    "WILL ANY COPYRIGHT HOLDER, OR ANY OTHER PARTY WHO MAY MODIFY AND/OR\n",
    "REDISTRIBUTE THE PROGRAM AS PERMITTED ABOVE, BE LIABLE TO YOU FOR DAMAGES,\n",
    "INCLUDING ANY GENERAL, SPECIAL, INCIDENTAL OR CONSEQUENTIAL DAMAGES ARISING\n",
    "OUT OF THE USE OR INABILITY TO USE THE PROGRAM (INCLUDING BUT NOT LIMITED\n",
    "TO LOSS OF DATA OR DATA BEING RENDERED INACCURATE OR LOSSES SUSTAINED BY\n",
    "YOU OR THIRD PARTIES OR A FAILURE OF THE PROGRAM TO OPERATE WITH ANY OTHER\n",
    "PROGRAMS), EVEN IF SUCH HOLDER OR OTHER PARTY HAS BEEN ADVISED OF THE\n",
    "POSSIBILITY OF SUCH DAMAGES.\n",
    "\n",
};

// A front-end reads the cutter through a pipe: every line goes out at once.
void put_line(std::FILE* out, const char* line) {
    std::fputs(line, out);
    // Without this flush, a reader on a pipe would see the line only when the buffer fills or the
    // program ends.
    std::fflush(out);
}

// N is deduced from the array, so adding a line to any text array needs no count kept anywhere
// else.
template <std::size_t N>
void print_all(std::FILE* out, const char* const (&lines)[N]) {
    for (const char* line : lines) put_line(out, line);
}

}  // namespace

// The version, platform and release lines come from fprintf rather than put_line, so each gets its
// own fflush to keep the rule that every line goes out at once.
void print_banner(std::FILE* out) {
    std::fprintf(out, "\tKelvad version %s\n", KELVAD_VERSION);
    std::fflush(out);
    print_all(out, licence_notice);
    put_line(out, "\n");
    std::fprintf(out, "\t%s version %s, last modified %s\n", ZORV_PLATFORM, KELVAD_VERSION, KELVAD_DATE);
    std::fflush(out);
    std::fprintf(out, "\t%s\n", KELVAD_RELEASE_KIND);
    std::fflush(out);
    put_line(out, "\tType `h' for help.\n");
}

// These two header lines are not flushed one by one. The first flush inside print_all pushes them
// out together with the first option line.
void print_kelvad_help(std::FILE* out) {
    std::fputs("DEM file cutter tool\n", out);
    std::fprintf(out, "Kelvad Release %s, %s (%s)\n", KELVAD_VERSION, KELVAD_DATE, KELVAD_RELEASE_KIND);
    print_all(out, option_help);
}

// A single line with no flush of its own: it leaves the buffer when the stream is next flushed or
// closed.
void print_kelvad_version(std::FILE* out) {
    std::fprintf(out, "Kelvad %s, %s (%s)\n", KELVAD_VERSION, KELVAD_DATE, KELVAD_RELEASE_KIND);
}

void print_command_help(std::FILE* out) { print_all(out, command_help); }

// The text ends with an empty line, which separates it from the status line the w command prints
// next.
void print_warranty(std::FILE* out) { print_all(out, warranty_text); }
