/*
 * Runs the kelvad program: kelvad_main reads the options, builds the state, prints the banner and
 * then opens the command-line files, runs the command loop and ends the run, in that order. The
 * files are opened through the same d command the user types, first with announcing off, then d
 * runs once more on the first file with announcing on and the frame range set to all its frames.
 * end_run closes the input files from the last opened to the first, then the output.
 */
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/runtime.h"
#include "cutter/cutter_output.h"
#include "cutter/cutter_texts.h"
#include "cutter/demfile.h"
#include "cutter/kelvad.h"

namespace {

// getopt_long needs the all-zero last entry to find the table's end.
const option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The option character of a parser complaint; an unknown long option has
// none, so its word stands in for it.
const char* offending_option(char** argv, char* letter_text) {
    if (optopt != 0) {
        letter_text[0] = static_cast<char>(optopt);
        letter_text[1] = '\0';
        return letter_text;
    }
    // getopt_long has already moved optind past the word it rejected, so optind - 1 indexes that
    // word.
    return argv[optind - 1];
}

}  // namespace

std::vector<std::string> read_kelvad_options(int argc, char** argv) {
    // The parser stays silent; the program reports.
    opterr = 0;
    // Setting optind to 1 starts the scan at the first argument even when getopt has run before.
    optind = 1;
    int letter;
    // The leading ':' makes a missing option argument come back as ':' rather than '?'.
    while ((letter = getopt_long(argc, argv, ":hV", long_options, nullptr)) != -1) {
        char letter_text[2];
        switch (letter) {
        case 'h':
            print_kelvad_help(stderr);
            // Help ends with status 1, the version with 0.
            std::exit(1);
        case 'V':
            print_kelvad_version(stderr);
            std::exit(0);
        case '?':
            fatal_error(ERR_ILLEGAL_OPTION, "%s", offending_option(argv, letter_text));
        case ':':
            fatal_error(ERR_ARGUMENT_MISSING, "%s", offending_option(argv, letter_text));
        default:
            letter_text[0] = static_cast<char>(letter);
            letter_text[1] = '\0';
            fatal_error(EINVAL, "%s", letter_text);
        }
    }
    // What getopt_long leaves after optind are the file names, in order; with none the vector is
    // empty.
    return std::vector<std::string>(argv + optind, argv + argc);
}

void open_command_line_files(state& s, const std::vector<std::string>& names) {
    // With announce at 0, no d command reports its file.
    s.announce = 0;
    for (const std::string& name : names) {
        command open_file;
        open_file.letter = 'd';
        open_file.text = name;
        open_file.done = false;
        execute_command(s, open_file);
    }
    s.announce = 1;
    // When no file opened, nothing is announced and the frame range is left as it was.
    if (s.demfiles.empty()) return;
    command announce_first;
    announce_first.letter = 'd';
    announce_first.text = demfile_name(*s.demfiles.front());
    announce_first.done = false;
    execute_command(s, announce_first);
    // The range covers every frame: a file of 100 frames gives range_end 99, and multi_end follows
    // it.
    s.range_end = demfile_frame_count(*s.demfiles.front()) - 1;
    s.multi_end = s.range_end;
}

void run_command_loop(state& s) {
    // The end of the input ends the run as q does, without its QUIT line.
    while (std::optional<command> c = read_command(s)) {
        // A command that read_command marks done is not executed again, but q still ends the loop.
        if (!c->done) execute_command(s, *c);
        if (c->letter == 'q') break;
    }
}

void end_run(state& s) {
    while (!s.demfiles.empty()) {
        close_demfile(std::move(s.demfiles.back()));
        s.demfiles.pop_back();
    }
    close_output(s);
}

int kelvad_main(int argc, char** argv) {
    set_program_name(argv[0]);
    argv[0] = program_name.data();  // for the option parser's diagnostics
    std::vector<std::string> names = read_kelvad_options(argc, argv);
    state s;
    print_banner(s.output);
    flush_status_stream(s);
    select_cutter_vocabulary();
    open_command_line_files(s, names);
    run_command_loop(s);
    end_run(s);
    return 0;
}
