// QWD trees back to bytes: the block writer the QWD conversions install as
// do_block_output for binary output, and the writers of the eight server
// messages whose bytes do not follow field by field from their trees.
//
// The trees come from the decoder (qwd_decode_block) or from text_parse and
// have the decoder's child order. The writers check them closely: every
// structure problem ends the run with "QWD structure: internal error" and a
// detail naming it. The QWD vocabulary must be selected: message ids come
// from it.
#pragma once

struct node;
struct message_buffer;

// The do_block_output of binary QWD output: a `cblock`, `sblock` or `fblock`
// node becomes one block, written to the binary output in one piece.
void qwd_write_block(node* tree);

// Fills `buffer` from its start with the block of `block` (time, type and
// the rest, the packet length filled in). A server packet longer than the
// reader takes (65536 bytes) ends the run.
void qwd_encode_block(node* block, message_buffer& buffer);

// A new output: the layout of `playerinfo` follows the protocol version the
// run stands at, until the first `serverdata` the writer writes. Later
// ones change it for the messages after them, in the block and after it,
// as they changed it for the decoder or the parser that made the trees.
void qwd_write_start_output();
// The protocol version the next `playerinfo` is written for.
int qwd_write_protocol();

// The message writers, (message node, buffer): each writes the message id,
// then the fields. `modellist` and `soundlist` in either layout (the
// name-list writer): `first`, the names ended by an empty one (none when
// the last name took index 256, as the reader stops there), `next`; or, in
// the older layout, the names and the empty one. An empty list still
// writes its ending. `download`: plain, once its byte count agrees with
// its size.
using qwd_message_writer = void(node* message, message_buffer& buffer);
qwd_message_writer write_qwd_sound, write_qwd_stopsound, write_qwd_spawnstatic, write_qwd_spawnbaseline,
    write_qwd_playerinfo, write_qwd_nails, write_qwd_packetentities, write_qwd_deltapacketentities,
    write_qwd_name_list, write_qwd_download;
