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
// The region's own workings (its room, the inline taking from it, the test
// for memory in it) are in node_region.h, for the files of src/tree that
// make and release nodes; nothing else needs them.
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
// The memory of one block's tree (see above). Scopes do not nest: an inner
// one changes nothing.
struct node_block_scope {
    node_block_scope();
    ~node_block_scope();
    node_block_scope(const node_block_scope&) = delete;
    node_block_scope& operator=(const node_block_scope&) = delete;
};
