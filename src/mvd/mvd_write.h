// MVD trees back to bytes: the block writer of the MVD conversions for
// binary output. The messages MVD shares with QWD are written by the QWD
// writers (qwd_write_message); serverdata, playerinfo and the hidden
// messages by MVD's own. The MVD vocabulary must be selected.
#pragma once

#include "tree/conversion.h"

struct node;
struct message_buffer;

// The writer of binary MVD output: an `mblock` node becomes one block,
// written to the binary output in one piece, on the conversion's `written`
// state.
void mvd_write_block(node* tree, conversion& run);

// Fills `buffer` from its start with the block of `block` (header, the
// payload length filled in). A block the reader would refuse or read as
// another (a type 0 or 7, a mask or sequence numbers on the wrong type, a
// payload longer than the reader takes) ends the run. Each `serverdata`
// written changes `written` for the messages after it.
void mvd_encode_block(node* block, message_buffer& buffer, protocol_state& written);
