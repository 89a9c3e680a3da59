// Building, joining, taking apart and releasing node trees.
#include "tree/node.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/runtime.h"
#include "tree/node_region.h"

namespace {

// The value kinds whose cell is a four-byte number slot of node_memory.
bool has_number_cell(const node* n) { return n->type >= NODE_VALUE_INT && n->type <= NODE_VALUE_TIME; }

node* last_of(node* list) {
    while (list->next != nullptr) list = list->next;
    return list;
}

}  // namespace

node* node_alloc() {
    // The inline take succeeds only while a block scope is open and the current region chunk has
    // room; otherwise node_memory_take_node decides, moving to another region chunk or using the
    // pooled slots.
    void* slot = node_memory_take_from_block(sizeof(node));
    return static_cast<node*>(slot != nullptr ? slot : node_memory_take_node());
}

// node_alloc hands back uninitialised memory (a reused slot still holds a free-list link), so
// every field is set here.
node* node_new(int type, void* down, int line) {
    node* n = node_alloc();
    n->next = nullptr;
    n->comment = nullptr;
    n->type = type;
    n->hint = 0;
    n->down = down;
    n->line = line;
    return n;
}

node* node_new_hint(int type, int hint, void* down, int line) {
    node* n = node_new(type, down, line);
    if (hint != 0) n->hint = hint;
    return n;
}

// Only the value node gets `hint`; the statement keeps the 0 that node_new gives it.
node* node_statement1(int type, int kind, int hint, void* cell, int line) {
    node* value = node_new(kind, cell, line);
    value->hint = hint;
    return node_new(type, value, line);
}

node* node_statement3(int type, int kind, int hint, void* cell1, void* cell2, void* cell3, int line) {
    node* first = node_new(kind, cell1, line);
    node* second = node_new(kind, cell2, line);
    node* third = node_new(kind, cell3, line);
    first->hint = second->hint = third->hint = hint;
    // The three values become the statement's children in argument order.
    first->next = second;
    second->next = third;
    return node_new(type, first, line);
}

// The cell takes 8 bytes of the open region when it can, so the region stays aligned for the nodes
// that follow, else a pooled cell slot.
std::int32_t* NODE_VALUE_INT_dup(int value) { return node_memory_new_cell<std::int32_t>(value, "NODE_VALUE_INT_dup"); }

std::int32_t* NODE_VALUE_BYTEHEX_dup(int value) {
    return node_memory_new_cell<std::int32_t>(value, "NODE_VALUE_BYTEHEX_dup");
}

float* NODE_VALUE_FLOAT_dup(float value) { return node_memory_new_cell<float>(value, "NODE_VALUE_FLOAT_dup"); }

float* NODE_VALUE_TIME_dup(float value) { return node_memory_new_cell<float>(value, "NODE_VALUE_TIME_dup"); }

char* NODE_VALUE_STRING_dup(const char* text) {
    // A null text gives a null cell; node_free later hands that null to node_memory_give_text,
    // which does nothing with it.
    if (text == nullptr) return nullptr;
    // The size counts the terminating zero, which memcpy copies too.
    const std::size_t size = std::strlen(text) + 1;
    return static_cast<char*>(std::memcpy(node_memory_take_text(size, "NODE_VALUE_STRING_dup"), text, size));
}

node* node_set_down(node* n, node* list) {
    n->down = list;
    return n;
}

node* node_append(node* list, node* other) {
    last_of(list)->next = other;
    return list;
}

node* node_add(node* list, node* other) { return list == nullptr ? other : node_append(list, other); }

node* node_set_comment(node* n, char* text) {
    // A null text leaves any existing comment in place, so callers may pass an optional comment
    // unchecked.
    if (text == nullptr) return n;
    node_memory_give_text(n->comment);
    n->comment = text;
    return n;
}

char* node_comment_dup(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    return static_cast<char*>(std::memcpy(node_memory_take_text(size, "comment"), text, size));
}

char* node_comment_printf(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the full length the text needs, even when `small` truncates it, and that
    // length sizes the allocation.
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // A formatting error yields an empty comment rather than a negative size.
    if (length < 0) length = 0;
    char* text = node_memory_take_text(static_cast<std::size_t>(length) + 1, "comment");
    if (static_cast<std::size_t>(length) < sizeof small) {
        std::memcpy(text, small, static_cast<std::size_t>(length) + 1);
    } else {
        // The first vsnprintf used up `args`, so a second va_start is needed. Example: a
        // 300-character text gets 301 bytes and is formatted straight into them.
        va_start(args, format);
        std::vsnprintf(text, static_cast<std::size_t>(length) + 1, format, args);
        va_end(args);
    }
    return text;
}

node* node_set_hint(node* n, int hint) {
    n->hint = hint;
    return n;
}

node* node_set_hint_all(node* list, int hint) {
    for (node* n = list; n != nullptr; n = n->next) n->hint = hint;
    return list;
}

node* node_set_type_all(node* list, int type) {
    for (node* n = list; n != nullptr; n = n->next) n->type = type;
    return list;
}

node* node_unlink(node* list, node* n) {
    // Removing the first node makes its successor the new head; a null `n` matches no node and
    // reaches the fatal error.
    if (list == n && n != nullptr) {
        node* rest = n->next;
        n->next = nullptr;
        return rest;
    }
    for (node* before = list; before != nullptr; before = before->next) {
        if (before->next == n && n != nullptr) {
            before->next = n->next;
            n->next = nullptr;
            return list;
        }
    }
    fatal_error(ERR_DEM_INTERNAL, "node_unlink");
}

void node_free(node* list) {
    // A tree of the open block scope goes with the scope, all at once.
    if (list == nullptr || node_memory_in_block(list)) return;
    while (list != nullptr) {
        // The successor is read first because releasing the slot may overwrite `next` with the
        // free-list link.
        node* next = list->next;
        if (list->comment != nullptr) node_memory_give_text(list->comment);  // most nodes have none
        // INT to TIME hold four-byte cells, STRING holds text, and a statement's `down` is its
        // child list, released by recursion (siblings loop).
        if (has_number_cell(list))
            node_memory_give_cell(list->down);
        else if (node_is_value(list))
            node_memory_give_text(list->down);
        else
            node_free(node_children(list));
        node_memory_give_node(list);
        list = next;
    }
}

int node_count(const node* list) {
    int count = 0;
    for (; list != nullptr; list = list->next) ++count;
    return count;
}

void node_list_push(node_list& list, node* n) {
    if (n == nullptr) return;
    if (list.head == nullptr)
        list.head = n;
    else
        list.tail->next = n;
    // The tail is the end of n's chain, so pushing an already linked a→b leaves the tail at b.
    list.tail = last_of(n);
}

node* node_list_release(node_list& list) {
    node* head = list.head;
    // Clearing both fields makes the destructor release nothing the caller now owns.
    list.head = list.tail = nullptr;
    return head;
}

node* node_bits_to_list(std::uint32_t mask) {
    node_list bits;
    // Example: mask 0b1010 gives values 1 then 3.
    for (int bit = 0; bit < 32; ++bit)
        if ((mask >> bit) & 1u) node_list_push(bits, node_new(NODE_VALUE_INT, NODE_VALUE_INT_dup(bit), 0));
    return node_list_release(bits);
}

std::uint32_t node_list_to_bits(const node* list) {
    std::uint32_t mask = 0;
    for (; list != nullptr; list = list->next)
        if (list->down != nullptr) mask |= 1u << (static_cast<std::uint32_t>(node_int(list)) & 31u);
    return mask;
}
