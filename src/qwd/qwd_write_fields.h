// What the QWD writers share: the structure error, the check that a child
// is the field expected, the values of fields, and the buttons byte of a
// movement command.
#pragma once

#include <cstdint>

#include "common/runtime.h"
#include "tree/encode.h"
#include "tree/message_buffer.h"
#include "tree/node.h"

namespace qwd_fields {

// Ends the run: "QWD structure: internal error" with the detail.
[[noreturn]] void structure_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `child` when it is the field `keyword`; else the run ends with "expected
// <keyword>, found NULL in <message>" or "... found <id> in <message>".
node* checked(node* child, int keyword, const char* message);

// The first value of a field, as an integer (a real truncated toward zero)
// or as a real. A field without a value ends the run.
int int_value(const node* field);
float float_value(const node* field);
// The number of a value node.
int int_of(const node* value);

// Every value of the field, each by its hint.
inline void write_values(const node* field, message_buffer& buffer) { write_arguments(node_children(field), buffer); }

// The buttons byte the `fire`, `jump` and `flag` fields among `children`
// make: bit 0, bit 1 and bit v for each flag value v (0 to 7; another
// value ends the run with `flag_error`, which may take the value).
int buttons_of(node* children, const char* flag_error);
// True for the keywords buttons_of reads.
inline bool is_button(const node* child) {
    return child->type == KW_FIRE || child->type == KW_JUMP || child->type == KW_FLAG;
}

}  // namespace qwd_fields
