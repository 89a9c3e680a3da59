// An input DEM file of the cutter with the index of its frames.
#pragma once

#include <cstdint>
#include <vector>

#include "cutter/cutter_state.h"

struct node;

struct frame_entry {
    float time = 0.0f;       // last time message of the block, else the one before
    float duration = 0.0f;   // next_time - time
    float next_time = 0.0f;  // time of the following frame; own time for the last
    long offset = 0;         // file offset of the block's length field
    int has_multi = 0;       // holds an updatename or updatecolors message
    // The protocol and 999 flags of the last serverinfo before the block:
    // they choose its message layouts when it is read back on its own.
    int protocol = 15;
    std::uint32_t protocol_flags = 0;
};

// Opens a DEM file and indexes its frames; null when it is no DEM file.
demfile_ptr open_demfile(const char* name);

// Closes an input file at the end of the run; a failing close is fatal.
void close_demfile(demfile_ptr file);

// When `name` is an existing file that is open as an input file (under
// this or any other name): the name it was opened under; else null.
const char* open_input_named(const state& s, const char* name);

// Whether `name` is an existing file that is the state's status stream
// (standard output under a name such as /dev/stdout).
bool names_status_stream(const state& s, const char* name);

// Whether `name` is an existing file that is the open output's target: the
// file that the output replaces when it is closed.
bool names_open_output(const state& s, const char* name);

// Reads frame `number` of the current input file back as a block tree; the
// caller owns the tree.
node* read_frame_block(state& s, int number);

// An updatename or updatecolors message: what the m command collects.
bool is_multi_message(const node* message);

// The frame index of an input file.
const frame_entry& demfile_frame(const demfile& file, int number);
