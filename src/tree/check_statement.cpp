// The sub-statement check of message blocks: the text may give a message's
// fields in any order; the encoders want them in one. The template says
// which fields a message has, in which order, and which may be left out.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>

#include "common/runtime.h"
#include "tree/keywords.h"
#include "tree/node.h"
#include "tree/text_parse.h"

namespace {

// A zeroed array of `count` items for one check: on the stack for the
// statement sizes that occur, on the heap only for longer ones, so that a
// statement costs no heap traffic here.
template <typename T>
struct work_array {
    static constexpr std::size_t LOCAL = 64;
    T local[LOCAL];
    std::unique_ptr<T[]> heap;
    T* items = local;

    work_array(std::size_t count, const char* name) {
        if (count > LOCAL) {
            heap.reset(new (std::nothrow) T[count]());
            if (!heap) fatal_error(ENOMEM, "%s", name);
            items = heap.get();
        } else {
            std::fill_n(local, count, T{});
        }
    }
    work_array(const work_array&) = delete;
    work_array& operator=(const work_array&) = delete;
    T& operator[](std::size_t i) { return items[i]; }
};

// The chains of check_statement; a stamp tells the current call's chains
// from older ones.
struct keyword_chains {
    unsigned stamp = 0;
    std::array<unsigned, KEYWORD_COUNT> stamps{};
    std::array<int, KEYWORD_COUNT> heads{};
};

// A statement without keyword (the QWD header's temporary node) shows as
// "(null)", as printf shows a null text.
const char* keyword_or_null(int id) {
    const char* keyword = vocabulary_keyword(id);
    return keyword != nullptr ? keyword : "(null)";
}

// True when the children already stand in the template's order with every
// required field present: then the check changes nothing. A text written by
// this system always has that order, so one walk settles nearly every
// statement (no template names a keyword twice, so a child's entry is the
// one it meets).
bool in_template_order(const node* statement, std::span<const template_entry> entries) {
    const node* child = node_children(statement);
    for (const template_entry& entry : entries) {
        if (child != nullptr && child->type == entry.keyword)
            child = child->next;
        else if (entry.required)
            return false;
    }
    return child == nullptr;
}

}  // namespace

void check_statement(node* statement, std::span<const template_entry> entries) {
    if (in_template_order(statement, entries)) return;
    const int entry_count = static_cast<int>(entries.size());
    const int child_count = node_count(node_children(statement));
    if (child_count > entry_count) syntax_error(statement->line, "too many commands");

    work_array<node*> children(static_cast<std::size_t>(child_count), "cl");
    work_array<node*> order(static_cast<std::size_t>(entry_count), "order");
    work_array<int> next_same(static_cast<std::size_t>(child_count), "used");

    int index = 0;
    for (node* child = node_children(statement); child != nullptr; child = child->next)
        children[static_cast<std::size_t>(index++)] = child;

    // Per keyword, the chain of the children not yet taken that have it, in
    // text order; an entry takes the first child of its chain. Chains whose
    // stamp is not this call's are empty, so nothing is cleared per call.
    static keyword_chains chains;
    if (++chains.stamp == 0) {  // the stamps wrapped: forget all old chains
        chains.stamps.fill(0);
        chains.stamp = 1;
    }
    const unsigned stamp = chains.stamp;
    for (int i = child_count - 1; i >= 0; --i) {
        const int keyword = children[static_cast<std::size_t>(i)]->type;
        if (keyword < KEYWORD_FIRST_ID || keyword > KEYWORD_LAST_ID) continue;  // taken by no entry
        const std::size_t k = static_cast<std::size_t>(keyword - KEYWORD_FIRST_ID);
        next_same[static_cast<std::size_t>(i)] = chains.stamps[k] == stamp ? chains.heads[k] : -1;
        chains.heads[k] = i;
        chains.stamps[k] = stamp;
    }

    int taken = 0;
    for (const template_entry& entry : entries) {
        int found = -1;
        if (entry.keyword >= KEYWORD_FIRST_ID && entry.keyword <= KEYWORD_LAST_ID) {
            const std::size_t k = static_cast<std::size_t>(entry.keyword - KEYWORD_FIRST_ID);
            if (chains.stamps[k] == stamp && chains.heads[k] >= 0) {
                found = chains.heads[k];
                chains.heads[k] = next_same[static_cast<std::size_t>(found)];
            }
        }
        if (found >= 0) {
            order[static_cast<std::size_t>(taken++)] = children[static_cast<std::size_t>(found)];
        } else if (entry.required) {
            char text[200];
            std::snprintf(text, sizeof text, "In message %s %s command missing", keyword_or_null(statement->type),
                          keyword_or_null(entry.keyword));
            syntax_error(statement->line, text);
        }
    }

    if (taken != child_count) {
        char text[200];
        std::snprintf(text, sizeof text, "In message %s are additional commands", keyword_or_null(statement->type));
        syntax_error(statement->line, text);
    }

    for (int i = 0; i < taken; ++i)
        order[static_cast<std::size_t>(i)]->next = i + 1 < taken ? order[static_cast<std::size_t>(i + 1)] : nullptr;
    node_set_down(statement, taken > 0 ? order[0] : nullptr);
}

node* check_fields(node* fields, std::span<const template_entry> entries, int holder_type) {
    node_ptr holder(node_new(holder_type, fields, 0));
    check_statement(holder.get(), entries);
    node* checked = node_children(holder.get());
    node_set_down(holder.get(), nullptr);
    return checked;
}
