/*
 * Test helpers for running programs as child processes, plus file, folder and timestamp utilities.
 * run_process forks with three pipes and polls them in one loop, feeding standard input while
 * draining standard output and error, then reaps the child. start_process leaves the child running
 * with only its standard output piped: read_some_output reads from it, and signal_and_wait must
 * come last to reap the child and close the pipe. Every status is reported the same way: the exit
 * code, or 128 plus the number of the signal that ended the child.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/runtime.h"

process_result run_process(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input, const std::string& directory,
                           const std::vector<std::string>& environment_additions) {
    // A child that exits before reading all of its input must not kill the
    // test with SIGPIPE; the short write is simply ignored.
    static const bool pipe_signal_ignored = [] {
        signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)pipe_signal_ignored;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // After dup2 the original ends are closed so the only writers left are the ones that
        // matter: the child sees end of input once the parent closes its end, and the parent sees
        // end of output once the child exits.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        // Status 126 here and 127 after a failed execv tell the test that the program never ran.
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
        // putenv keeps the pointer it is given rather than copying the string, so each assignment
        // gets its own heap copy that outlives the loop.
        for (const std::string& assignment : environment_additions) putenv(strdup(assignment.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        // An ignored signal stays ignored across execv, so the child gets the default SIGPIPE
        // back.
        signal(SIGPIPE, SIG_DFL);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    process_result result;
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    // With no input the write end is closed at once and the child reads end of input. Otherwise it
    // is made non-blocking, so a full pipe cannot stall the loop while the child waits for its
    // output to be drained.
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    // The loop ends only when both output pipes have reached their end; a write end still open
    // then is closed after the loop.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int count = 0;
        if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
        // A poll failure other than an interrupted call leaves the loop and falls through to
        // waiting for the child.
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < count; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in_fd) {
                ssize_t n = write(in_fd, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // A write error other than EAGAIN, such as EPIPE from a child that has stopped
                // reading, counts as everything written. For example, with 100 bytes of input and
                // a child that exits after reading 10, written jumps to 100 and the end is closed.
                if (n < 0 && errno != EAGAIN) written = input.size();
                if (written >= input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char chunk[65536];
            ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            std::string& target = fds[i].fd == out_fd ? result.out : result.err;
            if (n > 0) {
                target.append(chunk, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                if (fds[i].fd == out_fd)
                    out_fd = -1;
                else
                    err_fd = -1;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by SIGKILL (9) gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

running_process start_process(const std::string& program, const std::vector<std::string>& args,
                              const std::string& directory) {
    int out_pipe[2];
    if (pipe(out_pipe)) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        // Standard input and error both go to /dev/null, so only standard output reaches the test.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out_pipe[1], 1);
        dup2(null, 2);
        close(null);
        close(out_pipe[0]);
        close(out_pipe[1]);
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        // The test process may be ignoring SIGPIPE after run_process, and that would survive
        // execv, so these signals are reset to act as they normally would in the program.
        for (int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) signal(signal_number, SIG_DFL);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    // The caller now owns pid and out_fd; signal_and_wait reaps the child and closes the
    // descriptor.
    return {pid, out_pipe[0]};
}

std::string read_some_output(running_process& process) {
    char chunk[4096];
    ssize_t n;
    do {
        // Blocks until some bytes arrive or the pipe ends, retrying only on EINTR; end of output
        // and errors both give an empty string.
        n = read(process.out_fd, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    return n > 0 ? std::string(chunk, static_cast<std::size_t>(n)) : std::string();
}

int signal_and_wait(running_process& process, int signal_number) {
    kill(process.pid, signal_number);
    int status = 0;
    while (waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe is closed only after the child is reaped, and out_fd is set to -1 so it is not used
    // again.
    close(process.out_fd);
    process.out_fd = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

process_result run_zorv(const std::vector<std::string>& args, const std::string& directory) {
    return run_process(ZORV_BIN, args, "", directory);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened gives an empty string.
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

temp_dir::temp_dir() {
    // mkdtemp replaces the trailing XXXXXX in place in the string's buffer, which is why the
    // pattern is passed through data().
    std::string pattern = (std::filesystem::temp_directory_path() / "zorv-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    // The error_code form keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path, ignored);
}

std::string shared_demos_dir() {
    std::error_code ignored;
    return std::filesystem::is_directory(SHARED_DEMOS_DIR, ignored) ? std::string(SHARED_DEMOS_DIR) : std::string();
}

std::string shared_demos2_dir() {
    std::error_code ignored;
    // The second folder is the first path with "2" appended, so ".../demos" becomes ".../demos2".
    const std::string folder = std::string(SHARED_DEMOS_DIR) + "2";
    return std::filesystem::is_directory(folder, ignored) ? folder : std::string();
}

std::vector<std::string> tabled_recordings(const std::string& subfolder, const std::string& extension,
                                           bool (*in_table)(const std::string& name)) {
    return tabled_recordings_in(shared_demos_dir(), subfolder, extension, in_table);
}

std::vector<std::string> tabled_recordings_in(const std::string& folder, const std::string& subfolder,
                                              const std::string& extension, bool (*in_table)(const std::string& name)) {
    std::vector<std::string> paths;
    std::error_code ignored;
    // A missing folder or subfolder gives an empty list rather than an error.
    if (folder.empty() || !std::filesystem::is_directory(folder + "/" + subfolder, ignored)) return paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/" + subfolder)) {
        if (entry.path().extension() != extension) continue;
        if (in_table(entry.path().filename().string()))
            paths.push_back(entry.path().string());
        else
            std::printf("[   NOTE   ] %s is not in the table of recordings: not checked\n", entry.path().c_str());
    }
    // Directory iteration order is unspecified, so the paths are sorted to give tests a stable
    // order.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string test_data(const std::string& relative) { return std::string(TEST_DATA_DIR) + "/" + relative; }

namespace {
[[noreturn]] void throw_fatal(int status) { throw fatal_exit{status}; }
}  // namespace

void install_throwing_fatal_hook() { set_fatal_hook(throw_fatal); }

process_result run_zorv_with_file_size_limit(const std::vector<std::string>& args, const temp_dir& dir,
                                             unsigned long limit) {
    int err_pipe[2];
    // If the pipe cannot be made, the default result comes back, with status -1 and empty output.
    if (pipe(err_pipe) != 0) return {};
    std::vector<std::string> words = {ZORV_BIN};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv is built before fork so the child only calls dup2, chdir, setrlimit and execv; standard
    // output is not redirected and goes wherever the test's output goes.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (dup2(err_pipe[1], 2) < 0 || chdir(dir.path.c_str()) != 0) _exit(126);
        close(err_pipe[0]);
        close(err_pipe[1]);
        // Setting the soft and hard limits to the same value means the child cannot raise the
        // limit again.
        rlimit file_size{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &file_size) != 0) _exit(126);
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
        execv(ZORV_BIN, argv.data());
        _exit(127);
    }
    close(err_pipe[1]);
    process_result result;
    char chunk[4096];
    // Reads until end of file, which comes when the child exits and its stderr closes.
    for (ssize_t n; (n = read(err_pipe[0], chunk, sizeof chunk)) > 0;) result.err.append(chunk, static_cast<std::size_t>(n));
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

timespec backdate(const std::string& path) {
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    // Both the access time and the modification time are set to the same fixed past time; a
    // failure is ignored, so the caller gets whatever stat then reports.
    utimensat(AT_FDCWD, path.c_str(), past, 0);
    return modified(path);
}

timespec modified(const std::string& path) {
    // Zero-initialised, so a failed stat returns a zero time.
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mtim;
}
