// The message tree: the in-memory form shared by the DEM, QWD and DM2
// conversions. A decoded block or a parsed statement becomes a tree of
// `node` records; the block writers and the text writer consume it.
//
// This header holds what a node is, how one is built, joined and released,
// and the vocabularies; it gives the keyword ids, the hints and the message
// buffer with its field codecs as well. The encoder (encode.h), the tree
// text writer (tree_write.h) and the scanner (text_scan.h) are included by
// the files that use them.
//
// Ownership: a node owns its comment and its `down` (the value cell of a
// value node, the child list of a statement node). Whoever holds the first
// node of a list owns the whole list; node_free releases a list. Take a node
// out with node_unlink before releasing it alone. Nodes, the cells of
// numbers and the texts of strings and comments come from node_memory.h
// (use node_alloc, the _dup functions and the comment functions); a block
// scope there releases a whole tree at once.
//
// What one conversion carries (its protocol, filter, writer and text
// output) is its own record, conversion.h. Program-wide are the vocabulary
// (vocabulary_select, here), which every conversion selects at its start,
// and the text input of the scanner with its line counter
// (text_input_select, text_scan.h).
//
// Bounds of binary data live in the message buffer: decoders read with the
// codecs and never compare positions; a read past the block sets the
// buffer's overrun flag, which the container turns into its "bad ... file"
// error (message_buffer.h explains it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tree/conversion.h"
#include "tree/hints.h"
#include "tree/keywords.h"
#include "tree/message_buffer.h"

// Value kinds: a type with NODE_VALUE_FLAG set is a value node.
constexpr int NODE_VALUE_FLAG = 0x2000;
constexpr int NODE_VALUE_INT = 0x2001;      // cell: std::int32_t
constexpr int NODE_VALUE_BYTEHEX = 0x2002;  // cell: std::int32_t, low 8 bits count
constexpr int NODE_VALUE_FLOAT = 0x2003;    // cell: float
constexpr int NODE_VALUE_TIME = 0x2004;     // cell: float, seconds
constexpr int NODE_VALUE_STRING = 0x2005;   // cell: zero-terminated text
// A comment node: a statement without keyword text and without children.
constexpr int NODE_EMPTY = 0x4001;

struct node {
    node* next;            // next sibling; null ends the list
    char* comment;         // owned; written after " // " as text, never encoded
    std::int32_t type;     // keyword id, value kind or NODE_EMPTY
    std::int32_t hint;     // value: encoding (value_hint); statement: writer selector
    void* down;            // statement: first child (node*); value: the owned cell
    std::int32_t line;     // text line the node was read from; 0 from binary
};

inline bool node_is_value(const node* n) { return (n->type & NODE_VALUE_FLAG) != 0; }
// The children of a statement node (null for none).
inline node* node_children(const node* n) { return static_cast<node*>(n->down); }
// The value of a value node; the cell must be present and of the matching kind.
inline std::int32_t node_int(const node* n) { return *static_cast<const std::int32_t*>(n->down); }
inline float node_float(const node* n) { return *static_cast<const float*>(n->down); }
inline const char* node_string(const node* n) { return static_cast<const char*>(n->down); }

// --- Building ---------------------------------------------------------------

// A new, uninitialised node. Out of memory: fatal, detail "node".
node* node_alloc();
// A node with next, comment null and hint 0.
node* node_new(int type, void* down, int line);
// node_new, then the hint when it is not 0.
node* node_new_hint(int type, int hint, void* down, int line);
// A statement node of `type` (hint 0) over one value node of `kind` and `hint`.
node* node_statement1(int type, int kind, int hint, void* cell, int line);
// A statement node of `type` (hint 0) over three value nodes of one kind and hint.
node* node_statement3(int type, int kind, int hint, void* cell1, void* cell2, void* cell3, int line);

// Value cells: fresh allocations from node_memory, one per node. Out of
// memory: fatal with ENOMEM and the operation's name as detail.
std::int32_t* NODE_VALUE_INT_dup(int value);
std::int32_t* NODE_VALUE_BYTEHEX_dup(int value);
float* NODE_VALUE_FLOAT_dup(float value);
float* NODE_VALUE_TIME_dup(float value);
char* NODE_VALUE_STRING_dup(const char* text);  // null for null

