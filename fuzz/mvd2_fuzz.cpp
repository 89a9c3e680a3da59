// MVD2 recognition, the summary, the walk over the block chain and the
// decoding of every block, as the converter meets a binary MVD2 file. A
// damaged file may end the reading with "read error", "bad MVD2 file", a
// stream the program does not read with its own status, and a payload the
// DM2 decoder cannot read with "bad DM2 file"; nothing else, and never a
// read outside the block. One input in eight also goes the round trip:
// decoded and written (bin -> bin), decoded and written as text, the text
// parsed and written (txt -> bin): both binaries must be the input's bytes,
// and the converter's own text must read back without complaint.
#include <memory>
#include <string>

#include "common/command_options.h"
#include "common/runtime.h"
#include "mvd2/mvd2.h"
#include "mvd2/mvd2_vocabulary.h"
#include "support/fuzz_support.h"
#include "tree/node.h"
#include "tree/node_memory.h"
#include "tree/quake_driver.h"

namespace {

// The reader and the decoder as the conversions run them, without the
// text: the number of blocks read.
long decode_every_block(const std::string& path, bool with_offsets) {
    conversion_vocabulary vocabulary(mvd2_vocabulary);
    mvd2_record record;
    mvd2_open(record, path.c_str(), "rb");
    auto buffer = std::make_unique<message_buffer>();
    long blocks = 0;
    for (record.block_number = 0; mvd2_more_blocks(record); ++record.block_number) {
        node_block_scope block_memory;
        mvd2_read_block(record, *buffer);
        node_ptr block(mvd2_decode_block(*buffer, record, with_offsets));
        quake_check_block(*buffer, block, ERR_BAD_MVD2, record.name.c_str());
        ++blocks;
    }
    mvd2_close(record);
    return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_setup();
    const std::string& path = fuzz_input_file(data, size);
    command_options options;
    if (size & 1) options.flags |= OPT_MARK_STEP;
    // The summary of a binary of a known layout decodes it: its refusals
    // are those of the decoder (a later serverdata may announce a stream
    // the program does not read).
    fuzz_run_expecting({ERR_READ, ERR_BAD_MVD2, ERR_BAD_DM2, ERR_UNSUPPORTED_PROTOCOL},
                       [&] { mvd2_info(path.c_str(), options); });
    const long blocks = mvd2_detect_binary(path.c_str());
    if (blocks <= 0) return 0;

    long read = -1;
    fuzz_run_expecting({ERR_READ, ERR_BAD_MVD2, ERR_BAD_DM2, ERR_UNSUPPORTED_PROTOCOL},
                       [&] { read = decode_every_block(path, (options.flags & OPT_MARK_STEP) != 0); });
    if (read >= 0 && read != blocks) {
        std::fprintf(stderr, "fuzz: %ld blocks recognised, %ld read\n", blocks, read);
        std::abort();
    }
    if (read < 0 || (size & 14) != 0) return 0;

    const std::string& text = fuzz_output_file();
    const std::string& again = fuzz_second_output_file();
    const std::string binary = fuzz_scratch_dir() + "/written.mvd2";
    const std::string from_text = fuzz_scratch_dir() + "/from_text.mvd2";
    fuzz_run_expecting({}, [&] { mvd2_bin_to_txt(path.c_str(), text.c_str(), options); });
    fuzz_run_expecting({}, [&] { mvd2_txt_to_txt(text.c_str(), again.c_str(), options); });
    fuzz_run_expecting({}, [&] { mvd2_bin_to_bin(path.c_str(), binary.c_str(), options); });
    fuzz_run_expecting({}, [&] { mvd2_txt_to_bin(text.c_str(), from_text.c_str(), options); });
    const std::string input = fuzz_file_bytes(path);
    if (fuzz_file_bytes(binary) != input || fuzz_file_bytes(from_text) != input) {
        std::fprintf(stderr, "fuzz: a binary written from the trees or the text differs from the input\n");
        std::abort();
    }
    return 0;
}
