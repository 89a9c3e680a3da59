// Between the vocabulary and the tree text writer only: the keywords of the
// current vocabulary measured and padded once at its selection, so that the
// writer copies a keyword with one copy of fixed size.
#pragma once

#include <cstddef>

// A keyword with its length, for the text writer, which copies one per
// statement: the select measures the keywords once.
struct keyword_span {
    const char* text;  // null: the id has no keyword
    std::size_t length;
};
// A keyword of a keyword id shorter than this, in the spans of the current
// vocabulary, can be read as this many bytes: blanks follow it, so that the
// writer copies it with one copy of fixed size.
constexpr std::size_t KEYWORD_PADDED_SIZE = 32;
// vocabulary_keyword with its length.
keyword_span vocabulary_keyword_span(int id);
// The same for the keyword ids, as a table indexed by id - KEYWORD_FIRST_ID
// that stays valid until the next select.
const keyword_span* vocabulary_keyword_spans();
