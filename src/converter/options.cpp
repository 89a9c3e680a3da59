// Reading the zorv command line into a command_options record.
#include "converter/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/runtime.h"
#include "lmp/lmp.h"

namespace {

// The release number, date and kind are printed by both the help header and the version line, so
// the two always agree.
constexpr const char* RELEASE_NUMBER = "3.3.0";
constexpr const char* RELEASE_DATE = "1/23/2000";
constexpr const char* RELEASE_KIND = "public release";

// One row of the option table; print_help_lines pads the option column to 29 characters, and a row
// with an empty option continues the description of the row above it.
struct help_line {
    const char* option;
    const char* description;
};

constexpr help_line help_lines[] = {
    {"-h, --help", "display this help and exit."},
    {"-V, --version", "output version information and exit."},
    {"-i, --info", "prints out information about the LMP-files."},
    {"    --json", "with -i: one JSON object per file on stdout."},
    {"-s, --to-txt", "binary/text to text conversion."},
    {"-l, --to-bin", "binary/text, ... to binary conversion."},
    {"-v, --change-version VERSION", "changes the version of a LMP-file to VERSION"},
    {"", "(0 means old DOOM)."},
    {"-p, --change-player PLAYER", "changes the recording player of a LMP-file to"},
    {"", "PLAYER (0..3)."},
    {"-w, --add-WT SECONDS", "adds SECONDS (int) WT game tics to the LMP file"},
    {"-r, --remove-pause", "removes the game tics between PS and PE."},
    {"-c, --clear-save", "clears SG tics."},
    {"-f, --fix-multi", "fixes multi-level DEM and DM2 files."},
    {"-t, --tic FROM(,|:)TO", "converts only a part of the LMP-file"},
    {"", "(in connection with -s only)."},
    {"-g, --game GAME", "forces game (GAME=DOOM,DOOM2,HERETIC,HEXEN,STRIFE"},
    {"", "DUKE,REDNECK,QUAKE,QUAKEWORLD,QUAKE2,MVD)"},
    {"", "short: D2HXSNRQWqM (only with -(i|s|v|p|w|r|c))."},
    {"-m, --mark-step STEP", "marks every STEPth tic in the LS file (-s only)"},
    {"", "STEP=0 doesn't mark any game tic; default: STEP=1."},
};

// A name the -g argument may give; `game` is a set of GAME_ flags, so one name can stand for more
// than one recording variant.
struct game_name_entry {
    const char* long_name;
    const char* short_name;
    std::uint32_t game;
};

// Compared in this order after upper-casing the argument.
constexpr game_name_entry game_names[] = {
    {"DOOM", "D", GAME_DOOM_OLD | GAME_DOOM},
    {"DOOM2", "2", GAME_DOOM2},
    {"HERETIC", "H", GAME_HERETIC},
    {"HEXEN", "X", GAME_HEXEN_10 | GAME_HEXEN_11},
    {"STRIFE", "S", GAME_STRIFE},
    {"DUKE", "N", GAME_DUKE_10 | GAME_DUKE_13D},
    {"REDNECK", "R", GAME_REDNECK},
    {"QUAKE", "Q", GAME_QUAKE},
    {"QUAKEWORLD", "W", GAME_QUAKEWORLD},
    {"QUAKE2", "q", GAME_QUAKE2},
    {"MVD", "M", GAME_QUAKEWORLD_MVD},
};

// Long options without a letter. --help is told apart from -h: it writes
// the help on standard output and ends with status 0, as GNU tools do.
constexpr int OPTION_JSON = 256;
// Both codes are above 255, so they can never clash with the value of an option letter.
constexpr int OPTION_LONG_HELP = 257;

const option long_options[] = {
    {"help", no_argument, nullptr, OPTION_LONG_HELP},
    {"version", no_argument, nullptr, 'V'},
    {"info", no_argument, nullptr, 'i'},
    {"to-bin", no_argument, nullptr, 'l'},
    {"to-txt", no_argument, nullptr, 's'},
    {"change-version", required_argument, nullptr, 'v'},
    {"change-player", required_argument, nullptr, 'p'},
    {"add-WT", required_argument, nullptr, 'w'},
    {"remove-pause", no_argument, nullptr, 'r'},
    {"clear-save", no_argument, nullptr, 'c'},
    {"fix-multi", no_argument, nullptr, 'f'},
    {"tic", required_argument, nullptr, 't'},
    {"game", required_argument, nullptr, 'g'},
    {"mark-step", required_argument, nullptr, 'm'},
    {"json", no_argument, nullptr, OPTION_JSON},
    {nullptr, 0, nullptr, 0},
};

std::string option_letter(int letter) { return std::string(1, static_cast<char>(letter)); }

// Any second action is refused, even the same letter twice: "-i -i" fails, as does "-s" after
// "-v".
void set_single_action(command_options& options, int letter, std::uint8_t action) {
    if (options.action != ACTION_NONE)
        fatal_error(ERR_TOO_MANY_ACTIONS, "%s", option_letter(letter).c_str());
    options.action = action;
}

// Edits may be combined ("-v 1 -p 2" sets both flags), but not with -i, -s or -l. A repeated edit
// letter is accepted; its later value overwrites the earlier one.
void set_edit_action(command_options& options, int letter, std::uint32_t flag) {
    if (options.action != ACTION_NONE && options.action != ACTION_EDIT)
        fatal_error(ERR_TOO_MANY_ACTIONS, "%s", option_letter(letter).c_str());
    options.action = ACTION_EDIT;
    options.flags |= flag;
}

// Reads a whole text as a long integer literal; false for an empty text,
// trailing characters or an out-of-range value.
bool read_strict_long(const std::string& text, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol only sets errno on failure, so an earlier value is cleared first.
    errno = 0;
    // Base 0 accepts 0x hexadecimal and leading-0 octal: "010" reads as 8. strtol also skips
    // leading white space, so " 5" passes.
    value = std::strtol(text.c_str(), &end, 0);
    // The end != start test refuses a text with no digits at all, such as "+" or " ", where strtol
    // leaves `end` at the start.
    return *end == '\0' && errno == 0 && end != text.c_str();
}

void read_tic_range(command_options& options, const char* argument) {
    if (options.flags & OPT_TIC_RANGE) fatal_error(ERR_TOO_MANY_ARGUMENTS, "t");
    options.flags |= OPT_TIC_RANGE;
    std::string text = argument;
    // A comma takes precedence whenever the text has one: "5:10" is split at ':', but "5,10:2" is
    // split at ',' and then "10:2" fails as a number.
    char separator = text.find(',') != std::string::npos ? ',' : ':';
    std::size_t at = text.find(separator);
    // Exactly one separator is required: "12" and "1:2:3" are both refused.
    if (at == std::string::npos || text.find(separator, at + 1) != std::string::npos)
        fatal_error(ERR_INVALID_OPTION_VALUE, "%s", argument);
    std::string from_text = text.substr(0, at);
    std::string to_text = text.substr(at + 1);
    long from = 0;
    // An empty side keeps 0, so ":100" gives 0 to 100. The upper bound matters where long is wider
    // than 32 bits.
    if (!from_text.empty() && (!read_strict_long(from_text, from) || from < 0 || from > INT32_MAX))
        fatal_error(ERR_INVALID_OPTION_VALUE, "%s", from_text.c_str());
    long to = 0;
    // The end may equal the start ("5,5") but not lie before it ("10,5" is refused). An empty end
    // leaves tic_to at 0, with no check against the start.
    if (!to_text.empty() && (!read_strict_long(to_text, to) || to < from || to > INT32_MAX))
        fatal_error(ERR_INVALID_OPTION_VALUE, "%s", to_text.c_str());
    options.tic_from = static_cast<std::int32_t>(from);
    options.tic_to = static_cast<std::int32_t>(to);
}

void read_game(command_options& options, const char* argument) {
    if (options.flags & OPT_GAME) fatal_error(ERR_TOO_MANY_ARGUMENTS, "g");
    options.flags |= OPT_GAME;
    // The exact lower-case "q" is tested before upper-casing, because afterwards it would be "Q"
    // and match the QUAKE entry. "Q" and "q" therefore pick different games.
    if (std::strcmp(argument, "q") == 0) {
        options.game = GAME_QUAKE2;
        return;
    }
    std::string upper = argument;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const game_name_entry& entry : game_names) {
        // The long names are matched exactly and without regard to case, so "quake" and
        // "QUAKEWORLD" do not clash and the table order does not decide between them. The
        // upper-cased text never holds a lower-case letter.
        if (upper == entry.long_name || (upper == entry.short_name && upper != "q")) {
            options.game = entry.game;
            return;
        }
    }
    // The message shows the upper-cased form of the argument.
    fatal_error(ERR_INVALID_OPTION_VALUE, "%s", upper.c_str());
}

}  // namespace

