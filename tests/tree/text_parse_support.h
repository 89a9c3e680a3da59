// Running text_parse in-process on a text held in memory, collecting what
// reaches block_output and what the parser says.
#pragma once

#include <string>
#include <vector>

#include "tree/node.h"

// A compact form of a tree: statements as keyword#hint(children), values as
// value:hint (strings in quotes, times with a T, bytes in hex). Hint 0 is
// left out on statements.
std::string dump_parsed(const node* list);

struct parse_outcome {
    std::vector<std::string> trees;  // dump_parsed of every tree handed to block_output
    std::string err;                 // standard error
    int status = 0;                  // 0 when text_parse returned, else the exit status
    protocol_state protocol;         // what the text announced (the conversion's `read`)
};

// Parses `text` in a conversion of its own, with every tree going to
// `output` (null: collected as dumps) and the protocol derived by
// `protocol` (null: the number alone), read with `grammar` (null: the
// format grammar its first statement leads). The vocabulary must be
// selected by the caller. `extend`: the format's reading of `extensions`.
parse_outcome parse_text(const std::string& text, block_operation output = nullptr,
                         protocol_function protocol = nullptr, const format_grammar* grammar = nullptr,
                         protocol_extension_function extend = nullptr);

// The trees the parser builds from `text`, compared node by node with
// `decoded` (same_trees: comments and lines left out) as they are handed
// over, each released after its comparison. A text that does not parse to
// its end, or gives another number of trees, fails the test (named by
// `label`).
struct parsed_trees_comparison {
    long compared = 0;     // trees compared
    long different = 0;    // of those, trees that differ
    std::size_t parsed = 0;  // trees the parser handed over
    std::string first;     // the first difference, for a failure message
    parse_outcome outcome;
};
parsed_trees_comparison compare_with_parsed(const std::vector<node_ptr>& decoded, const std::string& text,
                                            protocol_function protocol, const std::string& label,
                                            protocol_extension_function extend = nullptr);

// A vocabulary that knows every keyword (message ids 0), for the QWD and
// DM2 texts; selected for the life of the object.
struct all_keywords_scope {
    std::vector<vocabulary_row> rows;
    const vocabulary_row* previous;
    all_keywords_scope();
    ~all_keywords_scope();
};
