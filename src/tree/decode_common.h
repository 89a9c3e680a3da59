// Tree builders that the Quake-family message decoders share: the offset
// comment before a message, runs of raw bytes, the `unknown` message that
// keeps the rest of a block, and the direction field.
#pragma once

#include <cstddef>

#include "tree/node.h"

// The comment node put before a message when offsets are asked for: no
// keyword, hint HINT_DIR_PART (so that every writer skips it), and the file
// offset of the byte at the buffer's position as "0x%08lX".
node* offset_comment(const message_buffer& buffer);

// Up to `count` bytes from the buffer's position as a list of BYTEHEX values
// of `hint` (null for none); stops at a read past the block's end.
node* byte_values(message_buffer& buffer, std::size_t count, int hint);
// Every byte from the position to the block's end, as byte_values.
node* rest_of_block(message_buffer& buffer, int hint);

// An id the vocabulary does not know: `unknown` (HINT_UNKNOWN_MESSAGE,
// comment "something is wrong") holding `id` and, when bytes remain, `data`
// (hint `data_hint`) with every remaining byte of the block, so that nothing
// after it is misread as messages.
node* unknown_message(message_buffer& buffer, int id, int data_hint);

// A direction byte read from the buffer as a keyword node over its three
// floats: HINT_DIR on the first (which writes the byte), HINT_DIR_PART on
// the other two.
node* direction_field(int keyword, message_buffer& buffer);

// The comment every decoder gives a message it cannot make sense of.
inline constexpr const char* SOMETHING_WRONG = "something is wrong";
