// DEM recognition, the summary, and the conversions of a binary DEM file as
// the dispatcher runs them: to text, to binary, and the in-place repair of
// multi-level recordings. Two properties are checked on the way: the text
// the converter writes reads back without complaint into a binary whose
// text is that text again (times are written to eight decimals, so a binary
// need not come back byte for byte), and the repair keeps the file's size
// and block layout.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "common/runtime.h"
#include "common/command_options.h"
#include "dem/dem.h"
#include "dem/dem_convert.h"
#include "support/fuzz_support.h"
#include "tree/node.h"

namespace {

// What a damaged block chain may rightly end a conversion with.
constexpr int dem_file_errors[] = {ERR_READ, ERR_BAD_DEM};

long long size_of(const std::string& name) {
    struct stat status;
    return stat(name.c_str(), &status) == 0 ? status.st_size : -1;
}

// The options of one run, from the two lowest bits of the length: file
// offsets as comments (the mark-step option) and the multi-level repair
// of the conversions.
command_options options_for(std::size_t size) {
    command_options options;
    if (size & 1) options.flags |= OPT_MARK_STEP;
    if (size & 2) options.flags |= OPT_FIX_MULTI;
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_setup();
    const std::string& path = fuzz_input_file(data, size);
    const command_options options = options_for(size);
    // The summary reports a foreign file and returns; nothing in it may end
    // the run.
    fuzz_run_expecting({}, [&] { dem_info(path.c_str(), options); });
    const long blocks = dem_detect_binary(path.c_str());
    if (blocks <= 0) return 0;

    const std::string& text = fuzz_output_file();
    const std::string& binary = fuzz_second_output_file();
    const std::string back = fuzz_scratch_dir() + "/back.dem";
    const std::string text_again = fuzz_scratch_dir() + "/again.txt";
    bool converted = true;
    fuzz_run_expecting({dem_file_errors[0], dem_file_errors[1]}, [&] {
        converted = false;
        dem_bin_to_txt(path.c_str(), text.c_str(), options);
        dem_bin_to_bin(path.c_str(), binary.c_str(), options);
        converted = true;
    });
    if (converted) {
        // The converter's own text: any complaint while reading it back is a
        // finding. With offset comments the texts cannot match (blocks that
        // hold only their camera are dropped, and the offsets move).
        fuzz_run_expecting({}, [&] { dem_txt_to_bin(text.c_str(), back.c_str(), options); });
        // Nor can they when the CD track text holds a zero byte: the text
        // ends there, as it does for the game.
        dem_layout layout;
        const bool track_whole = dem_find_layout(path.c_str(), layout) &&
                                 std::memchr(data, 0, static_cast<std::size_t>(layout.track_length)) == nullptr;
        if (!(options.flags & OPT_MARK_STEP) && track_whole) {
            fuzz_run_expecting({}, [&] { dem_bin_to_txt(back.c_str(), text_again.c_str(), options); });
            if (fuzz_text_after_first_line(text) != fuzz_text_after_first_line(text_again)) {
                std::fprintf(stderr, "fuzz: the text of the binary read back from the text differs\n");
                std::abort();
            }
        }
    }

    fuzz_run_expecting({dem_file_errors[0], dem_file_errors[1]}, [&] { dem_fix_multi(path.c_str(), options); });
    if (size_of(path) != static_cast<long long>(size) || dem_detect_binary(path.c_str()) != blocks) {
        std::fprintf(stderr, "fuzz: the repair changed the file's size or layout\n");
        std::abort();
    }
    return 0;
}
