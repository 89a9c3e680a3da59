// DEM recognition, the summary, and the reading of a binary DEM file block
// by block: each block is decoded into a tree, written with the tree text
// writer, and released, as the conversion to text does.
#include <memory>

#include "common/runtime.h"
#include "converter/options.h"
#include "dem/dem.h"
#include "support/fuzz_support.h"
#include "tree/node.h"

namespace {

void read_every_block(const char* input, const char* output, bool with_offsets) {
    vocabulary_select(dem_vocabulary);
    text_file text;
    text_file_open(text, output, "wb");
    text_output_select(text);
    dem_record record;
    dem_open(record, input, "rb");
    node_ptr track(dem_read_track(record));
    tree_write(track.get(), 0);
    auto buffer = std::make_unique<message_buffer>();
    while (dem_more_blocks(record)) {
        dem_read_block(record, *buffer);
        node_ptr block(dem_decode_block(*buffer, with_offsets));
        tree_write(block.get(), 0);
        ++record.block_number;
    }
    dem_close(record);
    text_file_close(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_setup();
    const std::string& path = fuzz_input_file(data, size);
    command_options options;
    // The summary reports a foreign file and returns; nothing in it may end
    // the run.
    fuzz_run_expecting({}, [&] { dem_info(path.c_str(), options); });
    if (dem_detect_binary(path.c_str()) <= 0) return 0;
    // File offsets in comments or not: chosen by the length, so that both
    // forms of the decoded tree are written.
    fuzz_run_expecting({ERR_READ, ERR_BAD_DEM},
                       [&] { read_every_block(path.c_str(), fuzz_output_file().c_str(), size % 2 == 0); });
    return 0;
}
