// The QWD actions of the converter besides the summary: the four
// conversions between binary QWD and QWD text, as the QWD row of the
// conversion driver.
#pragma once

#include "common/command_options.h"
#include "tree/conversion.h"

struct node;
struct qwd_record;
template <class Record>
struct quake_format;

// The QWD row of the conversion driver (tree/quake_driver.h).
extern const quake_format<qwd_record> qwd_format;

// The conversions: (input name, output name, options). Each announces itself
// on standard error ("a (QWD bin) -> b (QWD txt)"); the text outputs start
// with a "// source: ..." line and an empty line; a binary output named
// "-" is standard output. Binary to text passes every block on
// unfiltered; the other three obey the multi-level option.
void qwd_bin_to_bin(const char* input, const char* output, const command_options& options);
void qwd_bin_to_txt(const char* input, const char* output, const command_options& options);
void qwd_txt_to_txt(const char* input, const char* output, const command_options& options);
void qwd_txt_to_bin(const char* input, const char* output, const command_options& options);

// The writer of QWD text output: a block with at least one child is
// written by tree_write to the conversion's text output.
void qwd_write_text(node* tree, conversion& run);
