/*
 * Builds the inputs of the DM2 tests: a lookup in the hand-checked table of real recordings, the
 * list of shared .dm2 files that table names, and records and one-block buffers for decoding.
 * dm2_decode_messages selects the DM2 vocabulary, puts a four-byte little-endian length in front
 * of the message bytes, decodes that one block and dumps its children.
 */
#include "dm2/dm2_test_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "support/process.h"
#include "tree/text_parse.h"

const real_dm2_recording* real_dm2_recording_named(const std::string& name) {
    // A linear search with an exact, case-sensitive compare; the first matching row is returned.
    for (const real_dm2_recording& row : real_dm2_recordings)
        if (name == row.name) return &row;
    return nullptr;
}

std::vector<std::string> real_dm2_paths() {
    // The predicate keeps only the files that have a row in the table, so an unlisted file in the
    // folder is never returned.
    return tabled_recordings("dm2", ".dm2",
                             [](const std::string& name) { return real_dm2_recording_named(name) != nullptr; });
}

std::unique_ptr<dm2_record> dm2_test_record(int protocol, const char* name) {
    auto record = std::make_unique<dm2_record>();
    record->name = name;
    record->protocol = dm2_protocol(protocol, 0);
    return record;
}

std::unique_ptr<message_buffer> dm2_block_buffer(const std::string& messages, long offset) {
    auto buffer = std::make_unique<message_buffer>();
    // The block is the 32-bit length followed by the messages, so three message bytes give a
    // seven-byte block; the block must fit in the buffer's data.
    const std::string block = le32(static_cast<std::int32_t>(messages.size())) + messages;
    std::memcpy(buffer->data, block.data(), block.size());
    message_buffer_load(*buffer, block.size(), offset);
    return buffer;
}

std::string dm2_decode_messages(dm2_record& record, const std::string& messages) {
    vocabulary_select(dm2_vocabulary);
    auto buffer = dm2_block_buffer(messages);
    node_ptr block(dm2_decode_block(*buffer, record, false));
    std::string out = dump_tree(node_children(block.get()));
    // When the buffer's overrun flag is set after decoding, the dump ends with " OVERRUN" so an
    // expected string shows it.
    if (buffer->overrun) out += " OVERRUN";
    return out;
}
