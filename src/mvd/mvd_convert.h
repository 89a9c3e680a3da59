// The MVD actions of the converter besides the summary: the four
// conversions between binary MVD and MVD text, as the MVD row of the
// conversion driver.
#pragma once

#include "common/command_options.h"
#include "tree/conversion.h"

struct node;
struct mvd_record;
template <class Record>
struct quake_format;

// The MVD row of the conversion driver (tree/quake_driver.h).
extern const quake_format<mvd_record> mvd_format;

// The conversions: (input name, output name, options), announced as
// "a (MVD bin) -> b (MVD txt)"; as for QWD, binary to text is unfiltered
// and the other three obey the multi-level option.
void mvd_bin_to_bin(const char* input, const char* output, const command_options& options);
void mvd_bin_to_txt(const char* input, const char* output, const command_options& options);
void mvd_txt_to_txt(const char* input, const char* output, const command_options& options);
void mvd_txt_to_bin(const char* input, const char* output, const command_options& options);

// The writer of MVD text output: an `mblock` is written by tree_write.
void mvd_write_text(node* tree, conversion& run);
