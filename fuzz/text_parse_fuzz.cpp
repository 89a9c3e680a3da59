// The parser of the Quake-family text notation over arbitrary text, with
// the scanner under it: first alone (its trees only counted), then inside
// the two DEM conversions of a text, as the converter runs them on a DEM
// text or with the game forced to Quake. For a DEM text whose conversions
// both succeed, the converter's own text must read back without complaint
// and give itself again (the text of a text is a fixed point).
#include <memory>
#include <string>

#include "common/runtime.h"
#include "common/command_options.h"
#include "dem/dem.h"
#include "dem/dem_convert.h"
#include "support/fuzz_support.h"
#include "tree/node.h"
#include "tree/text_parse.h"
#include "tree/text_scan.h"

namespace {

// Syntax errors (status 1) and the scanner's three errors.
constexpr int text_errors[] = {1, ERR_DEM_UNTERMINATED_STRING, ERR_DEM_OUT_OF_BOUNDS, ERR_DEM_UNRECOGNIZED_TOKEN};

int first_tree_type = 0;

void count_tree(node* tree, conversion&) {
    if (first_tree_type == 0) first_tree_type = tree->type;
    if (node_count(tree) != 1) std::abort();  // a top-level tree is one statement
}

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void parse_only(const char* input) {
    std::unique_ptr<std::FILE, file_closer> file(open_buffered(input, "rb"));
    conversion run;
    run.write = count_tree;
    text_input_select(file.get());
    text_parse(run);
}

// Runs a conversion; true when it ran to its end. The trees of a QWD or DM2
// text are no DEM trees: the DEM writers end such a run with their
// structure errors.
template <typename Body>
bool convert(bool dem_text, Body&& body) {
    bool finished = false;
    auto run = [&] {
        body();
        finished = true;
    };
    if (dem_text)
        fuzz_run_expecting({text_errors[0], text_errors[1], text_errors[2], text_errors[3]}, run);
    else
        fuzz_run_expecting(
            {text_errors[0], text_errors[1], text_errors[2], text_errors[3], ERR_DEM_INTERNAL, ERR_GENERAL}, run);
    return finished;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_setup();
    const std::string& path = fuzz_input_file(data, size);
    first_tree_type = 0;
    fuzz_run_expecting({text_errors[0], text_errors[1], text_errors[2], text_errors[3]},
                       [&] { parse_only(path.c_str()); });
    const bool dem_text = first_tree_type == KW_TRACK;

    command_options options;
    if (size & 1) options.flags |= OPT_FIX_MULTI;
    const std::string& text = fuzz_output_file();
    const std::string& binary = fuzz_second_output_file();
    const std::string again = fuzz_scratch_dir() + "/again.txt";
    const std::string again_binary = fuzz_scratch_dir() + "/again.dem";
    const bool to_text = convert(dem_text, [&] { dem_txt_to_txt(path.c_str(), text.c_str(), options); });
    const bool to_binary = convert(dem_text, [&] { dem_txt_to_bin(path.c_str(), binary.c_str(), options); });
    if (dem_text && to_text && to_binary) {
        fuzz_run_expecting({}, [&] {
            dem_txt_to_txt(text.c_str(), again.c_str(), options);
            dem_txt_to_bin(text.c_str(), again_binary.c_str(), options);
        });
        if (fuzz_text_after_first_line(again) != fuzz_text_after_first_line(text)) {
            std::fprintf(stderr, "fuzz: the text of the written text differs from it\n");
            std::abort();
        }
    }
    // The scanner must not keep reading a closed stream.
    text_input_select(nullptr);
    return 0;
}
