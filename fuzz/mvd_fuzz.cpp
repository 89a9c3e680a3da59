// MVD recognition, the summary, the block walk with the decoding of every
// block, and the conversions as the dispatcher runs them. Checked on the
// way: the reader meets exactly the blocks the walk counted, unless it
// stops with an error a damaged file may rightly cause; a file that decodes
// completes its conversions; and every block that decodes round-trips:
// its tree written as a block, and as text parsed back and written, give
// the same bytes, and those bytes decode into a tree that writes them again.
//
// Whether the decoder's record starts with the hidden messages announced is
// set from the input's length, so that both readings of a block sent to no
// player are reached without a serverdata.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/command_options.h"
#include "common/runtime.h"
#include "mvd/mvd.h"
#include "mvd/mvd_convert.h"
#include "mvd/mvd_grammar.h"
#include "mvd/mvd_vocabulary.h"
#include "mvd/mvd_write.h"
#include "support/fuzz_block_round_trip.h"
#include "support/fuzz_support.h"
#include "tree/node.h"
#include "tree/quake_driver.h"
#include "tree/text_parse.h"
#include "tree/text_scan.h"
#include "tree/tree_write.h"

namespace {

// What a damaged block chain may rightly end the reading with.
constexpr int mvd_file_errors[] = {ERR_READ, ERR_BAD_MVD};

[[noreturn]] void finding(const char* what, long block) {
    std::fprintf(stderr, "fuzz: block %ld: %s\n", block, what);
    std::abort();
}

std::string encode(node* tree, const protocol_state& protocol) {
    return fuzz_encode_block<mvd_encode_block>(tree, protocol);
}

// The tree as text, parsed back and written.
std::string encode_through_text(const node* tree, const protocol_state& protocol) {
    conversion run;
    run.protocol = mvd_protocol;
    run.extend = mvd_protocol_extend;
    run.grammar = &mvd_grammar;
    run.read = run.written = protocol;
    return fuzz_encode_through_text<mvd_encode_block>(tree, run);
}

// The round trips of one decoded block; `before` is the record as it stood
// before the block (its protocol and the target of the blocks before).
void round_trip(node* tree, const mvd_record& before, long block) {
    std::string written, through_text, again;
    fuzz_run_expecting({}, [&] {
        written = encode(tree, before.protocol);
        through_text = encode_through_text(tree, before.protocol);
        static mvd_record scratch;
        scratch.name = "again";
        scratch.protocol = before.protocol;
        scratch.last_type = before.last_type;
        scratch.last_mask = before.last_mask;
        static const auto buffer = std::make_unique_for_overwrite<message_buffer>();
        std::memcpy(buffer->data, written.data(), written.size());
        message_buffer_load(*buffer, written.size(), 0);
        node_ptr decoded(mvd_decode_block(*buffer, scratch, false));
        if (buffer->overrun) finding("the written block does not decode", block);
        again = encode(decoded.get(), before.protocol);
    });
    if (through_text != written) finding("its text gives other bytes than its tree", block);
    if (again != written) finding("the written block, decoded and written, changes", block);
}

long decode_all(const char* path, bool with_offsets, bool hidden) {
    vocabulary_select(mvd_vocabulary);
    mvd_record record;
    mvd_open(record, path, "rb");
    record.protocol = mvd_protocol_words(hidden ? 28 : 0, 0, 0, hidden ? MVD1_HIDDEN_MESSAGES : 0);
    static const auto buffer = std::make_unique_for_overwrite<message_buffer>();
    long count = 0;
    while (mvd_more_blocks(record)) {
        mvd_read_block(record, *buffer);
        mvd_record before;
        before.protocol = record.protocol;
        before.last_type = record.last_type;
        before.last_mask = record.last_mask;
        node_ptr block(mvd_decode_block(*buffer, record, with_offsets));
        quake_check_block(*buffer, block, ERR_BAD_MVD, record.name.c_str());
        round_trip(block.get(), before, count);
        ++count;
        ++record.block_number;
    }
    mvd_close(record);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_setup();
    const std::string& path = fuzz_input_file(data, size);
    command_options options;
    if (size & 1) options.flags |= OPT_MARK_STEP;
    const bool hidden = (size & 8) != 0;

    fuzz_run_expecting({}, [&] { mvd_info(path.c_str(), options); });
    const long blocks = mvd_walk_binary(path.c_str());
    if (blocks <= 0) return 0;

    fuzz_decode_and_convert(
        blocks, size, mvd_file_errors,
        [&] { return decode_all(path.c_str(), (options.flags & OPT_MARK_STEP) != 0, hidden); },
        [&] {
            mvd_bin_to_txt(path.c_str(), fuzz_output_file().c_str(), options);
            mvd_bin_to_bin(path.c_str(), fuzz_second_output_file().c_str(), options);
        });
    return 0;
}
