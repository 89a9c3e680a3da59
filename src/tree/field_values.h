// The values of a message's fields as the block writers of every format
// take them. A tree that lacks what its writer needs (a hand-built one; the
// decoder and the parser always give the fields) ends the run with the
// format's internal-error code `error` and a detail naming the problem.
#pragma once

#include <cstdint>

#include "common/runtime.h"
#include "tree/node.h"

namespace field_values {

// The keyword of a node for messages; "(null)" when the vocabulary has none.
inline const char* keyword_name(int id) {
    const char* keyword = vocabulary_keyword(id);
    return keyword != nullptr ? keyword : "(null)";
}

// The first value of a field: a value node with its cell.
inline node* first_value(const node* field, int error) {
    node* value = node_children(field);
    if (value == nullptr || !node_is_value(value) || value->down == nullptr)
        fatal_error(error, "%s without value", keyword_name(field->type));
    return value;
}

// The number a value node holds, as an integer (reals truncated toward zero
// as the writers scale them).
inline std::int32_t int_of(const node* value, int error) {
    switch (value->type) {
    case NODE_VALUE_INT:
    case NODE_VALUE_BYTEHEX: return node_int(value);
    case NODE_VALUE_FLOAT:
    case NODE_VALUE_TIME: return static_cast<std::int32_t>(truncate_scaled(node_float(value)));
    default: fatal_error(error, "wrong argument type at pos=%d, type=%d", value->line, value->type);
    }
}

// The number a value node holds, as a real.
inline float float_of(const node* value, int error) {
    switch (value->type) {
    case NODE_VALUE_FLOAT:
    case NODE_VALUE_TIME: return node_float(value);
    case NODE_VALUE_INT:
    case NODE_VALUE_BYTEHEX: return static_cast<float>(node_int(value));
    default: fatal_error(error, "wrong argument type at pos=%d, type=%d", value->line, value->type);
    }
}

}  // namespace field_values
