/*
 * Gives the fuzz targets per-process scratch files and a scratch directory, and turns fatal errors
 * into a thrown exit status. One lazily made scratch_files instance holds every path, and each
 * accessor returns a reference into it. Its destructor runs at static destruction and removes the
 * files. It removes the directory and its entries only if fuzz_scratch_dir made it. A failed open,
 * write, mkdir or setrlimit aborts the process.
 */
#include "support/fuzz_support.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "common/runtime.h"

namespace {

// The exit status becomes an int exception, which fuzz_run and fuzz_run_expecting catch.
[[noreturn]] void throw_status(int status) { throw status; }

std::string scratch_path(const char* role) {
    // A memory file system keeps the per-input file writes cheap.
    const char* dir = std::getenv("TMPDIR");
    // Without TMPDIR, /dev/shm is used when it is writable, else /tmp.
    if (!dir) dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // For example, pid 4242 and role "in" give "<dir>/zorv-fuzz-4242-in", so each process has its
    // own names.
    return std::string(dir) + "/zorv-fuzz-" + std::to_string(getpid()) + "-" + role;
}

// Removes every entry of `dir` but those named in `keep` (null-ended).
void remove_entries(const std::string& dir, const char* const* keep) {
    DIR* listing = opendir(dir.c_str());
    if (!listing) return;
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool kept = false;
        // A null keep list keeps nothing; each name is compared against every kept name.
        for (const char* const* k = keep; k && *k; ++k) kept = kept || name == *k;
        if (!kept) std::remove((dir + "/" + name).c_str());
    }
    closedir(listing);
}

struct scratch_files {
    std::string input = scratch_path("in");
    std::string output = scratch_path("out");
    std::string second_output = scratch_path("out2");
    std::string dir = scratch_path("dir");
    // Only fuzz_scratch_dir sets this, so the destructor removes only a directory this process
    // made.
    bool dir_made = false;
    ~scratch_files() {
        std::remove(input.c_str());
        std::remove(output.c_str());
        std::remove(second_output.c_str());
        if (dir_made) {
            remove_entries(dir, nullptr);
            rmdir(dir.c_str());
        }
    }
};

scratch_files& files() {
    static scratch_files instance;
    return instance;
}

}  // namespace

void fuzz_setup() {
    static bool done = false;
    // Later calls, one per input, return at once.
    if (done) return;
    done = true;
    set_fatal_hook(throw_status);
}

void fuzz_limit_file_size(long bytes) {
    // Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limits are both set to `bytes`.
    rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::abort();
}

const std::string& fuzz_input_file(const std::uint8_t* data, std::size_t size) {
    const std::string& path = files().input;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    // "wb" truncates the previous input; an empty input skips fwrite and leaves an empty file.
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    return path;
}

const std::string& fuzz_output_file() { return files().output; }
const std::string& fuzz_second_output_file() { return files().second_output; }

const std::string& fuzz_scratch_dir() {
    scratch_files& f = files();
    if (!f.dir_made) {
        if (mkdir(f.dir.c_str(), 0700) != 0) std::abort();
        f.dir_made = true;
    }
    return f.dir;
}

void fuzz_clean_scratch_dir(const char* const* keep) { remove_entries(fuzz_scratch_dir(), keep); }

std::string fuzz_file_bytes(const std::string& name) {
    std::string bytes;
    if (std::FILE* file = std::fopen(name.c_str(), "rb")) {
        char chunk[65536];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
        std::fclose(file);
    }
    return bytes;
}

std::string fuzz_text_after_first_line(const std::string& name) {
    const std::string bytes = fuzz_file_bytes(name);
    const std::size_t end = bytes.find('\n');
    // For example, "a\nbc" gives "bc"; a text with no newline gives the empty string.
    return end == std::string::npos ? std::string() : bytes.substr(end + 1);
}
