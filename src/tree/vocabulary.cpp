// The current vocabulary and its constant-time lookups.
//
// The tree writer and the message encoders ask for a keyword on every node,
// so vocabulary_select indexes the table once: the rows of the keyword ids
// and of NODE_EMPTY go into a direct table, beside the keyword lengths and
// blank-padded copies of the keywords for the writer; any other id (no
// table uses one) falls back to a walk over the rows.
#include <array>
#include <cstring>

#include "tree/keyword_spans.h"
#include "tree/node.h"

namespace {

struct vocabulary_index {
    const vocabulary_row* table = nullptr;
    std::array<const vocabulary_row*, KEYWORD_COUNT> by_keyword{};
    std::array<keyword_span, KEYWORD_COUNT> keyword_spans{};  // {null, 0} where by_keyword is null
    // The keywords shorter than KEYWORD_PADDED_SIZE, each at the start of a
    // slot of that size full of blanks; their spans point here.
    std::array<char, KEYWORD_COUNT * KEYWORD_PADDED_SIZE> padded{};
    const vocabulary_row* empty = nullptr;
};

vocabulary_index current;

const vocabulary_row* find_row(int id) {
    if (id >= KEYWORD_FIRST_ID && id <= KEYWORD_LAST_ID) return current.by_keyword[id - KEYWORD_FIRST_ID];
    if (id == NODE_EMPTY) return current.empty;
    if (current.table == nullptr || (id & NODE_VALUE_FLAG) != 0) return nullptr;
    for (const vocabulary_row* row = current.table; row->keyword != nullptr; ++row)
        if (row->id == id) return row;
    return nullptr;
}

}  // namespace

void vocabulary_select(const vocabulary_row* table) {
    current = vocabulary_index{};
    current.table = table;
    if (table == nullptr) return;
    for (const vocabulary_row* row = table; row->keyword != nullptr; ++row) {
        const vocabulary_row** slot = nullptr;
        if (row->id >= KEYWORD_FIRST_ID && row->id <= KEYWORD_LAST_ID)
            slot = &current.by_keyword[row->id - KEYWORD_FIRST_ID];
        else if (row->id == NODE_EMPTY)
            slot = &current.empty;
        if (slot != nullptr && *slot == nullptr) *slot = row;  // the first row with an id wins
    }
    current.padded.fill(' ');
    for (int i = 0; i < KEYWORD_COUNT; ++i) {
        const vocabulary_row* row = current.by_keyword[i];
        if (row == nullptr) continue;
        const std::size_t length = std::strlen(row->keyword);
        char* slot = current.padded.data() + i * KEYWORD_PADDED_SIZE;
        if (length < KEYWORD_PADDED_SIZE) {
            std::memcpy(slot, row->keyword, length);
            current.keyword_spans[i] = {slot, length};
        } else {
            current.keyword_spans[i] = {row->keyword, length};
        }
    }
}

const vocabulary_row* vocabulary_current() { return current.table; }

const char* vocabulary_keyword(int id) {
    const vocabulary_row* row = find_row(id);
    return row != nullptr ? row->keyword : nullptr;
}

int vocabulary_message_id(int id) {
    const vocabulary_row* row = find_row(id);
    return row != nullptr ? row->message_id : 0;
}

keyword_span vocabulary_keyword_span(int id) {
    if (id >= KEYWORD_FIRST_ID && id <= KEYWORD_LAST_ID) return current.keyword_spans[id - KEYWORD_FIRST_ID];
    const char* keyword = vocabulary_keyword(id);
    return {keyword, keyword != nullptr ? std::strlen(keyword) : 0};
}

const keyword_span* vocabulary_keyword_spans() { return current.keyword_spans.data(); }
