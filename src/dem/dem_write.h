// DEM trees back to bytes and to text: the two block outputs the DEM
// conversions install as do_block_output, and the writers of the seven DEM
// messages whose bytes do not follow field by field from their trees.
//
// The trees come from the decoder (dem_decode_block) or from text_parse and
// have the child order of the decoder. The DEM vocabulary must be selected:
// message ids come from it.
#pragma once

struct node;
struct message_buffer;

// The do_block_output of binary DEM output. A `track` node writes its CD
// track text (without a zero byte), a `block` node one DEM block; a block
// holding only its camera writes nothing. Each goes to the output set by
// dem_set_output in one write and is flushed as dem_set_output chose.
void dem_write_block(node* tree);

// The do_block_output of DEM text output: a `track` node, or a `block` with
// at least one message after its camera, through tree_write at level 0.
void dem_write_text(node* tree);

// Fills `buffer` from its start with the DEM block of `block`: length,
// the three camera floats, the messages. False (and nothing to write) for a
// block holding only its camera. A block whose messages pass 65536 bytes
// ends the run with an error naming the message's line.
bool dem_encode_block(node* block, message_buffer& buffer);

// The message writers: each writes the message id, then the message's fields.
void write_dem_sound(node* message, message_buffer& buffer);
void write_dem_clientdata(node* message, message_buffer& buffer);
void write_dem_stopsound(node* message, message_buffer& buffer);
void write_dem_updatecolors(node* message, message_buffer& buffer);
void write_dem_spawnstatic(node* message, message_buffer& buffer);
void write_dem_spawnbaseline(node* message, message_buffer& buffer);
void write_dem_updateentity(node* message, message_buffer& buffer);
// A `serverinfo`: as write_statement_plain, but an empty `models` or
// `sounds` list still writes the empty string that ends it.
void write_dem_serverinfo(node* message, message_buffer& buffer);

// A new output starts with the coord and angle sizes of protocol 15, until
// its first serverinfo.
void dem_write_start_output();
// Whether the last serverinfo written chose protocol 666 or 999.
bool dem_write_extended_protocol();
