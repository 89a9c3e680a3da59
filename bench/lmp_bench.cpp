// Speed of the LMP text conversions on a large demo: the tic records of the
// bundled DOOM II sample recording joined until the demo has the wanted
// size, converted to text and back in a temporary folder (in memory where
// possible). Reports MB/s of
// the input of each direction and the peak resident memory, which should
// not grow with the demo's size, and the ratio of each conversion's time to
// the read/write floor taken in the same run (x_floor).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_floor.h"
#include "common/command_options.h"
#include "lmp/lmp.h"

namespace {

namespace fs = std::filesystem;

const fs::path sample = fs::path(__FILE__).parent_path().parent_path() / "tests/data/lmp/sample_doom2.lmp";

struct bench_files {
    fs::path dir;
    std::string binary, text, rebuilt;
    std::int64_t binary_size = 0, text_size = 0;
};

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files of the 20 and the 40 MB demo. At namespace scope, before the
// object that removes them at exit, so that they outlive it.
bench_files made[2];

// A demo of at least `megabytes` MB: the sample's header, its tic records
// repeated, one end marker.
bench_files& files_of(int megabytes) {
    bench_files& files = made[megabytes > 20];
    if (!files.binary.empty()) return files;
    std::string demo = read_all(sample);
    const std::size_t header = 13;
    std::string tics = demo.substr(header, demo.size() - header - 1);
    // In memory where the system has such a folder: the figures are those
    // of the conversion, not of the disk.
    std::error_code ignored;
    fs::path base = fs::is_directory("/dev/shm", ignored) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "zorv-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    files.dir = pattern;
    files.binary = (files.dir / "big.lmp").string();
    files.text = (files.dir / "big.txt").string();
    files.rebuilt = (files.dir / "rebuilt.lmp").string();
    std::ofstream out(files.binary, std::ios::binary);
    out.write(demo.data(), header);
    std::int64_t wanted = static_cast<std::int64_t>(megabytes) << 20, written = 0;
    while (written < wanted) {
        out.write(tics.data(), static_cast<std::streamsize>(tics.size()));
        written += static_cast<std::int64_t>(tics.size());
    }
    out.put('\x80');
    out.close();
    files.binary_size = static_cast<std::int64_t>(fs::file_size(files.binary));
    return files;
}

// Compares two files block by block, without holding either.
bool same_files(const std::string& a, const std::string& b) {
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    char x[65536], y[65536];
    for (;;) {
        first.read(x, sizeof x);
        second.read(y, sizeof y);
        if (first.gcount() != second.gcount()) return false;
        if (first.gcount() == 0) return true;
        if (std::memcmp(x, y, static_cast<std::size_t>(first.gcount())) != 0) return false;
    }
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Progress lines of the actions go to a file, not the terminal.
struct quiet_stderr {
    int saved = dup(2);
    quiet_stderr() {
        if (!std::freopen("/dev/null", "w", stderr)) std::abort();
    }
    ~quiet_stderr() {
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }
};

// x_floor: the mean time of a run over reading `input` and writing
// `output_bytes` once.
void report_floor(benchmark::State& state, double took, const std::string& input, std::int64_t output_bytes,
                  const fs::path& dir) {
    const double floor = bench_floor::read_write_seconds(input, static_cast<std::uint64_t>(output_bytes),
                                                         (dir / "floor.out").string());
    state.counters["x_floor"] = floor > 0 ? took / static_cast<double>(state.iterations()) / floor : 0;
}

void binary_to_text(benchmark::State& state) {
    bench_files& files = files_of(static_cast<int>(state.range(0)));
    command_options options;
    options.action = ACTION_TO_TEXT;
    double took = 0;
    for (auto _ : state) {
        // Freeing the previous run's output is not part of the conversion.
        state.PauseTiming();
        fs::remove(files.text);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        quiet_stderr quiet;
        lmp_to_text(files.binary.c_str(), files.text.c_str(), options);
        took += bench_floor::seconds_since(start);
    }
    files.text_size = static_cast<std::int64_t>(fs::file_size(files.text));
    report_floor(state, took, files.binary, files.text_size, files.dir);
    state.SetBytesProcessed(state.iterations() * files.binary_size);
    state.counters["input_MB"] = static_cast<double>(files.binary_size) / 1e6;
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

void text_to_binary(benchmark::State& state) {
    bench_files& files = files_of(static_cast<int>(state.range(0)));
    if (files.text_size == 0) {
        command_options options;
        quiet_stderr quiet;
        lmp_to_text(files.binary.c_str(), files.text.c_str(), options);
        files.text_size = static_cast<std::int64_t>(fs::file_size(files.text));
    }
    double took = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(files.rebuilt);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        quiet_stderr quiet;
        lmp_join join;
        lmp_from_text(join, files.text.c_str(), files.rebuilt.c_str(), LMP_TEXT_FIRST | LMP_TEXT_LAST);
        took += bench_floor::seconds_since(start);
    }
    report_floor(state, took, files.text, files.binary_size, files.dir);
    state.SetBytesProcessed(state.iterations() * files.text_size);
    state.counters["input_MB"] = static_cast<double>(files.text_size) / 1e6;
    state.counters["peak_rss_MB"] = peak_rss_mb();
    if (!same_files(files.rebuilt, files.binary)) state.SkipWithError("the round trip changed the demo");
}

BENCHMARK(binary_to_text)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(text_to_binary)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(3);

// Removes the folders the run made, and only those: a folder is made only
// for a size that ran.
struct cleanup {
    ~cleanup() {
        for (const bench_files& files : made) {
            std::error_code ignored;
            if (!files.dir.empty()) fs::remove_all(files.dir, ignored);
        }
    }
} remove_files_at_exit;

}  // namespace
