// Writing an output file safely: the data go to a uniquely named temporary
// file beside the output, which takes the output's name only when it is
// complete. A failed run so leaves the old output as it was and never
// truncates an input that happens to have the output's name. A run ended
// by SIGINT, SIGTERM, SIGHUP or SIGPIPE removes its temporary files before it dies
// of the signal.
//
// The name "-" stands for standard output, and so does any name of the
// file standard output is open on (/dev/stdout, /dev/fd/1): it is written
// through the descriptor, never replaced. A target that exists but is no
// regular file (a device, a pipe) is written directly: neither can be
// replaced, and a pipe must see the data as they come.
//
// A regular file is never written in place as a fallback: where no
// temporary file can be made beside it, the output is refused. When the
// complete temporary file is committed, it is renamed over the target if
// that keeps what belongs to the file: its other names (hard links), its
// owner, group and permissions. Otherwise (a file with other names, or one
// whose owner or group the user may not give away) the complete content is
// copied over the old file's bytes, which keeps its inode.
#pragma once

#include <cstdio>
#include <string>

#include "common/runtime.h"

struct replacing_output {
    std::string target;      // the output name as given, for messages
    std::string final_path;  // the file it names (a link resolved)
    std::string temp_name;   // the temporary file; empty once committed
    bool is_stdout = false;  // "-": standard output, flushed but never closed
    replacing_output() = default;
    replacing_output(const replacing_output&) = delete;
    replacing_output& operator=(const replacing_output&) = delete;
    // Removes a temporary file that was not committed.
    ~replacing_output();
};

// Creates the temporary file (exclusively, in the target's directory, with
// the permissions the target has or a new file would get) and returns it
// opened for binary writing with a 64 KiB buffer (`buffer`, kept by the
// caller while the stream is open, or one of the C library's). "-" returns
// standard output; a target that exists but is not a regular file is opened
// directly. An existing target the user may not write is refused with the
// system's "Permission denied" and the target's name; a temporary file that
// cannot be made refuses the output with the system's error and the
// directory's name. Failures are fatal.
std::FILE* replacing_output_open(replacing_output& output, const char* target, char* buffer = nullptr);

// Puts the temporary file, already closed by its owner, in the target's
// place: renamed over it, or copied over its bytes where the target has
// other names or an owner, group or permissions the renamed file could not
// take (see above). Fatal with the system error and the target name on
// failure; a failure while copying over the old bytes keeps the temporary
// file and names it.
void replacing_output_commit(replacing_output& output);

// Removes the temporary file now (idempotent).
void replacing_output_discard(replacing_output& output);

// Flushes and closes `file` (standard output is only flushed), each step
// checked and fatal with the system's error and the target name (a full
// disk so names the output), then commits.
void replacing_output_close(replacing_output& output, std::FILE* file);

// Makes `path` a temporary file of the process: removed at exit, by a fatal
// error or by one of the three signals, unless taken back with
// temporary_file_forget first.
void temporary_file_register(const std::string& path);
void temporary_file_forget(const std::string& path);

// An output stream written through a replacing_output: the one way every
// conversion writes its output file. `text.handle` is the stream (a
// text_file, so the text writers take it as it is) and `text.name` the
// output name as given.
struct output_file {
    text_file text;           // the stream, its name and its buffer
    replacing_output target;  // the temporary file behind the stream
    bool is_regular = false;  // a regular file (not standard output, a pipe or a device)

    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    // A stream still open (a fatal error unwinding) is closed here; the
    // temporary file then goes with `target`.
    ~output_file();
};

void output_file_open(output_file& output, const char* name);
// Closes the stream, checked, and puts the file in place.
void output_file_close(output_file& output);
