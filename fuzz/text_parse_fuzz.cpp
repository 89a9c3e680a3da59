// The parser of the Quake-family text notation over arbitrary text, with
// the scanner under it. A DEM text (one that starts with `track`) goes on
// to both DEM outputs, the block writer and the text writer, as the DEM
// conversions of a text do; the trees of other texts are only counted.
#include <memory>

#include "common/runtime.h"
#include "dem/dem.h"
#include "dem/dem_write.h"
#include "support/fuzz_support.h"
#include "tree/node.h"
#include "tree/text_parse.h"

namespace {

// Syntax errors (status 1) and the scanner's three errors.
constexpr int text_errors[] = {1, ERR_DEM_UNTERMINATED_STRING, ERR_DEM_OUT_OF_BOUNDS, ERR_DEM_UNRECOGNIZED_TOKEN};

bool dem_text = false;

void write_or_count(node* tree) {
    if (tree->type == KW_TRACK) dem_text = true;
    if (dem_text) {
        dem_write_block(tree);
        dem_write_text(tree);
    } else if (node_count(tree) != 1) {
        std::abort();  // a top-level tree is one statement
    }
}

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void parse(const char* input) {
    std::unique_ptr<std::FILE, file_closer> file(open_buffered(input, "rb"));
    vocabulary_select(dem_vocabulary);
    text_file text;
    text_file_open(text, fuzz_output_file().c_str(), "wb");
    text_output_select(text);
    dem_record binary;
    dem_open(binary, fuzz_second_output_file().c_str(), "wb");
    dem_set_output(binary);
    block_filter = nullptr;
    do_block_output = write_or_count;
    dem_text = false;
    text_input_select(file.get());
    text_parse();
    dem_close(binary);
    text_file_close(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_setup();
    const std::string& path = fuzz_input_file(data, size);
    fuzz_run_expecting({text_errors[0], text_errors[1], text_errors[2], text_errors[3]}, [&] { parse(path.c_str()); });
    // The scanner must not keep reading a closed stream.
    text_input_select(nullptr);
    return 0;
}
