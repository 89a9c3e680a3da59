// The DM2 actions of the converter besides the summary: the conversions
// between binary DM2 and DM2 text.
//
// Every conversion streams: a source (the block reader with the decoder, or
// text_parse) hands one tree at a time to block_output, whose
// do_block_output is the DM2 text writer. Binary DM2 output and the
// multi-level repair are not done yet: the conversions to binary, and the
// conversions to text with the fix-multi option, refuse to run before any
// file is opened.
#pragma once

#include "common/command_options.h"

struct node;
struct dm2_record;
template <class Record>
struct quake_format;

// The DM2 row of the conversion driver (tree/quake_driver.h).
extern const quake_format<dm2_record> dm2_format;

// The conversions: (input name, output name, options). Each announces itself
// on standard error ("a (DM2 bin) -> b (DM2 txt)"); the text outputs start
// with a "// source: ..." line and an empty line.
void dm2_bin_to_bin(const char* input, const char* output, const command_options& options);
void dm2_bin_to_txt(const char* input, const char* output, const command_options& options);
void dm2_txt_to_txt(const char* input, const char* output, const command_options& options);
void dm2_txt_to_bin(const char* input, const char* output, const command_options& options);

// The do_block_output of DM2 text output: a `betweenblock` or `endblock`
// node, or a `block` with at least one message, through the tree writer.
void dm2_write_text(node* tree);
