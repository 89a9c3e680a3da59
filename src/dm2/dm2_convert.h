// The DM2 actions of the converter besides the summary: the conversions
// between binary DM2 and DM2 text.
//
// Every conversion streams: a source (the block reader with the decoder, or
// text_parse) hands one tree at a time to block_output, whose filter is
// dm2_multi_filter and whose writer is the DM2 block writer (dm2_write.h)
// or the DM2 text writer.
#pragma once

#include "common/command_options.h"
#include "tree/conversion.h"

struct node;
struct dm2_record;
template <class Record>
struct quake_format;

// The DM2 row of the conversion driver (tree/quake_driver.h).
extern const quake_format<dm2_record> dm2_format;

// The conversions: (input name, output name, options). Each announces itself
// on standard error ("a (DM2 bin) -> b (DM2 txt)" and the multi-level
// suffix); the text outputs start with a "// source: ..." line and an empty
// line. A binary output named "-" is standard output.
void dm2_bin_to_bin(const char* input, const char* output, const command_options& options);
void dm2_bin_to_txt(const char* input, const char* output, const command_options& options);
void dm2_txt_to_txt(const char* input, const char* output, const command_options& options);
void dm2_txt_to_bin(const char* input, const char* output, const command_options& options);

// The writer of DM2 text output: a `betweenblock` or `endblock` node, or a
// `block` with at least one message, through the tree writer.
void dm2_write_text(node* tree, conversion& run);

// The filter of the DM2 conversions: with the fix-multi option of the
// conversion (each repair counted in its repairs), what stops a multi-level recording at its level
// change goes: a `betweenblock` becomes a comment node that no writer
// writes; the `reconnect` and `download` messages and the `stufftext`
// messages "reconnect\n", "cmd configstrings ...", "cmd baselines ..." and
// "record ..." are taken out (with their offset comment and unicast); a
// `stufftext` "precache ..." becomes "precache\n"; a `serverdata` whose
// `isdemo` is 0 gets 1.
void dm2_multi_filter(node* tree, conversion& run);

// The in-place repair of a binary DM2 file (dm2_fix_multi.cpp).
void dm2_fix_multi(const char* name, const command_options& options);
