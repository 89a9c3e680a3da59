// Helpers of the DEM writer tests: encoding trees, writing them as text and
// parsing DEM text back into encoded blocks.
#pragma once

#include <string>
#include <vector>

#include "tree/node.h"

// The bytes dem_encode_block gives for the block tree ("" for a block that
// holds only its camera).
// `written`: the output's protocol state, which the block may change (null:
// a new output's).
std::string encode_block(node* block, protocol_state* written = nullptr);

// The text tree_write gives for one tree at level 0.
std::string tree_text(const node* tree);

// What parsing a DEM text and encoding every block gives.
struct parsed_blocks {
    std::vector<std::string> blocks;  // dem_encode_block of every `block`, in order
    std::string err;
    int status = 0;
};
parsed_blocks parse_dem_blocks(const std::string& text);

// A loaded buffer holding one block: the length, the camera angles and the
// message bytes; its owner is `record`.
struct dem_record;
struct message_buffer;
void load_block(message_buffer& buffer, dem_record& record, const std::string& block_bytes);
// A whole block: length, three camera floats, messages.
std::string block_bytes(const std::string& messages, float a = 1.5f, float b = -90.25f, float c = 0.1f);
