// Shared pieces of the DEM message writers: finding the fields of a
// message node and taking their values, with an orderly end for a tree that
// lacks what its writer needs (a hand-built one; the decoder and the parser
// always give the fields).
#pragma once

#include <array>

#include "common/runtime.h"
#include "tree/field_values.h"
#include "tree/keywords.h"
#include "tree/node.h"

namespace dem_fields {

using field_values::keyword_name;

// The first child of `message` with the keyword, or null.
inline node* find(node* message, int keyword) {
    for (node* child = node_children(message); child != nullptr; child = child->next)
        if (child->type == keyword) return child;
    return nullptr;
}

// The first child per keyword of the message indexed last, for the writers
// of messages with many optional fields (updateentity, clientdata): one walk
// over the children instead of one per field looked up. A stamp tells this
// message's entries from older ones, so nothing is cleared per message.
struct field_index {
    unsigned stamp = 0;
    std::array<unsigned, KEYWORD_COUNT> stamps{};
    std::array<node*, KEYWORD_COUNT> first{};
};
inline field_index indexed_fields;

inline void index_fields(node* message) {
    field_index& index = indexed_fields;
    if (++index.stamp == 0) {  // the stamps wrapped: forget all old entries
        index.stamps.fill(0);
        index.stamp = 1;
    }
    for (node* child = node_children(message); child != nullptr; child = child->next) {
        if (child->type < KEYWORD_FIRST_ID || child->type > KEYWORD_LAST_ID) continue;
        const auto k = static_cast<std::size_t>(child->type - KEYWORD_FIRST_ID);
        if (index.stamps[k] == index.stamp) continue;
        index.stamps[k] = index.stamp;
        index.first[k] = child;
    }
}

// The first child with the keyword of the message indexed last, or null.
inline node* indexed(int keyword) {
    const field_index& index = indexed_fields;
    const auto k = static_cast<std::size_t>(keyword - KEYWORD_FIRST_ID);
    return index.stamps[k] == index.stamp ? index.first[k] : nullptr;
}

// `field` itself; a missing field ends the run.
inline node* require(node* field, const node* message, const char* what) {
    if (field == nullptr) fatal_error(ERR_DEM_INTERNAL, "%s without %s", keyword_name(message->type), what);
    return field;
}

// The shared value accessors (tree/field_values.h) with the DEM writers'
// error code.
inline node* first_value(node* field) { return field_values::first_value(field, ERR_DEM_INTERNAL); }
inline int int_of(const node* value) { return field_values::int_of(value, ERR_DEM_INTERNAL); }
inline float float_of(const node* value) { return field_values::float_of(value, ERR_DEM_INTERNAL); }

inline int int_field(node* field) { return int_of(first_value(field)); }
inline float float_field(node* field) { return float_of(first_value(field)); }

// The three values of a vector field (origin, angles).
inline void vector_values(node* field, node* out[3]) {
    node* value = first_value(field);
    for (int i = 0; i < 3; ++i) {
        if (value == nullptr || !node_is_value(value) || value->down == nullptr)
            fatal_error(ERR_DEM_INTERNAL, "%s without three values", keyword_name(field->type));
        out[i] = value;
        value = value->next;
    }
}

// A real written as a signed char: truncated toward zero, its low 8 bits.
inline int char_of(float value) { return static_cast<int>(truncate_scaled(value) & 0xFF); }

}  // namespace dem_fields
