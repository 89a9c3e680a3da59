// Running the built programs from the tests and capturing what they say.
#pragma once

#include <string>
#include <vector>

struct process_result {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
};

// Runs `program` with `args` in `directory` (empty: the current one),
// feeding `input` on standard input.
process_result run_process(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input = "", const std::string& directory = "",
                           const std::vector<std::string>& environment_additions = {});

// A program started with its standard output on a pipe the test reads
// (standard input and error are /dev/null), for tests that act on it while
// it runs.
struct running_process {
    int pid = -1;
    int out_fd = -1;
};
running_process start_process(const std::string& program, const std::vector<std::string>& args,
                              const std::string& directory);
// Reads what the program has written so far to standard output, waiting
// for at least one byte (empty at its end).
std::string read_some_output(running_process& process);
// Sends the signal, closes the pipe and waits: the exit status, or 128 +
// the number of the signal that ended the program.
int signal_and_wait(running_process& process, int signal_number);

process_result run_zorv(const std::vector<std::string>& args, const std::string& directory = "");

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// A fresh, empty directory under the system's temporary folder, removed
// with its contents when the object goes.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Runs zorv with `args` in `dir` with files limited to `limit` bytes: a
// write past the limit fails (EFBIG), one across it stops at the limit.
// Standard error goes through a pipe, which the limit does not touch.
process_result run_zorv_with_file_size_limit(const std::vector<std::string>& args, const temp_dir& dir,
                                             unsigned long limit);

// The file's modification time, set far in the past first (backdate), so
// that a write in the same second would still show.
timespec backdate(const std::string& path);
timespec modified(const std::string& path);

// The folder of real recordings beside the repository, or "" when absent.
std::string shared_demos_dir();
// The second shared demo folder (demos2, beside the first); empty when absent.
std::string shared_demos2_dir();
// The recordings in `subfolder` of that folder whose names end in
// `extension` and that a test's table knows (`in_table` of the file name),
// as sorted paths; none when the folder is absent. A file the table does
// not know is a recording added since, not a fault: it gets a line in the
// test's log and is left out, so the tests check what their tables name.
std::vector<std::string> tabled_recordings(const std::string& subfolder, const std::string& extension,
                                           bool (*in_table)(const std::string& name));
// The same in another folder than the shared one.
std::vector<std::string> tabled_recordings_in(const std::string& folder, const std::string& subfolder,
                                              const std::string& extension, bool (*in_table)(const std::string& name));
std::string test_data(const std::string& relative);

// Turns fatal_error into a thrown fatal_exit for in-process tests.
struct fatal_exit {
    int status;
};
void install_throwing_fatal_hook();
