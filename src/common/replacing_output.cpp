// Temporary files that replace their target on success. Every temporary
// file is listed in a process-wide registry until it is committed or
// removed: a fatal error ends the process through exit(), which runs no
// destructors of local objects, so an exit handler removes what is left.
#include "common/replacing_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/runtime.h"

namespace {

// Never destroyed, so that it is still there when the exit handler runs.
std::vector<std::string>& pending_names() {
    static std::vector<std::string>* names = new std::vector<std::string>;
    return *names;
}

void remove_pending_at_exit() {
    for (const std::string& name : pending_names()) ::unlink(name.c_str());
    pending_names().clear();
}

void register_pending(const std::string& name) {
    static bool handler_installed = false;
    if (!handler_installed) {
        std::atexit(remove_pending_at_exit);
        handler_installed = true;
    }
    pending_names().push_back(name);
}

void unregister_pending(const std::string& name) {
    std::vector<std::string>& names = pending_names();
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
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

std::FILE* buffered(std::FILE* file) {
    if (std::setvbuf(file, nullptr, _IOFBF, 65536) != 0) {
        int saved = errno ? errno : ENOMEM;
        std::fclose(file);
        fatal_error(saved, "setvbuf");
    }
    return file;
}

}  // namespace

replacing_output::~replacing_output() { replacing_output_discard(*this); }

void replacing_output_discard(replacing_output& output) {
    if (output.temp_name.empty()) return;
    ::unlink(output.temp_name.c_str());
    unregister_pending(output.temp_name);
    output.temp_name.clear();
}

std::FILE* replacing_output_open(replacing_output& output, const char* target) {
    replacing_output_discard(output);
    output.target = target;
    output.final_path = target;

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
        if (!exists) return open_buffered(target, "wb");
    }
    if (exists && !S_ISREG(status.st_mode)) return open_buffered(target, "wb");

    std::string pattern = directory_of(real) + "/.zorv-XXXXXX";
    int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) fatal_error(errno, "%s", target);
    output.temp_name = pattern;
    register_pending(pattern);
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
    return buffered(file);
}

void replacing_output_commit(replacing_output& output) {
    if (output.temp_name.empty()) return;
    if (std::rename(output.temp_name.c_str(), output.final_path.c_str()) != 0)
        fatal_error(errno, "%s", output.target.c_str());
    unregister_pending(output.temp_name);
    output.temp_name.clear();
}
