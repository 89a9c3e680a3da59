// The block round trips the Quake-family fuzz targets share: a decoded
// block written by the format's block writer, directly and through its text.
#pragma once

#include <memory>
#include <string>

#include "tree/conversion.h"
#include "tree/message_buffer.h"
#include "tree/node.h"
#include "tree/text_parse.h"
#include "common/runtime.h"
#include "tree/text_scan.h"
#include "tree/tree_write.h"
#include "support/fuzz_support.h"

// The bytes a message buffer holds.
inline std::string fuzz_buffer_bytes(const message_buffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data), buffer.size);
}

// The block of `tree` as the format's writer `EncodeBlock` makes it for an
// output that stands at `protocol`.
template <auto EncodeBlock>
std::string fuzz_encode_block(node* tree, const protocol_state& protocol) {
    static const auto buffer = std::make_unique_for_overwrite<message_buffer>();
    protocol_state written = protocol;
    EncodeBlock(tree, *buffer, written);
    return fuzz_buffer_bytes(*buffer);
}

// The tree as text, parsed back by `run` (its grammar and protocol
// functions set, its read and written states where the block starts) and
// written by `EncodeBlock`: the bytes the text gives.
template <auto EncodeBlock>
std::string fuzz_encode_through_text(const node* tree, conversion run) {
    static std::string* parsed_bytes = nullptr;
    const std::string& path = fuzz_second_output_file();
    {
        text_file text;
        text_file_open(text, path.c_str(), "wb");
        tree_write(&text, tree, 0);
        text_file_close(text);
    }
    std::string bytes;
    parsed_bytes = &bytes;
    run.write = [](node* parsed, conversion& state) {
        static const auto buffer = std::make_unique_for_overwrite<message_buffer>();
        EncodeBlock(parsed, *buffer, state.written);
        *parsed_bytes += fuzz_buffer_bytes(*buffer);
    };
    text_file text;
    text_file_open(text, path.c_str(), "rb");
    text_input_select(text.handle, path.c_str());
    text_parse(run);
    text_file_close(text);
    parsed_bytes = nullptr;
    return bytes;
}
