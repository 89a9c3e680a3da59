#include "support/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/runtime.h"

namespace {

[[noreturn]] void throw_status(int status) { throw status; }

std::string scratch_path(const char* role) {
    // A memory file system keeps the per-input file writes cheap.
    const char* dir = std::getenv("TMPDIR");
    if (!dir) dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/zorv-fuzz-" + std::to_string(getpid()) + "-" + role;
}

struct scratch_files {
    std::string input = scratch_path("in");
    std::string output = scratch_path("out");
    ~scratch_files() {
        std::remove(input.c_str());
        std::remove(output.c_str());
    }
};

scratch_files& files() {
    static scratch_files instance;
    return instance;
}

}  // namespace

void fuzz_setup() {
    static bool done = false;
    if (done) return;
    done = true;
    set_fatal_hook(throw_status);
}

const std::string& fuzz_input_file(const std::uint8_t* data, std::size_t size) {
    const std::string& path = files().input;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    return path;
}

const std::string& fuzz_output_file() { return files().output; }
