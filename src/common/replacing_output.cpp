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
#include <vector>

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

namespace {

bool names_standard_output(const char* target) {
    if (std::strcmp(target, "-") == 0) return true;
    // /dev/stdout, /dev/fd/1, /proc/self/fd/1 or the file standard output
    // was opened on: the same file, so written as "-" is (a shell's ">>"
    // appends, and nothing replaces the file under the shell's descriptor).
    struct stat output_status, target_status;
    return ::fstat(STDOUT_FILENO, &output_status) == 0 && ::stat(target, &target_status) == 0 &&
           output_status.st_dev == target_status.st_dev && output_status.st_ino == target_status.st_ino;
}

}  // namespace

std::FILE* replacing_output_open(replacing_output& output, const char* target, char* buffer) {
    replacing_output_discard(output);
    output.target = target;
    output.final_path = target;
    output.is_stdout = names_standard_output(target);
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

    // Without a temporary file beside it, the only way to write the output
    // would be in place, truncating it first: a failure would lose the old
    // file, and an input of that name would be emptied before it is read.
    // Refused, and the file stays as it is.
    const std::string directory = directory_of(real);
    std::string pattern = directory + "/.zorv-XXXXXX";
    install_handlers();
    int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
        // A folder that is not there says so plainly.
        if (errno == ENOENT || errno == ENOTDIR) fatal_error(errno, "%s", directory.c_str());
        fatal_error(errno, "%s: cannot create a temporary file there to write %s%s", directory.c_str(), target,
                    exists ? " (left as it is)" : "");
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

namespace {

// Gives the temporary file the owner, group and permissions of the file it
// replaces, as far as the user may; true when all three now agree.
bool take_identity(const std::string& temp_name, const struct stat& old) {
    struct stat status;
    if (::stat(temp_name.c_str(), &status) != 0) return false;
    if (status.st_uid != old.st_uid || status.st_gid != old.st_gid) {
        // Another owner takes the root user; a group of their own, any
        // user who is a member of it. A failure leaves what was there.
        if (::chown(temp_name.c_str(), old.st_uid, old.st_gid) != 0)
            (void)::chown(temp_name.c_str(), static_cast<uid_t>(-1), old.st_gid);
    }
    // After chown, which clears the set-user and set-group bits.
    (void)::chmod(temp_name.c_str(), old.st_mode & 07777);
    return ::stat(temp_name.c_str(), &status) == 0 && status.st_uid == old.st_uid && status.st_gid == old.st_gid &&
           (status.st_mode & 07777) == (old.st_mode & 07777);
}

// The signals that would remove the temporary file, held back while the
// output is rewritten in place from it: until the rewrite is complete,
// the temporary file holds the only complete copy of the new content.
struct ending_signals_blocked {
    sigset_t previous;
    ending_signals_blocked() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signal_number : ending_signals) sigaddset(&blocked, signal_number);
        ::sigprocmask(SIG_BLOCK, &blocked, &previous);
    }
    ~ending_signals_blocked() { ::sigprocmask(SIG_SETMASK, &previous, nullptr); }
    ending_signals_blocked(const ending_signals_blocked&) = delete;
    ending_signals_blocked& operator=(const ending_signals_blocked&) = delete;
};

struct descriptor_closer {
    int descriptor;
    ~descriptor_closer() {
        if (descriptor >= 0) ::close(descriptor);
    }
};

// A failure once the old content has begun to be overwritten: the file
// is kept where it is, and so is the temporary file with the complete new
// content, which the line names.
[[noreturn]] void in_place_failed(replacing_output& output, int code) {
    const std::string kept = output.temp_name;
    temporary_file_forget(kept);
    output.temp_name.clear();
    fatal_error(code, "%s: rewritten in part; the complete new content is in %s", output.target.c_str(), kept.c_str());
}

// Copies the complete temporary file over the output's own bytes and cuts
// it to the new length: the file keeps its inode, and with it its other
// names, owner, group, permissions and whatever else belongs to it. The
// space the new content needs is taken first, so a full disk stops the
// rewrite before the old content is touched.
void rewrite_in_place(replacing_output& output, std::int64_t old_size) {
    ending_signals_blocked held;
    const char* name = output.target.c_str();
    descriptor_closer from{::open(output.temp_name.c_str(), O_RDONLY)};
    struct stat status;
    if (from.descriptor < 0 || ::fstat(from.descriptor, &status) != 0) fatal_error(errno, "%s", output.temp_name.c_str());
    const std::int64_t new_size = status.st_size;
    descriptor_closer to{::open(output.final_path.c_str(), O_WRONLY)};
    if (to.descriptor < 0) fatal_error(errno, "%s", name);
    if (new_size > old_size) {
        int failed = ::posix_fallocate(to.descriptor, 0, static_cast<off_t>(new_size));
        // A file system that cannot reserve space is written without.
        if (failed != 0 && failed != EOPNOTSUPP && failed != ENOSYS) {
            // What the attempt added lies past the old end.
            (void)::ftruncate(to.descriptor, static_cast<off_t>(old_size));
            fatal_error(failed, "%s (left as it is)", name);
        }
    }
    std::vector<char> chunk(STREAM_BUFFER_SIZE);
    std::int64_t offset = 0;
    while (offset < new_size) {
        ssize_t got = ::pread(from.descriptor, chunk.data(), chunk.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) in_place_failed(output, got < 0 ? errno : ERR_READ);
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::pwrite(to.descriptor, chunk.data() + done, static_cast<std::size_t>(got - done),
                                   static_cast<off_t>(offset + done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) in_place_failed(output, put < 0 ? errno : ERR_WRITE);
            done += put;
        }
        offset += got;
    }
    if (::ftruncate(to.descriptor, static_cast<off_t>(new_size)) != 0) in_place_failed(output, errno);
    if (::fsync(to.descriptor) != 0 && errno != EINVAL) in_place_failed(output, errno);
    const int descriptor = to.descriptor;
    to.descriptor = -1;
    if (::close(descriptor) != 0) in_place_failed(output, errno);
    replacing_output_discard(output);
}

}  // namespace

void replacing_output_commit(replacing_output& output) {
    if (output.temp_name.empty()) return;
    // The file as it is now (it may have changed since the output was
    // opened). A rename gives the name a new file: other names of the old
    // one would keep the old content, and the new file would belong to
    // whoever ran the program. Where a rename cannot keep the names, the
    // owner, the group or the permissions, the complete new content is
    // copied over the old bytes instead.
    struct stat old;
    if (::stat(output.final_path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        const bool identity_kept = take_identity(output.temp_name, old);
        if (old.st_nlink > 1 || !identity_kept) {
            rewrite_in_place(output, old.st_size);
            return;
        }
    }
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
