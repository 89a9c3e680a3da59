// The cutter's command reader and the commands it passes on, with the input
// as the command lines of standard input. The run works in a scratch
// directory that holds one small DEM file, "a.dem" (opened as the program
// opens the files of its command line), so that frame, range and multi
// commands have frames to write and d and o commands have names to use.
// Inputs naming anything outside that directory (a '/') are skipped.
//
// Run it with an absolute -artifact_prefix: crash files are written while
// the run stands in the scratch directory.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/runtime.h"
#include "cutter/cutter_output.h"
#include "cutter/cutter_state.h"
#include "cutter/kelvad.h"
#include "support/fuzz_support.h"

namespace {

constexpr const char* FIXTURE = "a.dem";
constexpr const char* STANDARD_OUTPUT = "stdout";
constexpr const char* const kept_files[] = {FIXTURE, STANDARD_OUTPUT, nullptr};

std::string le32(std::uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}
std::string le_float(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return le32(bits);
}
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}
std::string block(const std::string& messages, float pitch = 0.0f) {
    return le32(static_cast<std::uint32_t>(messages.size())) + le_float(pitch) + le_float(0) + le_float(0) + messages;
}
std::string time_message(float seconds) { return bytes({7}) + le_float(seconds); }

// Four frames: a signon with serverinfo, two with player names and
// colours (what the m command collects), times in every frame.
std::string fixture_bytes() {
    const std::string serverinfo = bytes({11}) + le32(15) + bytes({4, 1}) + std::string("map\0", 4) +
                                   std::string("maps/e1m1.bsp\0progs/player.mdl\0\0", 32) +
                                   std::string("a.wav\0\0", 7);
    return "-1\n" + block(serverinfo + time_message(0.0f)) +
           block(time_message(0.1f) + bytes({13, 0}) + std::string("one\0", 4) + bytes({17, 0, 0x12}) +
                 bytes({0x80 | 0x40, 1, 3}), 10.0f) +
           block(time_message(0.2f) + bytes({14, 0, 5, 0, 1})) +
           block(time_message(0.35f) + bytes({13, 1}) + std::string("two\0", 4), -5.0f);
}

struct file_closer {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Enters the scratch directory for one run and returns to where the
// fuzzer stands, also when a fatal error unwinds.
struct in_scratch_dir {
    int home = open(".", O_RDONLY | O_DIRECTORY);
    in_scratch_dir() {
        if (home < 0 || chdir(fuzz_scratch_dir().c_str()) != 0) std::abort();
    }
    ~in_scratch_dir() {
        if (fchdir(home) != 0) std::abort();
        close(home);
    }
};

std::FILE* status_sink() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

void prepare_once() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzz_setup();
    // Loop counts up to 2^31 rightly ask for that many frames: the cap ends
    // such runs with a write error. 64 KiB holds hundreds of the fixture's
    // frames; writing more of the same frames finds nothing new and was
    // where most of the run's time went. The fuzzer's log reaches its file
    // through a pipe, which the cap does not limit.
    fuzz_limit_file_size(1L << 16);
    const std::string dir = fuzz_scratch_dir();
    const std::string fixture = fixture_bytes();
    file_ptr file(std::fopen((dir + "/" + FIXTURE).c_str(), "wb"));
    if (!file || std::fwrite(fixture.data(), 1, fixture.size(), file.get()) != fixture.size()) std::abort();
    // The output "-" writes to standard output: a file of the scratch
    // directory, emptied after every run.
    if (!std::freopen((dir + "/" + STANDARD_OUTPUT).c_str(), "wb", stdout)) std::abort();
    if (!status_sink()) std::abort();
    select_cutter_vocabulary();
}

void run_commands(std::FILE* commands) {
    state s;
    s.input = commands;
    s.output = status_sink();
    open_command_line_files(s, {FIXTURE});
    if (s.demfiles.empty()) std::abort();  // the fixture is a DEM file
    run_command_loop(s);
    end_run(s);
}

// A status of the system (a name the cutter cannot open or create, the
// output that would truncate an open input) or the write error of an
// output past the cap. The system's own codes end below 20000.
bool expected_status(int status) { return (status > 0 && status < ERROR_TABLE_FIRST) || status == ERR_WRITE; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || std::memchr(data, '/', size)) return 0;
    prepare_once();
    {
        in_scratch_dir here;
        std::string copy(reinterpret_cast<const char*>(data), size);
        file_ptr commands(fmemopen(copy.data(), copy.size(), "r"));
        if (!commands) std::abort();
        try {
            run_commands(commands.get());
        } catch (int status) {
            if (!expected_status(status)) {
                std::fprintf(stderr, "fuzz: unexpected exit status %d\n", status);
                std::abort();
            }
        }
    }
    fuzz_clean_scratch_dir(kept_files);
    std::fflush(stdout);
    if (ftruncate(fileno(stdout), 0) != 0) std::abort();
    std::rewind(stdout);
    return 0;
}
