// QWD trees back to bytes: the block writer of the QWD conversions for
// binary output, and the writers of the eight server
// messages whose bytes do not follow field by field from their trees.
//
// The trees come from the decoder (qwd_decode_block) or from text_parse and
// have the decoder's child order. The writers check them closely: every
// structure problem ends the run with "QWD structure: internal error" and a
// detail naming it. The QWD vocabulary must be selected: message ids come
// from it.
#pragma once

#include "qwd/qwd.h"
#include "tree/conversion.h"

struct node;
struct message_buffer;

// The writer of binary QWD output: a `cblock`, `sblock` or `fblock` node
// becomes one block, written to the binary output in one piece, on the
// conversion's `written` state.
void qwd_write_block(node* tree, conversion& run);

// Fills `buffer` from its start with the block of `block` (time, type and
// the rest, the packet length filled in). A server packet longer than the
// reader takes (65536 bytes) ends the run. `written`: the protocol the
// output announced so far (qwd_protocol(0, 0) for a new output); each
// `serverdata` written changes it for the messages after it, in the block
// and after it, as it changed it for the decoder or the parser that made
// the trees.
void qwd_encode_block(node* block, message_buffer& buffer, protocol_state& written);

// One server message of an `sblock` (or of another format's block that
// shares QWD's messages, MVD), by its hint; a comment node writes nothing.
// A `serverdata` changes `written` as in qwd_encode_block.
void qwd_write_message(node* message, message_buffer& buffer, protocol_state& written);
// The start of a serverdata, shared by QWD and MVD: its id, the tag pairs
// of `extensions` and the protocol number of `serverversion`. Sets
// `protocol` from them through `derive` and returns the field after them.
node* write_qwd_serverdata_start(node* message, message_buffer& buffer, qwd_protocol_derivation* derive,
                                 protocol_state& protocol);

// The message writers, (message node, buffer): each writes the message id,
// then the fields. `modellist` and `soundlist` in either layout (the
// name-list writer): `first`, the names ended by an empty one (none when
// the last name took index 256, as the reader stops there), `next`; or, in
// the older layout, the names and the empty one. An empty list still
// writes its ending. `download`: plain, once its byte count agrees with
// its size.
using qwd_message_writer = void(node* message, message_buffer& buffer);
qwd_message_writer write_qwd_sound, write_qwd_stopsound, write_qwd_spawnstatic, write_qwd_spawnbaseline,
    write_qwd_nails, write_qwd_name_list, write_qwd_download;
// One projectile of `nails` (a `nail` node), also for MVD's `nails2`.
void write_qwd_nail(node* nail, message_buffer& buffer);
// The writers whose layouts follow the output's protocol: `playerinfo`
// (its movement command in the layout of protocol 27 and later with
// QWD_CAP_NEW_MOVE_LAYOUT, its extension byte and fields, float origins),
// the entity updates (extension bytes and fields, float origins).
using qwd_protocol_writer = void(node* message, message_buffer& buffer, const protocol_state& protocol);
qwd_protocol_writer write_qwd_playerinfo, write_qwd_packetentities, write_qwd_deltapacketentities;
