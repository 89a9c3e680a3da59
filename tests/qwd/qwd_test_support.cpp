/*
 * Builds QWD block bytes for the tests, decodes such bytes in memory into tree dumps, and looks up
 * the real recordings in real_qwd_recordings. The builders stack: a sequenced block is a server
 * block whose packet starts with the two sequence numbers, and decode_qwd_messages builds one
 * around its messages before decoding it.
 */
#include "qwd/qwd_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/process.h"

// Float time, type byte, 32-bit little-endian packet length, then the packet: 9 bytes of header,
// so an empty packet gives a 9-byte block.
std::string qwd_server_block(const std::string& packet, float time) {
    return lefloat(time) + bytes({QWD_SERVER_BLOCK}) + le32(static_cast<std::int32_t>(packet.size())) + packet;
}

std::string qwd_sequenced_block(const std::string& messages, std::uint32_t s1, std::uint32_t s2) {
    return qwd_server_block(le32(static_cast<std::int32_t>(s1)) + le32(static_cast<std::int32_t>(s2)) + messages);
}

// No length field: the command bytes follow the type byte directly.
std::string qwd_client_block(const std::string& command, float time) {
    return lefloat(time) + bytes({QWD_CLIENT_BLOCK}) + command;
}

std::string qwd_frame_block(std::int32_t seq1, std::int32_t seq2, float time) {
    return lefloat(time) + bytes({QWD_FRAME_BLOCK}) + le32(seq1) + le32(seq2);
}

std::unique_ptr<qwd_record> test_qwd_record(int protocol, const char* name) {
    auto record = std::make_unique<qwd_record>();
    record->name = name;
    record->protocol = qwd_protocol(protocol, 0);
    return record;
}

// The buffer is loaded with the file offset, so that offset comments, when asked for, name
// positions as in a file.
std::string decode_qwd_block(qwd_record& record, const std::string& block, bool with_offsets, long offset,
                             bool* overrun) {
    vocabulary_select(qwd_vocabulary);
    auto buffer = std::make_unique<message_buffer>();
    std::memcpy(buffer->data, block.data(), block.size());
    message_buffer_load(*buffer, block.size(), offset);
    node_ptr tree(qwd_decode_block(*buffer, record, with_offsets));
    if (overrun != nullptr) *overrun = buffer->overrun;
    return dump_tree(tree.get());
}

std::string decode_qwd_messages(qwd_record& record, const std::string& messages) {
    vocabulary_select(qwd_vocabulary);
    const std::string block = qwd_sequenced_block(messages);
    auto buffer = std::make_unique<message_buffer>();
    std::memcpy(buffer->data, block.data(), block.size());
    message_buffer_load(*buffer, block.size(), 0);
    node_ptr tree(qwd_decode_block(*buffer, record, false));
    EXPECT_FALSE(buffer->overrun);
    // Skips time, seq1 and seq2, the first three children of the sequenced block, and dumps from
    // the first message on.
    return dump_tree(node_children(tree.get())->next->next->next);
}

const real_qwd_recording* real_qwd_recording_named(const std::string& name) {
    for (const real_qwd_recording& row : real_qwd_recordings)
        if (name == row.name) return &row;
    return nullptr;
}

// The first shared folder's files come first, then the second's; both keep only names that have a
// row.
std::vector<std::string> real_qwd_files() {
    const auto in_table = [](const std::string& name) { return real_qwd_recording_named(name) != nullptr; };
    std::vector<std::string> paths = tabled_recordings("qwd", ".qwd", in_table);
    for (const std::string& path : tabled_recordings_in(shared_demos2_dir(), "qwd", ".qwd", in_table))
        paths.push_back(path);
    return paths;
}
