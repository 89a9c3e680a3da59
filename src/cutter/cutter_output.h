// Writing frames, multiplayer information and the CD track string into the
// cutter's output DEM file, with the time stamps rewritten on the way.
#pragma once

#include "cutter/cutter_state.h"

struct node;

// Makes the DEM vocabulary current: the block writer takes message ids
// from it.
void select_cutter_vocabulary();

// Writes frame `frame` of the current input file `loop` times, stamping
// every copy with the running output time.
void write_frame(state& s);

// One step of an r command: writes `frame`, then either ends the range
// (and prints its RANGE line) or moves `frame` one step towards its end.
void advance_range(state& s);

// Writes a block tree unless it holds no message; opens the output first.
void write_block(state& s, node* block);

// Writes one block of the updatename and updatecolors messages of the
// frames start ... end (either direction) of the current input file.
void write_multi_block(state& s, int start, int end);

// Writes the CD track string to the output; the output is open.
void write_cd_track(state& s);

// Creates the output file under `output_name` when none is open.
void open_output(state& s);

// Closes the output file when one is open.
void close_output(state& s);
