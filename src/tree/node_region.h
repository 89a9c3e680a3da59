// The workings of the block scope's region (see node_memory.h), for the
// files of src/tree that make, scan and release nodes: node.cpp and
// text_scan.cpp take from the region inline, node_free and the parser's
// statement scope ask whether memory lies in it, node_memory.cpp keeps it.
// A format or a conversion uses node_block_scope alone.
#pragma once

#include <cstddef>

#include "tree/node_memory.h"

// True when `slot` lies in the region of the open block scope: it is
// released with the scope.
bool node_memory_in_block(const void* slot);

// The part of the open block scope's region not yet handed out: both null
// while no scope is open, and always in sanitizer builds.
struct node_memory_room {
    unsigned char* fresh = nullptr;
    unsigned char* end = nullptr;
};
extern node_memory_room node_block_room;

// `size` bytes (a multiple of 8) from the open block scope's region without
// a call, or null when the part at hand is too small or no scope is open:
// then node_memory_take_node and the others take it.
inline void* node_memory_take_from_block(std::size_t size) {
    if (static_cast<std::size_t>(node_block_room.end - node_block_room.fresh) < size) return nullptr;
    void* taken = node_block_room.fresh;
    node_block_room.fresh += size;
    return taken;
}

// A cell slot holding `value` (an int32 or a float).
template <typename T>
T* node_memory_new_cell(T value, const char* name) {
    static_assert(sizeof(T) == 4);
    void* slot = node_memory_take_from_block(8);
    T* cell = static_cast<T*>(slot != nullptr ? slot : node_memory_take_cell(name));
    *cell = value;
    return cell;
}
