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
// `protocol` (null: the number alone). The vocabulary must be selected by
// the caller.
parse_outcome parse_text(const std::string& text, block_operation output = nullptr,
                         protocol_function protocol = nullptr);

// A vocabulary that knows every keyword (message ids 0), for the QWD and
// DM2 texts; selected for the life of the object.
struct all_keywords_scope {
    std::vector<vocabulary_row> rows;
    const vocabulary_row* previous;
    all_keywords_scope();
    ~all_keywords_scope();
};
