// Writing an output file safely: the data go to a uniquely named temporary
// file beside the output, which takes the output's name only when it is
// complete. A failed run so leaves the old output as it was and never
// truncates an input that happens to have the output's name.
#pragma once

#include <cstdio>
#include <string>

struct replacing_output {
    std::string target;      // the output name as given, for messages
    std::string final_path;  // the file it names (a link resolved)
    std::string temp_name;  // the temporary file; empty once committed
    replacing_output() = default;
    replacing_output(const replacing_output&) = delete;
    replacing_output& operator=(const replacing_output&) = delete;
    // Removes a temporary file that was not committed.
    ~replacing_output();
};

// Creates the temporary file (exclusively, in the target's directory, with
// the permissions the target has or a new file would get) and returns it
// opened for binary writing with a 64 KiB buffer. A target that exists but
// is not a regular file (a device, a pipe) is opened directly instead.
// Failures are fatal with the system error and the target name.
std::FILE* replacing_output_open(replacing_output& output, const char* target);

// Renames the temporary file, already closed by its owner, over the
// target; fatal with the system error and the target name on failure.
void replacing_output_commit(replacing_output& output);

// Removes the temporary file now (idempotent).
void replacing_output_discard(replacing_output& output);
