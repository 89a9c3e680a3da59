// Shared pieces of the DM2 message writers: a walk over the children of a
// message in the decoder's order, and the numbers of their values, with an
// orderly end for a tree that lacks what its writer needs (a hand-built
// one; the decoder and the parser always give the fields).
#pragma once

#include <cstdint>

#include "common/runtime.h"
#include "dm2/dm2_write.h"
#include "tree/field_values.h"
#include "tree/message_buffer.h"
#include "tree/node.h"

namespace dm2_fields {

// The current child when it has the keyword: it is taken (the walk moves
// past it) and given back; else null and the walk stays.
inline node* take(node*& cursor, int keyword) {
    if (cursor == nullptr || cursor->type != keyword) return nullptr;
    node* field = cursor;
    cursor = cursor->next;
    return field;
}

// The first child of `message` with the keyword, or null.
inline node* find(node* message, int keyword) {
    for (node* child = node_children(message); child != nullptr; child = child->next)
        if (child->type == keyword) return child;
    return nullptr;
}

// The shared value accessors (tree/field_values.h) with the DM2 writers'
// error code: the value nodes of a field from its first, and the number of
// a value node as an integer.
inline node* values_of(node* field) { return field_values::first_value(field, ERR_DM2_INTERNAL); }
inline std::int32_t int_of(const node* value) { return field_values::int_of(value, ERR_DM2_INTERNAL); }

inline std::int32_t int_field(node* field) { return int_of(values_of(field)); }

// The message byte of the message's id (with the prefix rule).
inline void write_message_byte(node* message, message_buffer& buffer, statement_prefix prefix) {
    write_message_id(buffer, vocabulary_message_id(message->type), prefix);
}

}  // namespace dm2_fields
