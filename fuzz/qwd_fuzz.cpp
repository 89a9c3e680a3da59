// QWD recognition, the summary, the block walk with the decoding of every
// block, and the conversion to text as the dispatcher runs it. Two
// properties are checked on the way: the reader meets exactly the blocks the
// walk counted, unless it stops with an error a damaged file may rightly
// cause; and a file that decodes completes its conversion to text.
//
// The protocol version the decoder starts from is program-wide state; it
// is set from the input's length, so that each input runs the same way
// every time and both message layouts are reached without a serverdata.
#include <cstdlib>
#include <string>

#include "common/command_options.h"
#include "common/runtime.h"
#include "qwd/qwd.h"
#include "qwd/qwd_convert.h"
#include "support/fuzz_support.h"
#include "tree/node.h"
#include "tree/quake_driver.h"
#include "tree/text_parse.h"

namespace {

// What a damaged block chain may rightly end the reading with.
constexpr int qwd_file_errors[] = {ERR_READ, ERR_BAD_QWD};

constexpr int start_protocols[] = {0, 24, 25, 26, 27, 28};

// Reads and decodes every block; the number of blocks read.
long decode_all(const char* path, bool with_offsets) {
    qwd_record record;
    qwd_open(record, path, "rb");
    // One buffer for every input (the reader fills what it decodes).
    static const auto buffer = std::make_unique_for_overwrite<message_buffer>();
    long count = 0;
    while (qwd_more_blocks(record)) {
        qwd_read_block(record, *buffer);
        node_ptr block(qwd_decode_block(*buffer, record, with_offsets));
        quake_check_block(*buffer, block, ERR_BAD_QWD, record.name.c_str());
        ++count;
        ++record.block_number;
    }
    qwd_close(record);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_setup();
    const std::string& path = fuzz_input_file(data, size);
    const int start_protocol = start_protocols[size % std::size(start_protocols)];
    command_options options;
    if (size & 1) options.flags |= OPT_MARK_STEP;

    // The summary reports a foreign file and returns; nothing in it may end
    // the run.
    fuzz_run_expecting({}, [&] { qwd_info(path.c_str(), options); });
    const long blocks = qwd_detect_binary(path.c_str());
    if (blocks <= 0) return 0;

    protocol_version = start_protocol;
    bool decoded = false;
    long read = 0;
    fuzz_run_expecting({qwd_file_errors[0], qwd_file_errors[1]}, [&] {
        read = decode_all(path.c_str(), (options.flags & OPT_MARK_STEP) != 0);
        decoded = true;
    });
    if (decoded && read != blocks) {
        std::fprintf(stderr, "fuzz: the walk counted %ld blocks, the reader read %ld\n", blocks, read);
        std::abort();
    }
    // Every fourth input also goes through the converter; one that decoded
    // must convert.
    if ((size & 6) == 2) {
        protocol_version = start_protocol;
        fuzz_run_expecting({decoded ? 0 : qwd_file_errors[0], decoded ? 0 : qwd_file_errors[1]}, [&] {
            qwd_bin_to_txt(path.c_str(), fuzz_output_file().c_str(), options);
        });
    }
    return 0;
}
