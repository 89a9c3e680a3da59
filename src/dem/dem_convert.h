// The DEM actions of the converter besides the summary: the four
// conversions between binary DEM and DEM text, and the in-place repair of
// multi-level recordings.
//
// Every conversion streams: a source (the block reader with the decoder, or
// text_parse) hands one tree at a time to block_output, whose filter is
// remove_reconnect_messages and whose writer is the DEM block writer or the
// DEM text writer. A block holding only its camera reaches neither
// output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/command_options.h"

struct node;
struct dem_record;
template <class Record>
struct quake_format;

// The DEM row of the conversion driver (tree/quake_driver.h).
extern const quake_format<dem_record> dem_format;

// A complete `stufftext` message carrying "reconnect\n": the message id 9,
// the text and its terminating zero. A server sends it at a level change; a
// recording that keeps it stops playing there.
constexpr std::size_t DEM_RECONNECT_SIZE = 12;
constexpr std::uint8_t DEM_RECONNECT_PATTERN[DEM_RECONNECT_SIZE] = {0x09, 'r', 'e', 'c', 'o', 'n',
                                                                     'n',  'e', 'c', 't', 0x0A, 0x00};

// The conversions: (input name, output name, options). Each announces itself
// on standard error ("a (DEM bin) -> b (DEM txt)" and the multi-level
// suffix); the text outputs start with a "// source: ..." line and an empty
// line. A binary output named "-" is standard output.
void dem_bin_to_bin(const char* input, const char* output, const command_options& options);
void dem_bin_to_txt(const char* input, const char* output, const command_options& options);
void dem_txt_to_txt(const char* input, const char* output, const command_options& options);
void dem_txt_to_bin(const char* input, const char* output, const command_options& options);

// The in-place repair: each `stufftext` "reconnect\n" of the binary DEM
// file becomes twelve `nop` messages, so the file keeps every block length
// and its size. A file without one is not written at all. A file that is no
// binary DEM is reported ("bad DEM file") and left alone.
void dem_fix_multi(const char* name, const command_options& options);