// Convenience for decoders: a value node (hint as given, line 0).
inline node* node_int_value(int value, int hint) {
    return node_new_hint(NODE_VALUE_INT, hint, NODE_VALUE_INT_dup(value), 0);
}
inline node* node_float_value(float value, int hint) {
    return node_new_hint(NODE_VALUE_FLOAT, hint, NODE_VALUE_FLOAT_dup(value), 0);
}
inline node* node_string_value(const char* text, int hint) {
    return node_new_hint(NODE_VALUE_STRING, hint, NODE_VALUE_STRING_dup(text), 0);
}

// Builders for decoders: keyword (statement) nodes over their values, line 0.
// A keyword node over one value:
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

// --- Joining and changing ----------------------------------------------------

node* node_set_down(node* n, node* list);
// Walks to the last node of the non-empty `list` and links `other` (a node or
// a list) after it. Linear in the length of `list`: builders that grow long
// lists use node_list below.
node* node_append(node* list, node* other);
// `other` when `list` is null, else node_append.
node* node_add(node* list, node* other);
// Null text: no change. Otherwise the old comment is released and the node
// takes ownership of `text` (from node_comment_dup or node_comment_printf,
// or a malloc'd string).
node* node_set_comment(node* n, char* text);
node* node_set_hint(node* n, int hint);
node* node_set_hint_all(node* list, int hint);
node* node_set_type_all(node* list, int type);
// A copy of `text` / a printf-formatted text, for node_set_comment.
// Out of memory: fatal with ENOMEM and detail "comment".
char* node_comment_dup(const char* text);
char* node_comment_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- Taking apart and releasing ----------------------------------------------

// Takes `n` out of `list` and returns the possibly new first node. A node not
// in the list: fatal, code 20024, detail "node_unlink".
node* node_unlink(node* list, node* n);
// Releases every node of the list with its comment and its `down`.
void node_free(node* list);
int node_count(const node* list);

// Owner of a whole list, for code that must release a tree when unwinding.
struct node_list_deleter {
    void operator()(node* list) const { node_free(list); }
};
using node_ptr = std::unique_ptr<node, node_list_deleter>;

// A list being built: appending is constant time, however long the list
// grows. Owns its nodes until node_list_release hands them over.
struct node_list {
    node* head = nullptr;
    node* tail = nullptr;

    node_list() = default;
    node_list(const node_list&) = delete;
    node_list& operator=(const node_list&) = delete;
    ~node_list() { node_free(head); }
};
// Appends `n` (and any nodes already linked after it); null does nothing.
void node_list_push(node_list& list, node* n);
// The first node; the list is left empty and the caller owns the nodes.
node* node_list_release(node_list& list);

// --- Bit sets ----------------------------------------------------------------

// One NODE_VALUE_INT node (hint 0) per set bit, holding the bit number, in
// ascending order; null for 0.
node* node_bits_to_list(std::uint32_t mask);
// OR of 1 << (value & 31) over a list of integer value nodes.
std::uint32_t node_list_to_bits(const node* list);

// --- Vocabularies ------------------------------------------------------------

// One row of a format's keyword table. A row with a null keyword ends the
// table; every table has a row {"", NODE_EMPTY, 0}.
struct vocabulary_row {
    const char* keyword;
    int id;          // keyword id (node type)
    int message_id;  // first byte of the message in binary; 0 for no message
};

// Makes the table (its first row) current; lookups answer from it until the
// next select. Lookups are constant time: the select indexes the table.
void vocabulary_select(const vocabulary_row* table);
const vocabulary_row* vocabulary_current();
// The keyword of the first row with the id, or null (value kinds are in no
// vocabulary; NODE_EMPTY gives "").
const char* vocabulary_keyword(int id);
// The message id of the first row with the id, or 0.
int vocabulary_message_id(int id);
