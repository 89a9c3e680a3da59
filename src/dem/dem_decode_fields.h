// Builders shared by the DEM message decoders: keyword nodes over one or
// three values, and the name comments of model and sound numbers.
#pragma once

#include "dem/dem.h"

// A keyword node over one value.
inline node* int_field(int keyword, int value, int hint) {
    return node_statement1(keyword, NODE_VALUE_INT, hint, NODE_VALUE_INT_dup(value), 0);
}
inline node* float_field(int keyword, float value, int hint) {
    return node_statement1(keyword, NODE_VALUE_FLOAT, hint, NODE_VALUE_FLOAT_dup(value), 0);
}
inline node* string_field(int keyword, const char* text) {
    return node_statement1(keyword, NODE_VALUE_STRING, HINT_STRING, NODE_VALUE_STRING_dup(text), 0);
}
// A keyword node over three float values of one hint (a vector).
inline node* vector_field(int keyword, const float v[3], int hint) {
    return node_statement3(keyword, NODE_VALUE_FLOAT, hint, NODE_VALUE_FLOAT_dup(v[0]), NODE_VALUE_FLOAT_dup(v[1]),
                           NODE_VALUE_FLOAT_dup(v[2]), 0);
}
// A keyword node without values (a flag such as `new` or `megahealth`).
inline node* flag_field(int keyword) { return node_new(keyword, nullptr, 0); }
// A message node over its children.
inline node* message_node(int keyword, int hint, node* children) { return node_new_hint(keyword, hint, children, 0); }

inline dem_record& owner_record(const message_buffer& buffer) { return *static_cast<dem_record*>(buffer.owner); }

// The name of model number n as a comment: for 1 <= n <= model_count when
// the name does not begin with "*" (the map's own brush models); else null.
char* model_name_comment(const dem_record& record, int n);
// The name of sound number n as a comment, for 1 <= n <= sound_count.
char* sound_name_comment(const dem_record& record, int n);

node* decode_clientdata(message_buffer& buffer);
node* decode_updateentity(message_buffer& buffer, int bits);
node* decode_serverinfo(message_buffer& buffer);