// What --help adds after the option lines.
constexpr const char* long_help_tail =
    "\n"
    "Formats, found by content (--game forces one):\n"
    "  LMP  DOOM, DOOM II, Heretic, Hexen, Strife demos: summary, text and back, edits\n"
    "  DMO  Duke Nukem 3D, Redneck Rampage demos: summary, text\n"
    "  DEM  Quake recordings: summary, text and back, multi-level repair\n"
    "  QWD  QuakeWorld recordings: summary, text and back\n"
    "  DM2  Quake II recordings: summary, text and back, multi-level repair\n"
    "\n"
    "A file name - is standard input as an input and standard output as an output\n"
    "(zorv -s demo.dem - | less). All messages go to standard error.\n"
    "--json (with -i) writes one JSON object per file on standard output.\n"
    "Exit status: 0 on success, else the code of the first error.\n"
    "\n"
    "The manual: man zorv\n";

// Shared by -h, which writes to standard error, and --help, which writes to standard output.
void print_help_lines(std::FILE* out) {
    std::fprintf(out, "Vantorel\n");
    std::fprintf(out, "Zorv Release %s, %s (%s)\n", RELEASE_NUMBER, RELEASE_DATE, RELEASE_KIND);
    std::fprintf(out, "zorv [option ...] filename [filename ...]\n");
    for (const help_line& line : help_lines) std::fprintf(out, "%-29s%s\n", line.option, line.description);
}

