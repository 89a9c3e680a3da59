// The cutter's run-time state and the command record of one input line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tree/conversion.h"

struct demfile;
struct output_file;

// Releases an input file at the end of the run or when unwinding.
struct demfile_release {
    void operator()(demfile* file) const;
};
using demfile_ptr = std::unique_ptr<demfile, demfile_release>;

// Drops the output quietly when unwinding (its temporary file goes with
// it); the normal end goes through close_output, which reports a failing
// close and puts the file in place.
struct output_release {
    void operator()(output_file* output) const;
};
using output_ptr = std::unique_ptr<output_file, output_release>;

// Longest command line taken in one piece; longer lines are read in pieces
// of this length, each a command of its own.
constexpr int COMMAND_LINE_MAX = 99;

struct state {
    int frame = 0;
    int range_start = 0;
    int range_end = 0;
    int range_step = 0;
    int range_running = 0;
    int multi_start = 0;
    int multi_end = 0;
    float speed = 1.0f;
    float speed_inverse = 1.0f;
    output_ptr output_dem;
    // What the open output holds so far: the bytes of its CD track text and
    // whether a block follows them (both clear while no output is open).
    std::size_t output_track_bytes = 0;
    bool output_has_blocks = false;
    // What the open output announced of its protocol (the block writer's).
    protocol_state output_protocol;
    std::string output_name = "kelvad.dem";
    int current = 0;
    std::vector<demfile_ptr> demfiles;
    std::string cd_track = "-1\n";
    float time = 0.0f;
    int loop = 1;
    float camera[3] = {0.0f, 0.0f, 0.0f};
    int prompt = 1;
    int announce = 0;

    // Where commands come from and where status and error lines go; the
    // program uses standard input and output, tests use memory streams.
    std::FILE* input = stdin;
    std::FILE* output = stdout;

    std::size_t demfile_count() const { return demfiles.size(); }
};

// One parsed command line.
struct command {
    char letter = 0;
    int number = 0;       // frame of f, count of l, flag of p, start of r and m
    int end_number = 0;   // end of r and m
    std::string text;     // argument of c, d and o
    float value = 0.0f;   // argument of s and t
    bool done = true;     // set: nothing (more) to execute
};

// Reads the next line; nothing at end of input. A returned command with
// `done` clear passed its checks and is to be executed; otherwise its
// status or error line has already been printed, or it was ignored.
std::optional<command> read_command(state& s);

// Carries out a checked command and prints its status line.
void execute_command(state& s, command& c);

// The status line of the letter, when announcing.
void print_status(const state& s, char letter);

// Prints one formatted line on the state's output and flushes it.
void print_line(const state& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Flushes the state's output; a line that could not be written is fatal.
void flush_status_stream(const state& s);

// Frame count, name and last time stamp of an input file, for the checks
// and the DEMFILE line.
int demfile_frame_count(const demfile& file);
const char* demfile_name(const demfile& file);
float demfile_last_time(const demfile& file);

// The input file that f, r and m read; null when none is open.
const demfile* current_demfile(const state& s);
