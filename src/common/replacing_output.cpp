// Temporary files that replace their target on success. Every temporary
// file is listed in a process-wide registry until it is committed or
// removed: a fatal error ends the process through exit(), which runs no
// destructors of local objects, so an exit handler removes what is left,
// and a handler of SIGINT, SIGTERM, SIGHUP and SIGPIPE does the same before the
// signal ends the process as it would have without the handler.
#include "common/replacing_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// The registry: fixed slots a signal handler can walk without locking or
// allocating. A run has at most a few temporary files at a time (an output
// and a spooled input).
constexpr int PENDING_SLOTS = 16;
std::atomic<char*> pending[PENDING_SLOTS];

void remove_pending() {
    for (std::atomic<char*>& slot : pending)
        if (char* name = slot.load()) ::unlink(name);
}

void remove_pending_at_exit() {
    for (std::atomic<char*>& slot : pending)
        if (char* name = slot.exchange(nullptr)) {
            ::unlink(name);
            std::free(name);
        }
}

// SIGPIPE too: a reader of the scanner's stray output that goes away ends
// the run as well.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Only unlink and the signal calls here: all three are safe in a handler.
// With the default action back in place, the signal raised again ends the
// process with the status a shell expects of it.
void remove_pending_on_signal(int signal_number) {
    remove_pending();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void install_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(remove_pending_at_exit);
    for (int signal_number : ending_signals) {
        struct sigaction current;
        if (::sigaction(signal_number, nullptr, &current) != 0) continue;
        // A signal ignored by the caller (nohup) stays ignored.
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_pending_on_signal;
        sigemptyset(&action.sa_mask);
        for (int other : ending_signals) sigaddset(&action.sa_mask, other);
        ::sigaction(signal_number, &action, nullptr);
    }
}

std::string directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The permission bits a new file made with fopen would get.
mode_t new_file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::FILE* buffered(std::FILE* file, char* buffer) {
    if (std::setvbuf(file, buffer, _IOFBF, STREAM_BUFFER_SIZE) != 0) {
        int saved = errno ? errno : ENOMEM;
        std::fclose(file);
        fatal_error(saved, "setvbuf");
    }
    return file;
}

}  // namespace

void temporary_file_register(const std::string& path) {
    install_handlers();
    char* copy = ::strdup(path.c_str());
    if (copy == nullptr) fatal_error(ENOMEM, "strdup");
    for (std::atomic<char*>& slot : pending) {
        char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, copy)) return;
    }
    ::unlink(copy);
    std::free(copy);
    fatal_error(EMFILE, "%s", path.c_str());
}

void temporary_file_forget(const std::string& path) {
    for (std::atomic<char*>& slot : pending) {
        char* name = slot.load();
        if (name != nullptr && path == name && slot.compare_exchange_strong(name, nullptr)) {
            std::free(name);
            return;
        }
    }
}

replacing_output::~replacing_output() { replacing_output_discard(*this); }

void replacing_output_discard(replacing_output& output) {
    if (output.temp_name.empty()) return;
    ::unlink(output.temp_name.c_str());
    temporary_file_forget(output.temp_name);
    output.temp_name.clear();
}

std::FILE* replacing_output_open(replacing_output& output, const char* target, char* buffer) {
    replacing_output_discard(output);
    output.target = target;
    output.final_path = target;
    output.is_stdout = std::strcmp(target, "-") == 0;
    if (output.is_stdout) return stdout;

    // Write through a symbolic link to the file it names, as a plain
    // open would; a dangling link or a special file is opened directly.
    std::string real = target;
    struct stat status;
    bool exists = ::lstat(target, &status) == 0;
    if (exists && S_ISLNK(status.st_mode)) {
        char* resolved = ::realpath(target, nullptr);
        exists = resolved && ::stat(resolved, &status) == 0;
        if (resolved) real = resolved;
        std::free(resolved);
        if (!exists) return open_buffered(target, "wb", buffer);
    }
    if (exists && !S_ISREG(status.st_mode)) return open_buffered(target, "wb", buffer);
    // The rename would replace a file the user may not change (read-only,
    // or not theirs to write): refuse as opening it for writing would.
    if (exists && ::access(real.c_str(), W_OK) != 0) fatal_error(errno, "%s", target);

    const std::string directory = directory_of(real);
    std::string pattern = directory + "/.zorv-XXXXXX";
    install_handlers();
    int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
        // A file the user may write in a directory they may not: the only
        // way to write it is in place.
        if (exists && (errno == EACCES || errno == EROFS || errno == EPERM)) return open_buffered(target, "wb", buffer);
        fatal_error(errno, "%s", directory.c_str());
    }
    temporary_file_register(pattern);
    output.temp_name = pattern;
    output.final_path = real;

    mode_t mode = exists ? (status.st_mode & 07777) : new_file_mode();
    if (::fchmod(descriptor, mode) != 0) {
        int saved = errno;
        ::close(descriptor);
        fatal_error(saved, "%s", target);
    }
    std::FILE* file = ::fdopen(descriptor, "wb");
    if (!file) {
        int saved = errno;
        ::close(descriptor);
        fatal_error(saved, "%s", target);
    }
    return buffered(file, buffer);
}

void replacing_output_commit(replacing_output& output) {
    if (output.temp_name.empty()) return;
    if (std::rename(output.temp_name.c_str(), output.final_path.c_str()) != 0)
        fatal_error(errno, "%s", output.target.c_str());
    temporary_file_forget(output.temp_name);
    output.temp_name.clear();
}

void replacing_output_close(replacing_output& output, std::FILE* file) {
    const char* name = output.target.c_str();
    errno = 0;
    if (std::fflush(file) != 0 || std::ferror(file)) {
        int saved = errno ? errno : ERR_WRITE;
        if (file != stdout) std::fclose(file);
        fatal_error(saved, "%s", name);
    }
    if (file != stdout && std::fclose(file) != 0) fatal_error(errno, "%s", name);
    replacing_output_commit(output);
}

output_file::~output_file() {
    if (text.handle != nullptr && text.handle != stdout) std::fclose(text.handle);
    text.handle = nullptr;
}

void output_file_open(output_file& output, const char* name) {
    output.text.name = name;
    if (!output.text.buffer) output.text.buffer = std::make_unique_for_overwrite<char[]>(STREAM_BUFFER_SIZE);
    output.text.handle = replacing_output_open(output.target, name, output.text.buffer.get());
    struct stat status;
    output.is_regular = !output.target.is_stdout && ::fstat(::fileno(output.text.handle), &status) == 0 &&
                        S_ISREG(status.st_mode);
    output.text.size = 0;
}

void output_file_close(output_file& output) {
    std::FILE* handle = output.text.handle;
    output.text.handle = nullptr;
    if (handle != nullptr) replacing_output_close(output.target, handle);
}
