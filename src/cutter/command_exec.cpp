// Carrying out the cutter's commands and printing their status lines.
#include <cerrno>
#include <cstdarg>
#include <new>

#include "common/runtime.h"
#include "cutter/command_arguments.h"
#include "cutter/cutter_output.h"
#include "cutter/cutter_state.h"
#include "cutter/cutter_texts.h"
#include "cutter/demfile.h"

namespace {

// Makes the input file of this name current, opening and indexing it when
// it is not open yet.
void select_demfile(state& s, const command& c) {
    // Matched against each open file's name as stored; a file already open is made current without
    // being opened again.
    for (std::size_t i = 0; i < s.demfiles.size(); ++i) {
        if (c.text == demfile_name(*s.demfiles[i])) {
            s.current = static_cast<int>(i);
            print_status(s, 'd');
            return;
        }
    }
    // Its name goes to the open output when that is closed: the input would
    // be replaced while it is being read.
    if (names_open_output(s, c.text.c_str())) {
        print_line(s, "ERROR: \"%s\" is the output file\n", c.text.c_str());
        return;
    }
    demfile_ptr file = open_demfile(c.text.c_str());
    if (!file) {
        // Reported also while the command-line files are being opened.
        print_line(s, "ERROR: bad DEM file \"%s\"\n", c.text.c_str());
        return;
    }
    // A failed allocation ends the run with ENOMEM instead of throwing out of the command loop.
    try {
        s.demfiles.push_back(std::move(file));
    } catch (const std::bad_alloc&) {
        fatal_error(ENOMEM, "state->demfiles realloc");
    }
    s.current = static_cast<int>(s.demfiles.size() - 1);
    print_status(s, 'd');
}

// Frames are visited from range_start towards range_end in steps of one: "r 10 5" goes 10, 9, … 5.
// The loop ends only when advance_range clears range_running.
void write_range(state& s, const command& c) {
    s.range_start = c.number;
    s.range_end = c.end_number;
    s.range_step = c.number > c.end_number ? -1 : 1;
    s.range_running = 1;
    s.frame = s.range_start;
    // advance_range prints the RANGE line after the last frame.
    while (s.range_running) advance_range(s);
}

}  // namespace

// Every line is flushed as soon as it is written, so a reader on the other end of a pipe sees it
// at once.
void print_line(const state& s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(s.output, format, args);
    va_end(args);
    flush_status_stream(s);
}

// A front-end that misses a status line loses track of the cutter's state:
// a line that cannot be written ends the run with the system's error.
void flush_status_stream(const state& s) {
    // fflush may fail with errno left at 0, for example when the stream's error flag was set
    // earlier; EIO is used then.
    if (std::fflush(s.output) != 0 || std::ferror(s.output)) fatal_error(errno ? errno : EIO, "standard output");
}

const demfile* current_demfile(const state& s) {
    if (s.demfiles.empty()) return nullptr;
    // Relies on `current` being a valid index whenever there is at least one file; select_demfile
    // sets it on every success.
    return s.demfiles[static_cast<std::size_t>(s.current)].get();
}

void print_status(const state& s, char letter) {
    // With `announce` off no status line is printed; the letters otherwise match the command
    // letters, and an unknown letter prints nothing.
    if (!s.announce) return;
    switch (letter) {
    case 'h':
        print_line(s, "HELP\n");
        break;
    case 'q':
        print_line(s, "QUIT\n");
        break;
    case 'o':
        print_line(s, "OUTPUT \"%s\"\n", s.output_name.c_str());
        break;
    case 'd': {
        const demfile* file = current_demfile(s);
        if (!file) break;
        // Frames are numbered from 0, so a file of 100 frames shows "0 ... 99".
        print_line(s, "DEMFILE \"%s\", frames: 0 ... %li, time: 0.0s ... %fs\n", demfile_name(*file),
                   static_cast<long>(demfile_frame_count(*file) - 1), static_cast<double>(demfile_last_time(*file)));
        break;
    }
    case 's':
        print_line(s, "SPEED %f\n", static_cast<double>(s.speed));
        break;
    case 't':
        print_line(s, "TIME %f\n", static_cast<double>(s.time));
        break;
    case 'l':
        print_line(s, "LOOP %i\n", s.loop);
        break;
    case 'c':
        // The track text is escaped again so that its control characters cannot break the status
        // line.
        print_line(s, "CDTRACK \"%s\"\n", escape_cd_track(s.cd_track).c_str());
        break;
    case 'f':
        print_line(s, "FRAME %i\n", s.frame);
        break;
    case 'r':
        print_line(s, "RANGE %i %i\n", s.range_start, s.range_end);
        break;
    case 'm':
        print_line(s, "MULTI %i %i\n", s.multi_start, s.multi_end);
        break;
    case 'p':
        print_line(s, "PROMPT %i\n", s.prompt);
        break;
    case 'w':
        print_line(s, "WARRANTY\n");
        break;
    default:
        break;
    }
}

// Every command ends with a flush and `done` set, even when it only printed an error, as a failed
// d does.
void execute_command(state& s, command& c) {
    switch (c.letter) {
    case 'h':
        print_command_help(s.output);
        print_status(s, 'h');
        break;
    case 'w':
        print_warranty(s.output);
        print_status(s, 'w');
        break;
    case 'q':
        close_output(s);
        print_status(s, 'q');
        break;
    case 'o':
        // Giving the current output name again keeps the open output; a new name closes it first.
        if (c.text != s.output_name) {
            close_output(s);
            s.output_name = c.text;
        }
        print_status(s, 'o');
        break;
    case 'd':
        select_demfile(s, c);
        break;
    case 's':
        s.speed = c.value;
        s.speed_inverse = 1.0f / c.value;
        print_status(s, 's');
        break;
    case 't':
        s.time = c.value;
        print_status(s, 't');
        break;
    case 'l':
        s.loop = c.number;
        print_status(s, 'l');
        break;
    case 'p':
        s.prompt = c.number;
        print_status(s, 'p');
        break;
    case 'c':
        // The output is opened before the track is written; the track text is kept for the CDTRACK
        // status line.
        open_output(s);
        s.cd_track = c.text;
        write_cd_track(s);
        print_status(s, 'c');
        break;
    case 'f':
        s.frame = c.number;
        write_frame(s);
        print_status(s, 'f');
        break;
    case 'r':
        write_range(s, c);
        break;
    case 'm':
        s.multi_start = c.number;
        s.multi_end = c.end_number;
        write_multi_block(s, c.number, c.end_number);
        print_status(s, 'm');
        break;
    default:
        break;
    }
    flush_status_stream(s);
    c.done = true;
}
