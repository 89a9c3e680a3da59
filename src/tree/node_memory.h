// Memory for nodes, for the four-byte cells of number values and for the
// texts of string values and comments.
//
// A run builds and releases a tree per block, tens of nodes and cells each;
// taking them from the general heap one by one cost more than decoding. Here
// released slots go on a free list per size and are handed out again, so
// after the first blocks no tree needs the heap at all. Slots come from 64
// KiB chunks that stay for the rest of the process: the memory held is that
// of the largest set of trees alive at once, whatever the file's length.
//
// A binary conversion goes further: each block's tree is made inside a
// node_block_scope, and everything taken while the scope is open (nodes,
// cells, texts) comes one after another from a region that closing the
// scope frees at once. Releasing such memory one piece at a time does
// nothing (node_free returns at once for a list whose first node is in the
// region), and the next block reuses the region from its start, so the
// nodes of a block lie in the order they were made, which is the order the
// writers read them. A tree made in the scope must not outlive it, and must
// hold no node or text taken before it opened (that one would be left
// unreleased).
//
// In sanitizer builds every slot and text is a plain heap allocation and the
// scope changes nothing, so that a use after release or a leak is still
// reported at the place it happens.
#pragma once

#include <cstddef>

// A slot of sizeof(node) bytes. Out of memory: fatal, detail "node".
void* node_memory_take_node();
// A slot of four bytes, aligned for an int32 or a float. Out of memory:
// fatal with `name` as detail.
void* node_memory_take_cell(const char* name);
// Room for `size` bytes of text (a string value or a comment). Out of
// memory: fatal with ENOMEM and `name` as detail.
char* node_memory_take_text(std::size_t size, const char* name);
// Give back a slot or a text taken above; null does nothing. A text made
// elsewhere with malloc (strdup) may be given back here too.
void node_memory_give_node(void* slot);
void node_memory_give_cell(void* slot);
void node_memory_give_text(void* text);
// True when `slot` lies in the region of the open block scope: it is
// released with the scope.
bool node_memory_in_block(const void* slot);

// The memory of one block's tree (see above). Scopes do not nest: an inner
// one changes nothing.
struct node_block_scope {
    node_block_scope();
    ~node_block_scope();
    node_block_scope(const node_block_scope&) = delete;
    node_block_scope& operator=(const node_block_scope&) = delete;
};

// The part of the open block scope's region not yet handed out: both null
// while no scope is open, and always in sanitizer builds.
struct node_memory_room {
    unsigned char* fresh = nullptr;
    unsigned char* end = nullptr;
};
extern node_memory_room node_block_room;

// `size` bytes (a multiple of 8) from the open block scope's region without
// a call, or null when the part at hand is too small or no scope is open:
// then the functions above take it.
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
