// The four DEM, QWD, DM2, MVD and MVD2 conversions of the built zorv, run as a
// process, on the largest real recording of the format in the shared demo
// folder and on a recording of at least 50 MB made from it by repeating its
// blocks (in a temporary folder).
// Each run reports the input's throughput (binary MB for bin->txt and
// bin->bin, text MB for txt->bin and txt->txt), the peak memory of the
// process (from wait4), which must not grow with the file, and the ratio of
// its time to the read/write floor taken in the same run (x_floor).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench_floor.h"
#include "dem/dem.h"
#include "dm2/dm2.h"
#include "mvd/mvd.h"
#include "mvd2/mvd2.h"
#include "qwd/qwd.h"

namespace {

namespace fs = std::filesystem;

struct run_result {
    bool ok = false;
    long peak_kb = 0;
};

// zorv with `args`, its output streams thrown away; the peak resident size
// of the child from wait4.
run_result run_zorv(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(ZORV_BIN)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(ZORV_BIN, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return {};
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, usage.ru_maxrss};
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the benchmark needs of a format: its folder and extension in the
// shared demo folder, its recognition, and how many bytes of a file stand
// before its first block and after its last (they are written once in the
// big copy).
struct bench_format {
    const char* name;  // "Dem": the benchmark names start with it
    const char* folder;
    const char* extension;
    long (*detect)(const char* name);
    std::size_t (*head)(const fs::path& file, const std::string& bytes);
    std::size_t (*tail)(const std::string& bytes);
};

// DEM: the CD track text first, no end marker.
std::size_t dem_head(const fs::path& file, const std::string&) {
    dem_layout layout;
    dem_find_layout(file.c_str(), layout);
    return static_cast<std::size_t>(layout.track_length);
}
std::size_t no_tail(const std::string&) { return 0; }

// DM2: blocks from the first byte, the end marker (length -1) last.
std::size_t no_head(const fs::path&, const std::string&) { return 0; }
std::size_t dm2_tail(const std::string& bytes) {
    return bytes.size() >= 4 && bytes.compare(bytes.size() - 4, 4, "\xFF\xFF\xFF\xFF") == 0 ? 4 : 0;
}

// MVD2: the magic first, the end (length 0) last; a serverdata that comes
// again in the big copy starts the stream afresh, as at a map change.
std::size_t mvd2_head(const fs::path&, const std::string&) { return MVD2_MAGIC_SIZE; }
std::size_t mvd2_tail(const std::string& bytes) {
    return bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, std::string(2, '\0')) == 0 ? 2 : 0;
}

constexpr bench_format formats[] = {
    {"Dem", "dem", ".dem", dem_detect_binary, dem_head, no_tail},
    {"Qwd", "qwd", ".qwd", qwd_detect_binary, no_head, no_tail},
    {"Dm2", "dm2", ".dm2", dm2_detect_binary, no_head, dm2_tail},
    // The MVD recordings are in the second shared folder.
    {"Mvd", "../demos2/mvd", ".mvd", mvd_detect_binary, no_head, no_tail},
    // The server recordings lie beside the shared demo folder.
    {"Mvd2", "../demos2/mvd2", ".mvd2", mvd2_detect_binary, mvd2_head, mvd2_tail},
};

// The inputs: the largest binary file of the format in the shared folder,
// one of at least 50 MB made by repeating its blocks, and the texts of both.
struct bench_files {
    fs::path folder;
    fs::path real_dem, big_dem, real_txt, big_txt;
    std::string problem;

