/*
 * Turns block trees into bytes and text for the writer tests, and parses DEM text into encoded
 * blocks. parse_dem_blocks points the file-scope list at its result while parse_text runs, so each
 * tree that reaches encode_into_list is encoded in order; the old pointer is restored afterwards.
 * load_block and block_bytes give decoder tests a loaded buffer or a raw block.
 */
#include "dem/dem_write_support.h"

#include <cstring>
#include <memory>

#include "common/runtime.h"
#include "dem/dem.h"
#include "dem/dem_test_support.h"
#include "dem/dem_write.h"
#include "support/process.h"
#include "tree/text_parse_support.h"
#include "tree/tree_write.h"

namespace {

std::vector<std::string>* encoded = nullptr;

void encode_into_list(node* tree, conversion& run) {
    // Trees other than blocks, such as the track, add nothing, so entry i of the list is the i-th
    // block of the text.
    if (tree->type == KW_BLOCK) encoded->push_back(encode_block(tree, &run.written));
}

}  // namespace

std::string encode_block(node* block, protocol_state* written) {
    auto buffer = std::make_unique<message_buffer>();
    protocol_state fresh = dem_protocol(15, 0);
    // Without a caller's state each block starts from a new output's protocol 15 state; a false
    // return gives the empty string.
    if (!dem_encode_block(block, *buffer, written != nullptr ? *written : fresh)) return "";
    return std::string(reinterpret_cast<const char*>(buffer->data), buffer->size);
}

std::string tree_text(const node* tree) {
    temp_dir dir;
    {
        text_file file;
        text_file_open(file, dir.file("out.txt").c_str(), "wb");
        tree_write(&file, tree, 0);
        text_file_close(file);
    }
    return read_file(dir.file("out.txt"));
}

parsed_blocks parse_dem_blocks(const std::string& text) {
    parsed_blocks result;
    std::vector<std::string>* previous = encoded;
    encoded = &result.blocks;
    parse_outcome outcome = parse_text(text, encode_into_list, dem_protocol);
    encoded = previous;
    result.err = outcome.err;
    result.status = outcome.status;
    return result;
}

void load_block(message_buffer& buffer, dem_record&, const std::string& bytes) {
    std::memcpy(buffer.data, bytes.data(), bytes.size());
    message_buffer_load(buffer, bytes.size(), 0);
}

std::string block_bytes(const std::string& messages, float a, float b, float c) {
    return le32(static_cast<std::int32_t>(messages.size())) + lefloat(a) + lefloat(b) + lefloat(c) + messages;
}
