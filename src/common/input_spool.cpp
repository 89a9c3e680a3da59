// The copies of inputs that can be read only once.
#include "common/input_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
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

}  // namespace

void input_spool(const char* name) {
    if (std::strcmp(input_path(name), name) != 0 || !reads_only_once(name)) return;
    const bool standard_input = std::strcmp(name, "-") == 0;
    int source = standard_input ? STDIN_FILENO : ::open(name, O_RDONLY);
    if (source < 0) fatal_error(errno, "%s", name);

    std::string copy = temporary_directory() + "/.zorv-input-XXXXXX";
    int descriptor = ::mkstemp(copy.data());
    if (descriptor < 0) fatal_error(errno, "%s", temporary_directory().c_str());
    temporary_file_register(copy);
    std::vector<char> chunk(STREAM_BUFFER_SIZE);
    for (;;) {
        ssize_t got = ::read(source, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fatal_error(errno, "%s", name);
        if (got == 0) break;
        write_all(descriptor, chunk.data(), static_cast<std::size_t>(got), copy);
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