    explicit bench_files(const bench_format& format) {
        std::error_code ignored;
        const fs::path demos = fs::path(SHARED_DEMOS_DIR) / format.folder;
        if (!fs::is_directory(demos, ignored)) {
            problem = "the shared demo folder is absent";
            return;
        }
        std::uintmax_t largest = 0;
        for (const auto& entry : fs::directory_iterator(demos)) {
            if (entry.path().extension() != format.extension || entry.file_size() <= largest) continue;
            if (format.detect(entry.path().c_str()) == 0) continue;
            largest = entry.file_size();
            real_dem = entry.path();
        }
        if (real_dem.empty()) {
            problem = "no binary file of the format in the shared demo folder";
            return;
        }
        // In memory where the system has such a folder: the figures are
        // those of the conversion, not of the disk.
        std::error_code no_shm;
        const fs::path base = fs::is_directory("/dev/shm", no_shm) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "zorv-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            problem = "no temporary folder";
            return;
        }
        folder = pattern;
        big_dem = folder / (std::string("big") + format.extension);
        real_txt = folder / "real.txt";
        big_txt = folder / "big.txt";
        write_big_copy(format);
        if (!run_zorv({"-s", real_dem.string(), real_txt.string()}).ok ||
            !run_zorv({"-s", big_dem.string(), big_txt.string()}).ok)
            problem = "the texts of the inputs could not be made";
    }

    ~bench_files() {
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }

    // What stands before the first block, then all blocks again and again
    // up to 50 MB, then what stands after the last.
    void write_big_copy(const bench_format& format) {
        const std::string bytes = read_all(real_dem);
        const std::size_t head = format.head(real_dem, bytes);
        const std::size_t tail = format.tail(bytes);
        const std::size_t blocks = bytes.size() - head - tail;
        std::ofstream out(big_dem, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(head));
        for (std::size_t written = head; written < 50u * 1000 * 1000; written += blocks)
            out.write(bytes.data() + head, static_cast<std::streamsize>(blocks));
        out.write(bytes.data() + head + blocks, static_cast<std::streamsize>(tail));
    }
};

// Made at the first run of a format's benchmarks, removed at exit.
const bench_files& files(const bench_format& format) {
    static std::unique_ptr<const bench_files> made[std::size(formats)];
    std::unique_ptr<const bench_files>& files = made[&format - formats];
    if (!files) files = std::make_unique<const bench_files>(format);
    return *files;
}

enum class input_kind { real, big };

void convert(benchmark::State& state, const bench_format* format, const char* option, bool from_text, input_kind kind,
             const char* output) {
    const bench_files& f = files(*format);
    if (!f.problem.empty()) {
        state.SkipWithError(f.problem.c_str());
        return;
    }
    const fs::path input =
        kind == input_kind::real ? (from_text ? f.real_txt : f.real_dem) : (from_text ? f.big_txt : f.big_dem);
    const fs::path out = f.folder / output;
    long peak_kb = 0;
    double took = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run_result result = run_zorv({option, input.string(), out.string()});
        took += bench_floor::seconds_since(start);
        if (!result.ok) {
            state.SkipWithError("zorv failed");
            return;
        }
        peak_kb = std::max(peak_kb, result.peak_kb);
    }
    const auto size = static_cast<std::int64_t>(fs::file_size(input));
    const double floor =
        bench_floor::read_write_seconds(input.string(), fs::file_size(out), (f.folder / "floor.out").string());
    state.counters["x_floor"] = floor > 0 ? took / static_cast<double>(state.iterations()) / floor : 0;
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["input_MB"] = static_cast<double>(size) / 1e6;
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(size) / 1e6 * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024.0;
    std::error_code ignored;
    fs::remove(out, ignored);
}

void register_conversions() {
    struct {
        const char* name;
        const char* option;
        bool from_text;
        const char* output;
    } conversions[] = {
        {"bin_to_txt", "-s", false, "out.txt"},
        {"bin_to_bin", "-l", false, "out.bin"},
        {"txt_to_bin", "-l", true, "out.bin"},
        {"txt_to_txt", "-s", true, "out.txt"},
    };
    for (const bench_format& format : formats) {
        for (const auto& c : conversions) {
            for (input_kind kind : {input_kind::real, input_kind::big}) {
                std::string name = std::string(format.name) + "Convert/" + c.name +
                                   (kind == input_kind::real ? "/largest_real" : "/50MB");
                benchmark::RegisterBenchmark(name.c_str(), convert, &format, c.option, c.from_text, kind, c.output)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(kind == input_kind::real ? 5 : 1);
            }
        }
    }
}

const bool registered = (register_conversions(), true);

}  // namespace
