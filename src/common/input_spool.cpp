// The copies of inputs that can be read only once.
#include "common/input_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/replacing_output.h"
#include "common/runtime.h"

namespace {

struct spooled_input {
    std::string name;  // as given
    std::string copy;  // the temporary file
};

// Never destroyed: the copies are removed with the other temporary files
// when the process ends.
std::vector<spooled_input>& spooled() {
    static auto* inputs = new std::vector<spooled_input>;
    return *inputs;
}

std::int64_t spool_limit = std::int64_t{1} << 30;

// The room a copy leaves on the disk that holds it: 64 MiB, or a
// twentieth of a smaller file system. The free space is looked at after
// every MiB copied, so a copy stops well before the disk is full.
constexpr std::int64_t spool_check_step = std::int64_t{1} << 20;
std::int64_t room_to_leave(const struct statvfs& disk) {
    const std::int64_t whole = static_cast<std::int64_t>(disk.f_blocks) * static_cast<std::int64_t>(disk.f_frsize);
    const std::int64_t twentieth = whole / 20;
    const std::int64_t room = std::int64_t{64} << 20;
    return twentieth < room ? twentieth : room;
}

bool reads_only_once(const char* name) {
    if (std::strcmp(name, "-") == 0) return true;
    struct stat status;
    return ::stat(name, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

std::string temporary_directory() {
    const char* directory = std::getenv("TMPDIR");
    return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

void write_all(int descriptor, const char* bytes, std::size_t count, const std::string& copy) {
    while (count > 0) {
        ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) fatal_error(written < 0 ? errno : ERR_WRITE, "%s", copy.c_str());
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

// A terminal named by its path (/dev/tty, /dev/pts/N): opened without
// becoming the process's controlling terminal, and without waiting.
bool is_terminal(const char* name) {
    int descriptor = ::open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return false;
    const bool terminal = ::isatty(descriptor);
    ::close(descriptor);
    return terminal;
}

// A character or block device other than a terminal has no end a demo
// would have (/dev/zero, /dev/urandom) or is a disk: refused before a
// byte is copied.
void refuse_devices(const char* name, bool standard_input) {
    struct stat status;
    if ((standard_input ? ::fstat(STDIN_FILENO, &status) : ::stat(name, &status)) != 0) return;
    const bool terminal = S_ISCHR(status.st_mode) && (standard_input ? ::isatty(STDIN_FILENO) : is_terminal(name));
    if ((S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) && !terminal)
        fatal_message(EINVAL, "%s: a device is not read as a demo (only files, pipes and terminals are)", name);
}

}  // namespace

std::int64_t input_spool_limit(std::int64_t bytes) {
    const std::int64_t before = spool_limit;
    spool_limit = bytes;
    return before;
}

void input_spool(const char* name) {
    if (std::strcmp(input_path(name), name) != 0 || !reads_only_once(name)) return;
    const bool standard_input = std::strcmp(name, "-") == 0;
    refuse_devices(name, standard_input);
    int source = standard_input ? STDIN_FILENO : ::open(name, O_RDONLY);
    if (source < 0) fatal_error(errno, "%s", name);

    const std::string directory = temporary_directory();
    std::string copy = directory + "/.zorv-input-XXXXXX";
    int descriptor = ::mkstemp(copy.data());
    if (descriptor < 0) fatal_error(errno, "%s", directory.c_str());
    temporary_file_register(copy);
    std::vector<char> chunk(STREAM_BUFFER_SIZE);
    std::int64_t copied = 0, next_check = 0;
    for (;;) {
        ssize_t got = ::read(source, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fatal_error(errno, "%s", name);
        if (got == 0) break;
        if (copied + got > spool_limit)
            fatal_message(EFBIG, "%s: more than %lld bytes; an input read once is copied to %s first, and no demo is "
                                 "that long", name, static_cast<long long>(spool_limit), directory.c_str());
        if (copied >= next_check) {
            struct statvfs disk;
            if (::fstatvfs(descriptor, &disk) == 0 &&
                static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize) <
                    room_to_leave(disk) + spool_check_step)
                fatal_message(ENOSPC, "%s: copying it to %s would fill the disk there (%lld bytes copied)", name,
                              directory.c_str(), static_cast<long long>(copied));
            next_check = copied + spool_check_step;
        }
        write_all(descriptor, chunk.data(), static_cast<std::size_t>(got), copy);
        copied += got;
    }
    if (::close(descriptor) != 0) fatal_error(errno, "%s", copy.c_str());
    if (!standard_input) ::close(source);
    spooled().push_back({name, copy});
}

const char* input_path(const char* name) {
    for (const spooled_input& input : spooled())
        if (input.name == name) return input.copy.c_str();
    return name;
}

void edit_input_prepare(const char* input, const char* output) {
    if (std::strcmp(input, output) != 0) {
        input_spool(input);
        return;
    }
    if (std::strcmp(input, "-") == 0)
        fatal_message(EINVAL, "-: standard input cannot be changed in place; name an output file for the changed demo");
    struct stat status;
    if (::stat(input, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        fatal_message(EINVAL, "%s: not a regular file; a pipe or device cannot be changed in place (name an output "
                              "file for the changed demo)", input);
}
