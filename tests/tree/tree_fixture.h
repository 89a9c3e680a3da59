// A small vocabulary and helpers shared by the tree tests.
#pragma once

#include <string>

#include "tree/node.h"

// A vocabulary in the shape of the format tables: the comment row first,
// structure keywords, messages with their ids and field keywords.
inline constexpr vocabulary_row test_vocabulary[] = {
    {"", NODE_EMPTY, 0},
    {"track", KW_TRACK, 0},
    {"block", KW_BLOCK, 0},
    {"camera", KW_CAMERA, 0},
    {"unknown", KW_UNKNOWN, 0},
    {"nop", KW_NOP, 1},
    {"updatestat", KW_UPDATESTAT, 3},
    {"time", KW_TIME, 7},
    {"print", KW_PRINT, 8},
    {"stufftext", KW_STUFFTEXT, 9},
    {"setangle", KW_SETANGLE, 10},
    {"serverinfo", KW_SERVERINFO, 11},
    {"spawnbinary", KW_SPAWNBINARY, 21},
    {"id", KW_ID, 0},
    {"data", KW_DATA, 0},
    {"index", KW_INDEX, 0},
    {"value", KW_VALUE, 0},
    {"models", KW_MODELS, 0},
    {"time", KW_TIME, 99},  // a later row with the same id never wins
    {nullptr, 0, 0},
};

// Selects the test vocabulary for the life of the object and restores the
// previous one afterwards.
struct vocabulary_scope {
    const vocabulary_row* previous = vocabulary_current();
    explicit vocabulary_scope(const vocabulary_row* table = test_vocabulary) { vocabulary_select(table); }
    ~vocabulary_scope() { vocabulary_select(previous); }
};

inline node* int_node(int v, int hint = HINT_BYTE) { return node_int_value(v, hint); }
inline node* float_node(float v, int hint = HINT_FLOAT) { return node_float_value(v, hint); }
inline node* string_node(const char* s, int hint = HINT_STRING) { return node_string_value(s, hint); }
inline node* byte_node(int v) { return node_new_hint(NODE_VALUE_BYTEHEX, HINT_MESSAGE, NODE_VALUE_BYTEHEX_dup(v), 0); }
inline node* time_node(float v) { return node_new_hint(NODE_VALUE_TIME, HINT_MESSAGE, NODE_VALUE_TIME_dup(v), 0); }

// A statement of `type` over the list `children`.
inline node* statement(int type, node* children = nullptr, int hint = HINT_MESSAGE) {
    return node_new_hint(type, hint, children, 0);
}

// Links the nodes into one list and returns its head.
template <typename... Nodes>
node* list_of(node* first, Nodes*... rest) {
    node* nodes[] = {first, rest...};
    for (std::size_t i = 0; i + 1 < sizeof...(rest) + 1; ++i) nodes[i]->next = nodes[i + 1];
    return first;
}
