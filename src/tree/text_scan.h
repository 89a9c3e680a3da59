// The scanner of the Quake-family text notation: cuts the text into tokens
// for the grammar and turns every keyword and constant into a ready node.
#pragma once

#include <cstdio>

struct node;

// Token codes besides the keyword ids 261..497 (keywords.h) and the single
// characters ':', 's', 'm', 'h', '{', '}' and ';', which are their own codes.
constexpr int TOKEN_END = 0;
constexpr int V_INT = 258;     // a NODE_VALUE_INT node, hint 0
constexpr int V_FLOAT = 259;   // a NODE_VALUE_FLOAT node, hint 0
constexpr int V_STRING = 260;  // a NODE_VALUE_STRING node, hint HINT_STRING

// Makes `input` the `text input` and starts scanning it from its current
// position in the normal state, with the line counter at 1. Error lines of
// the scanner name the input by `name` (none when empty) and the line.
void text_input_select(std::FILE* input, const char* name = "");
// Characters the scanner does not know go to standard output; a conversion
// whose binary output is standard output sends them to `output` instead
// (null: back to standard output).
void text_scan_stray_output(std::FILE* output);
// The name the input was selected with.
const char* text_scan_input_name();
// The current line number.
int text_scan_line();
// The next token. For V_INT, V_FLOAT, V_STRING and keywords `value` receives
// a new node (owned by the caller; line = the current line), otherwise null.
// 0 at the end of the text input.
int text_scan(node*& value);
