// DEM trees back to bytes and to text: the two block outputs of the DEM
// conversions, and the writers of the seven DEM
// messages whose bytes do not follow field by field from their trees.
//
// The trees come from the decoder (dem_decode_block) or from text_parse and
// have the child order of the decoder. The DEM vocabulary must be selected:
// message ids come from it.
#pragma once

#include "tree/conversion.h"

struct node;
struct message_buffer;

// The writer of binary DEM output. A `track` node writes its CD track text
// (without a zero byte), a `block` node one DEM block; a block holding only
// its camera writes nothing. Each goes to the binary output (dem_set_output)
// in one write and is flushed as its selection chose. `written` is what the
// output announced so far: a new output starts with dem_protocol(15, 0),
// the sizes of protocol 15 until its first serverinfo.
void dem_write_binary(node* tree, protocol_state& written);
// The same as the block writer of a conversion, on its `written` state.
void dem_write_block(node* tree, conversion& run);

// The text writer of DEM output: a `track` node, or a `block` with at least
// one message after its camera, through tree_write at level 0.
void dem_write_text(node* tree, conversion& run);

// Fills `buffer` from its start with the DEM block of `block`: length,
// the three camera floats, the messages. False (and nothing to write) for a
// block holding only its camera. A block whose messages pass 65536 bytes
// ends the run with an error naming the message's line.
bool dem_encode_block(node* block, message_buffer& buffer, protocol_state& written);

// The message writers: each writes the message id, then the message's fields.
void write_dem_sound(node* message, message_buffer& buffer);
void write_dem_clientdata(node* message, message_buffer& buffer);
void write_dem_stopsound(node* message, message_buffer& buffer);
void write_dem_updatecolors(node* message, message_buffer& buffer);
void write_dem_spawnstatic(node* message, message_buffer& buffer);
void write_dem_spawnbaseline(node* message, message_buffer& buffer);
// `extended`: the output's protocol has DEM_EXTENDED_MESSAGES.
void write_dem_updateentity(node* message, message_buffer& buffer, bool extended);
// A `serverinfo`: as write_statement_plain, but an empty `models` or
// `sounds` list still writes the empty string that ends it.
void write_dem_serverinfo(node* message, message_buffer& buffer);

