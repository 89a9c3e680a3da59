// DM2 trees back to bytes: the block writer of the DM2 conversions for
// binary output, and the writers of the five DM2
// messages whose bytes do not follow field by field from their trees.
//
// The trees come from the decoder (dm2_decode_block) or from text_parse and
// have the decoder's child order. The DM2 vocabulary must be selected:
// message ids come from it.
//
// Where the decoder keeps what a plain writer would lose, the writers give
// it back, so that decode -> write and decode -> text -> parse -> write
// return the bytes read:
//  - a `unicast` statement also prefixes an `unknown` message;
//  - `unknown_mask_bits` of a `playerinfo` sets its mask bit 15;
//  - a second value of `skin`, `effects` or `renderfx` is the byte width
//    the file gave the number where that is not the one its value needs;
//  - a `sound` entity keeps all 13 bits of its field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tree/conversion.h"
#include "tree/encode.h"

struct node;
struct message_buffer;

// The writer of binary DM2 output: a `block` with messages as one
// block (length and message bytes), `betweenblock` as the long 0,
// `endblock` as the long -1; an empty `block` and a comment node write
// nothing. Each goes to the binary output in one write.
void dm2_write_block(node* tree, conversion& run);

// Fills `buffer` from its start with the DM2 block of a `block` node with
// children. A block whose messages pass 65536 bytes ends the run with an
// error naming the message's line.
void dm2_encode_block(node* block, message_buffer& buffer, protocol_state& written);

// Writes `messages` (a list of message nodes, each may follow a `unicast`)
// from the buffer's position, checked against the protocol the reader
// will read them with; more than `limit` bytes of them end the run with
// an error naming the message's line. The messages of a `block`, and the
// payload of an MVD2 unicast or multicast.
void dm2_encode_messages(node* messages, message_buffer& buffer, protocol_state& written, std::size_t limit);

// The message writers: the message byte (id, or id | 128 and the unicast
// byte when `prefix` is armed), then the message's fields.
void write_dm2_sound(node* message, message_buffer& buffer, statement_prefix prefix);
void write_dm2_playerinfo(node* message, message_buffer& buffer, statement_prefix prefix);
void write_dm2_spawnbaseline(node* message, message_buffer& buffer, statement_prefix prefix);
void write_dm2_packetentities(node* message, message_buffer& buffer, statement_prefix prefix);
void write_dm2_frame(node* message, message_buffer& buffer, statement_prefix prefix);

// The `packetentity` children of `message` as entity deltas, then the
// zero header that ends the list (or the recorded one of an entity 0):
// a `packetentities` message after its message byte, and the entity list
// of an MVD2 frame.
void write_dm2_entity_list(node* message, message_buffer& buffer);

// A `stats` node (of `stat` children in rising index order) as its mask
// and one short per statistic.
void write_dm2_stats(node* stats, message_buffer& buffer);

// The bit field of an entity delta (a `spawnbaseline` or `packetentity`),
// written as its 1 to 4 bytes; gives the bits.
std::uint32_t dm2_entity_bits(node* entity, message_buffer& buffer);
// dm2_entity_bits, then the entity number and the fields of the delta.
void write_dm2_entity(node* entity, message_buffer& buffer);
