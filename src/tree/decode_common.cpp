// The tree builders the Quake-family decoders share.
#include "tree/decode_common.h"

// The file offset is the block's start in the file plus the read position inside it: a block at
// 0x200 read up to position 0x1C gives the comment "0x0000021C".
node* offset_comment(const message_buffer& buffer) {
    const unsigned long offset = static_cast<unsigned long>(buffer.block_offset) + buffer.position;
    node* mark = node_new_hint(NODE_EMPTY, HINT_DIR_PART, nullptr, 0);
    return node_set_comment(mark, node_comment_printf("0x%08lX", offset));
}

node* byte_values(message_buffer& buffer, std::size_t count, int hint) {
    node_list values;
    for (std::size_t i = 0; i < count; ++i) {
        const int value = read_byte(buffer);
        // Checked after the read, so a read past the end adds no value and a short block gives
        // fewer than `count` values.
        if (buffer.overrun) break;
        node_list_push(values, node_new_hint(NODE_VALUE_BYTEHEX, hint, NODE_VALUE_BYTEHEX_dup(value), 0));
    }
    return node_list_release(values);
}

node* rest_of_block(message_buffer& buffer, int hint) {
    // A position already at or past the end asks for no bytes, which keeps the unsigned count from
    // wrapping.
    return byte_values(buffer, buffer.position < buffer.end ? buffer.end - buffer.position : 0, hint);
}

node* unknown_message(message_buffer& buffer, int id, int data_hint) {
    node* data = rest_of_block(buffer, HINT_MESSAGE);
    node_list children;
    node_list_push(children, node_statement1(KW_ID, NODE_VALUE_BYTEHEX, HINT_MESSAGE, NODE_VALUE_BYTEHEX_dup(id), 0));
    // With no bytes left, rest_of_block gives null and the message holds only its id.
    if (data != nullptr) node_list_push(children, message_node(KW_DATA, data_hint, data));
    node* message = message_node(KW_UNKNOWN, HINT_UNKNOWN_MESSAGE, node_list_release(children));
    return node_set_comment(message, node_comment_dup(SOMETHING_WRONG));
}

node* direction_field(int keyword, message_buffer& buffer) {
    float v[3];
    read_dir(buffer, v);
    node_list values;
    node_list_push(values, node_float_value(v[0], HINT_DIR));
    node_list_push(values, node_float_value(v[1], HINT_DIR_PART));
    node_list_push(values, node_float_value(v[2], HINT_DIR_PART));
    return message_node(keyword, HINT_NONE, node_list_release(values));
}
