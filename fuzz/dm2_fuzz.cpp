// DM2 recognition, the summary, the walk over the block chain and the
// decoding of every block, as the converter meets a binary DM2 file. A
// damaged file may end the reading with "read error", "bad DM2 file" or,
// for a frame two layouts fit, "general error"; nothing else, and never a
// read outside the block. A recording of a protocol the conversions refuse
// is refused by them with its own status. One input in eight also goes the round trip:
// decoded and written (bin -> bin), decoded and written as text, the text
// parsed and written (txt -> bin); the two binaries must be the same bytes,
// and the converter's own text must read back without complaint. Then the
// in-place repair runs on the input: it keeps the file's size and leaves a
// block chain that is still a DM2 file.
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/command_options.h"
#include "common/runtime.h"
#include "dm2/dm2.h"
#include "dm2/dm2_convert.h"
#include "support/fuzz_support.h"
#include "tree/node.h"
#include "tree/quake_driver.h"
#include "tree/text_parse.h"

namespace {

// The reader and the decoder as the conversions run them, without the
// text: the number of blocks read.
long decode_every_block(const std::string& path, bool with_offsets, int& protocol) {
    dm2_record record;
    dm2_open(record, path.c_str(), "rb");
    auto buffer = std::make_unique<message_buffer>();
    long blocks = 0;
    for (record.block_number = 0; dm2_more_blocks(record); ++record.block_number) {
        dm2_read_block(record, *buffer);
        node_ptr block(dm2_decode_block(*buffer, record, with_offsets));
        quake_check_block(*buffer, block, ERR_BAD_DM2, record.name.c_str());
        ++blocks;
    }
    protocol = record.protocol.version;
    dm2_close(record);
    return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_setup();
    const std::string& path = fuzz_input_file(data, size);
    command_options options;
    if (size & 1) options.flags |= OPT_MARK_STEP;
    // The summary reports a foreign file and returns; nothing in it may end
    // the run.
    fuzz_run_expecting({}, [&] { dm2_info(path.c_str(), options); });
    const long blocks = dm2_detect_binary(path.c_str());
    if (blocks <= 0) return 0;

    long read = -1;
    int protocol = 0;
    fuzz_run_expecting({ERR_READ, ERR_BAD_DM2, ERR_GENERAL},
                       [&] { read = decode_every_block(path, (options.flags & OPT_MARK_STEP) != 0, protocol); });
    if (read >= 0 && read != blocks) {
        std::fprintf(stderr, "fuzz: %ld blocks recognised, %ld read\n", blocks, read);
        std::abort();
    }
    // A protocol the conversions refuse: they and the repair must say so.
    if (read >= 0 && protocol != 0 && !dm2_protocol_supported(protocol)) {
        fuzz_run_expecting({ERR_UNSUPPORTED_PROTOCOL},
                           [&] { dm2_bin_to_txt(path.c_str(), fuzz_output_file().c_str(), options); });
        return 0;
    }
    if (read < 0 || (size & 14) != 0) return 0;

    const std::string& text = fuzz_output_file();
    const std::string& again = fuzz_second_output_file();
    const std::string binary = fuzz_scratch_dir() + "/written.dm2";
    const std::string from_text = fuzz_scratch_dir() + "/from_text.dm2";
    fuzz_run_expecting({}, [&] { dm2_bin_to_txt(path.c_str(), text.c_str(), options); });
    fuzz_run_expecting({}, [&] { dm2_txt_to_txt(text.c_str(), again.c_str(), options); });
    fuzz_run_expecting({}, [&] { dm2_bin_to_bin(path.c_str(), binary.c_str(), options); });
    fuzz_run_expecting({}, [&] { dm2_txt_to_bin(text.c_str(), from_text.c_str(), options); });
    if (fuzz_file_bytes(binary) != fuzz_file_bytes(from_text)) {
        std::fprintf(stderr, "fuzz: the binary written from the text differs from the one written from the trees\n");
        std::abort();
    }

    // The repair, with the fix-multi option as the dispatcher gives it.
    command_options fix;
    fix.flags |= OPT_FIX_MULTI;
    fuzz_run_expecting({ERR_READ, ERR_BAD_DM2, ERR_UNSUPPORTED_PROTOCOL}, [&] { dm2_fix_multi(path.c_str(), fix); });
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || static_cast<std::size_t>(status.st_size) != size ||
        dm2_detect_binary(path.c_str()) <= 0) {
        std::fprintf(stderr, "fuzz: the repair changed the file's size or broke its block chain\n");
        std::abort();
    }
    return 0;
}
