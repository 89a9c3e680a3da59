// Memory for nodes and for the four-byte cells of number values.
//
// A run builds and releases a tree per block, tens of nodes and cells each;
// taking them from the general heap one by one cost more than decoding. Here
// released slots go on a free list per size and are handed out again, so
// after the first blocks no tree needs the heap at all. Slots come from 64
// KiB chunks that stay for the rest of the process: the memory held is that
// of the largest set of trees alive at once, whatever the file's length.
//
// In sanitizer builds every slot is a plain heap allocation, so that a use
// after release or a leak is still reported at the place it happens.
#pragma once

// A slot of sizeof(node) bytes. Out of memory: fatal, detail "node".
void* node_memory_take_node();
// A slot of four bytes, aligned for an int32 or a float. Out of memory:
// fatal with `name` as detail.
void* node_memory_take_cell(const char* name);
// Give back a slot taken above; null does nothing.
void node_memory_give_node(void* slot);
void node_memory_give_cell(void* slot);

// A cell slot holding `value` (an int32 or a float).
template <typename T>
T* node_memory_new_cell(T value, const char* name) {
    static_assert(sizeof(T) == 4);
    T* cell = static_cast<T*>(node_memory_take_cell(name));
    *cell = value;
    return cell;
}
