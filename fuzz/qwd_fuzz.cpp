// QWD recognition, the summary, the block walk with the decoding of every
// block, and the conversions as the dispatcher runs them. Checked on the
// way: the reader meets exactly the blocks the walk counted, unless it
// stops with an error a damaged file may rightly cause; a file that decodes
// completes its conversions; and every block that decodes round-trips:
// its tree written as a block, and as text parsed back and written, give
// the same bytes, and those bytes decode into a tree that writes them again.
// (The first writing need not give the input's own bytes: bits that carry
// nothing, bytes after a connectionless message and the like are dropped.)
//
// The protocol version the decoder's record starts from is set from the
// input's length, so that each input runs the same way every time and both
// message layouts are reached without a serverdata.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/command_options.h"
#include "common/runtime.h"
#include "qwd/qwd.h"
#include "qwd/qwd_convert.h"
#include "qwd/qwd_grammar.h"
#include "support/fuzz_block_round_trip.h"
#include "support/fuzz_support.h"
#include "tree/node.h"
#include "qwd/qwd_write.h"
#include "tree/quake_driver.h"
#include "tree/text_parse.h"
#include "tree/text_scan.h"
#include "tree/tree_write.h"

namespace {

// What a damaged block chain may rightly end the reading with.
constexpr int qwd_file_errors[] = {ERR_READ, ERR_BAD_QWD};

constexpr int start_protocols[] = {0, 24, 25, 26, 27, 28};

[[noreturn]] void finding(const char* what, long block) {
    std::fprintf(stderr, "fuzz: block %ld: %s\n", block, what);
    std::abort();
}

// The block of `tree` as the writer makes it for an output that stands at
// protocol `protocol` (its number and extension words).
std::string encode(node* tree, const protocol_state& protocol) {
    return fuzz_encode_block<qwd_encode_block>(tree, protocol);
}

// The tree as text, parsed back and written, at protocol `protocol`.
std::string encode_through_text(const node* tree, const protocol_state& protocol) {
    conversion run;
    run.protocol = qwd_protocol;
    run.extend = qwd_protocol_extend;
    run.grammar = &qwd_grammar;
    run.read = run.written = protocol;
    return fuzz_encode_through_text<qwd_encode_block>(tree, run);
}

// The round trips of one decoded block; `protocol` is the state the
// decoder stood at before the block. Any error on the way is a finding.
void round_trip(node* tree, const protocol_state& protocol, long block) {
    std::string written, through_text, again;
    fuzz_run_expecting({}, [&] {
        written = encode(tree, protocol);
        through_text = encode_through_text(tree, protocol);
        // The bytes written decode into a tree that writes them again.
        static qwd_record scratch;
        scratch.name = "again";
        static const auto buffer = std::make_unique_for_overwrite<message_buffer>();
        std::memcpy(buffer->data, written.data(), written.size());
        message_buffer_load(*buffer, written.size(), 0);
        scratch.protocol = protocol;
        node_ptr decoded(qwd_decode_block(*buffer, scratch, false));
        if (buffer->overrun) finding("the written block does not decode", block);
        again = encode(decoded.get(), protocol);
    });
    if (through_text != written) finding("its text gives other bytes than its tree", block);
    if (again != written) finding("the written block, decoded and written, changes", block);
}

// Reads and decodes every block from protocol `start_protocol`, each
// round-tripped; the number of blocks read.
long decode_all(const char* path, bool with_offsets, int start_protocol) {
    vocabulary_select(qwd_vocabulary);
    qwd_record record;
    qwd_open(record, path, "rb");
    record.protocol = qwd_protocol(start_protocol, 0);
    // One buffer for every input (the reader fills what it decodes).
    static const auto buffer = std::make_unique_for_overwrite<message_buffer>();
    long count = 0;
    while (qwd_more_blocks(record)) {
        qwd_read_block(record, *buffer);
        const protocol_state protocol = record.protocol;
        node_ptr block(qwd_decode_block(*buffer, record, with_offsets));
        quake_check_block(*buffer, block, ERR_BAD_QWD, record.name.c_str());
        round_trip(block.get(), protocol, count);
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

    fuzz_decode_and_convert(
        blocks, size, qwd_file_errors,
        [&] { return decode_all(path.c_str(), (options.flags & OPT_MARK_STEP) != 0, start_protocol); },
        [&] {
            qwd_bin_to_txt(path.c_str(), fuzz_output_file().c_str(), options);
            qwd_bin_to_bin(path.c_str(), fuzz_second_output_file().c_str(), options);
        });
    return 0;
}
