// The parser of the DEM, QWD and DM2 text notation. It reads the scanner's
// text input statement by statement and hands every complete top-level
// statement (`track`, `block`, `sblock`, `cblock`, `fblock`, `betweenblock`,
// `endblock`) as a tree to block_output, then releases it; the trees have
// the shapes and hints the format decoders give, so the block writers and
// the tree writer take them alike.
//
// A conversion driver selects the vocabulary, makes the text file the
// scanner's input with text_input_select and calls text_parse once with
// its conversion record.
#pragma once

#include <span>

#include "tree/text_grammar.h"

struct node;
struct conversion;

// Reads the text input to its end, handing every top-level tree to
// block_output of `run`, and returns 0. Every `serverversion` statement
// sets run.read through run.protocol (the number alone when that is null),
// and a DEM `protocolflags` after it the extension word; the coord range of
// later values follows from it. The first statement
// decides the format: `track` for DEM, `sblock`, `cblock` or `fblock` for
// QWD, `block`, `betweenblock` or `endblock` for DM2.
//
// A text that breaks the rules ends the run with exit status 1 after the
// statements before it have reached the output: a syntax error reports
// "<program>: <input>: line N: parse error near `token'", an `inventory`
// with a count other than 256 "...: line N: inventory needs 256 values near
// `inventory'", and the
// sub-statement checks their "Syntax error in line N." lines.
int text_parse(conversion& run);

// Checks the sub-statements of `statement` against `entries` and relinks
// them into entry order. Too many, a required one missing, or one left over
// (not in the template, or given twice): a syntax error naming the
// statement's line.
void check_statement(node* statement, std::span<const template_entry> entries);