void print_help_text() { print_help_lines(stderr); }

void print_long_help() {
    print_help_lines(stdout);
    std::fputs(long_help_tail, stdout);
    errno = 0;
    // Output is buffered, so a failed write may only show at the flush, for example into a closed
    // pipe. Checking here makes such a failure end the run with an error instead of exit status 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fatal_error(write_error_code(), "standard output");
}

void print_version_line() {
    std::fprintf(stderr, "zorv %s, %s (%s)\n", RELEASE_NUMBER, RELEASE_DATE, RELEASE_KIND);
}

std::vector<std::string> read_command_line(int argc, char** argv, command_options& options) {
    // A colon after a letter marks an option that takes an argument, matching required_argument in
    // long_options.
    constexpr const char* short_options = "hVilsv:p:w:rcft:g:m:";
    int letter;
    // Restarts getopt's global scan at the first argument after the program name.
    optind = 1;
    while ((letter = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1) {
        long number = 0;
        switch (letter) {
        case 'h':
            print_help_text();
            // Unlike --help, -h ends with status 1.
            std::exit(1);
        case OPTION_LONG_HELP:
            print_long_help();
            std::exit(0);
        case 'V':
            print_version_line();
            std::exit(0);
        case 'i':
            set_single_action(options, letter, ACTION_INFO);
            break;
        case 's':
            set_single_action(options, letter, ACTION_TO_TEXT);
            break;
        case 'l':
            set_single_action(options, letter, ACTION_TO_BINARY);
            break;
        case 'v':
            set_edit_action(options, letter, OPT_CHANGE_VERSION);
            options.new_version = lmp_version_byte(optarg, 0);
            options.new_version_text = optarg;
            break;
        case 'p':
            set_edit_action(options, letter, OPT_CHANGE_PLAYER);
            // A whole number of a player position (the demo's game may
            // allow fewer; the edit checks that).
            if (!read_strict_long(optarg, number) || number < 0 || number >= LMP_MAX_PLAYERS)
                fatal_error(ERR_INVALID_OPTION_VALUE, "-p %s", optarg);
            options.new_player = static_cast<std::uint8_t>(number);
            break;
        case 'w':
            set_edit_action(options, letter, OPT_ADD_WT);
            // A whole number: "10x" or "1.5" is refused, not read as 10 or 1.
            if (!read_strict_long(optarg, number) || number < 0 || number > INT32_MAX)
                fatal_error(ERR_INVALID_OPTION_VALUE, "-w %s", optarg);
            options.wt_seconds = static_cast<std::int32_t>(number);
            break;
        case 'r':
            set_edit_action(options, letter, OPT_REMOVE_PAUSE);
            break;
        case 'c':
            set_edit_action(options, letter, OPT_CLEAR_SAVE);
            break;
        case 'f':
            // -f sets no action, so it combines with any action. With no action given it selects
            // the multi-level repair below.
            options.flags |= OPT_FIX_MULTI;
            break;
        case OPTION_JSON:
            options.flags |= OPT_JSON;
            break;
        case 't':
            read_tic_range(options, optarg);
            break;
        case 'g':
            read_game(options, optarg);
            break;
        case 'm':
            if (options.flags & OPT_MARK_STEP) fatal_error(ERR_TOO_MANY_ARGUMENTS, "m");
            options.flags |= OPT_MARK_STEP;
            // Unlike -w, any 32-bit value is accepted here, including negative ones; a repeated -m
            // is refused above.
            if (!read_strict_long(optarg, number) || number < INT32_MIN || number > INT32_MAX)
                fatal_error(ERR_INVALID_OPTION_VALUE, "-m %s", optarg);
            options.mark_step = static_cast<std::int32_t>(number);
            break;
        default:
            // getopt_long has printed its own diagnostic.
            end_run(ERR_ILLEGAL_OPTION);
        }
    }

    // When the scan ends, getopt_long leaves the non-option arguments from optind to the end.
    std::vector<std::string> files(argv + optind, argv + argc);
    if (options.action == ACTION_NONE) {
        // With no action letter, -f means repair and anything else means -i. Only in this case
        // does an empty file list show the help and end with status 1.
        options.action = (options.flags & OPT_FIX_MULTI) ? ACTION_FIX_MULTI : ACTION_INFO;
        if (files.empty()) {
            print_help_text();
            end_run(1);
        }
    }
    // These checks run after the whole scan, so option order does not matter: "-t 1:2 -s" is
    // accepted.
    if ((options.flags & OPT_TIC_RANGE) && options.action != ACTION_TO_TEXT)
        fatal_error(ERR_ILLEGAL_OPTION, "--tic");
    if ((options.flags & OPT_MARK_STEP) && options.action != ACTION_TO_TEXT)
        fatal_error(ERR_ILLEGAL_OPTION, "--mark-step");
    if ((options.flags & OPT_JSON) && options.action != ACTION_INFO) fatal_error(ERR_ILLEGAL_OPTION, "--json");
    // File names are used exactly as given: lower-casing them would make
    // upper-case names unreachable on a case-sensitive file system.
    return files;
}
