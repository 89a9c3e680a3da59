// A walk over the messages of one block, for the code that must survive a
// damaged block instead of ending the run (the in-place repair and the
// cutter's frame index).
#pragma once

#include <cstddef>

#include "tree/node.h"

// Decodes the messages of the block in `buffer` one by one from `first` and
// hands each to `visit(message, start)`, where `start` is the offset of the
// message's first byte and the buffer's position stands after it. The walk
// ends at the block's end, after a message that ran past it (not handed to
// `visit`: its tree is garbage), or when `visit` returns false. Gives
// false when the block is damaged (a message ran past its end).
template <class Record, class Visit>
bool walk_messages(message_buffer& buffer, std::size_t first, Record& record,
                   node* (*decode_message)(message_buffer&, Record&), Visit visit) {
    buffer.position = first;
    while (buffer.position < buffer.end) {
        const std::size_t start = buffer.position;
        node_ptr message(decode_message(buffer, record));
        if (buffer.overrun) break;
        if (!visit(message.get(), start)) break;
    }
    return !buffer.overrun;
}
