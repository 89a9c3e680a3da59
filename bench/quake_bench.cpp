// The four conversions of the DEM and QWD formats by the built zorv, run as
// a process, on the largest real recording of the format in the shared demo
// folder and on a recording of at least 50 MB made from it by repeating its
// blocks (in a temporary folder).
// Each run reports the input's throughput (binary MB for bin->txt and
// bin->bin, text MB for txt->bin and txt->txt) and the peak memory of the
// process (from wait4), which must not grow with the file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dem/dem.h"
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

// What the bench needs of a format: its folder of recordings (and their
// extension), its binary test, and the length of what stands before the
// first block (the DEM CD track), which the big copy writes once.
struct bench_format {
    const char* name;  // "dem": the folder and the extension
    long (*detect_binary)(const char* name);
    std::int64_t (*preamble_length)(const fs::path& file);
};

std::int64_t dem_track_length(const fs::path& file) {
    dem_layout layout;
    dem_find_layout(file.c_str(), layout);
    return layout.track_length;
}

std::int64_t no_preamble(const fs::path&) { return 0; }

constexpr bench_format formats[] = {
    {"dem", dem_detect_binary, dem_track_length},
    {"qwd", qwd_detect_binary, no_preamble},
};

// The inputs of one format: its largest binary recording of the shared
// folder, one of at least 50 MB made by repeating its blocks, and the texts
// of both.
struct bench_files {
    const bench_format& format;
    fs::path folder;
    fs::path real_dem, big_dem, real_txt, big_txt;
    std::string problem;

    explicit bench_files(const bench_format& of) : format(of) {
        std::error_code ignored;
        const fs::path demos = fs::path(SHARED_DEMOS_DIR) / format.name;
        if (!fs::is_directory(demos, ignored)) {
            problem = "the shared demo folder is absent";
            return;
        }
        std::uintmax_t largest = 0;
        for (const auto& entry : fs::directory_iterator(demos)) {
            if (entry.path().extension() != std::string(".") + format.name || entry.file_size() <= largest) continue;
            if (format.detect_binary(entry.path().c_str()) == 0) continue;
            largest = entry.file_size();
            real_dem = entry.path();
        }
        if (real_dem.empty()) {
            problem = "no binary DEM file in the shared demo folder";
            return;
        }
        std::string pattern = (fs::temp_directory_path() / "zorv-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            problem = "no temporary folder";
            return;
        }
        folder = pattern;
        big_dem = folder / (std::string("big.") + format.name);
        real_txt = folder / "real.txt";
        big_txt = folder / "big.txt";
        write_big_copy();
        if (!run_zorv({"-s", real_dem.string(), real_txt.string()}).ok ||
            !run_zorv({"-s", big_dem.string(), big_txt.string()}).ok)
            problem = "the texts of the inputs could not be made";
    }

    ~bench_files() {
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }

    // What stands before the blocks, then all blocks again and again up to
    // 50 MB.
    void write_big_copy() {
        const std::string bytes = read_all(real_dem);
        const auto track = static_cast<std::size_t>(format.preamble_length(real_dem));
        std::ofstream out(big_dem, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(track));
        for (std::size_t written = track; written < 50u * 1000 * 1000; written += bytes.size() - track)
            out.write(bytes.data() + track, static_cast<std::streamsize>(bytes.size() - track));
    }
};

const bench_files& files(const bench_format& format) {
    static const bench_files dem(formats[0]);
    static const bench_files qwd(formats[1]);
    return &format == &formats[0] ? dem : qwd;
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
    const fs::path out = f.folder / (std::string("out.") + (output != nullptr ? output : format->name));
    long peak_kb = 0;
    for (auto _ : state) {
        run_result result = run_zorv({option, input.string(), out.string()});
        if (!result.ok) {
            state.SkipWithError("zorv failed");
            return;
        }
        peak_kb = std::max(peak_kb, result.peak_kb);
    }
    const auto size = static_cast<std::int64_t>(fs::file_size(input));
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
        const char* output;  // the output's extension; null: the format's
    } conversions[] = {
        {"bin_to_txt", "-s", false, "txt"},
        {"bin_to_bin", "-l", false, nullptr},  // out.dem, out.qwd
        {"txt_to_bin", "-l", true, nullptr},
        {"txt_to_txt", "-s", true, "txt"},
    };
    for (const bench_format& format : formats) {
        const std::string prefix = std::string(format.name) == "dem" ? "DemConvert/" : "QwdConvert/";
        for (const auto& c : conversions) {
            for (input_kind kind : {input_kind::real, input_kind::big}) {
                std::string name = prefix + c.name + (kind == input_kind::real ? "/largest_real" : "/50MB");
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
