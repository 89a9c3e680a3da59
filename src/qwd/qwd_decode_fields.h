// What the QWD message decoders share: the name comments of model and sound
// numbers, the buttons of a movement command, and the decoders that live in
// files of their own. Each decoder takes the block's buffer and the record
// whose name lists it reads and changes.
#pragma once

#include "qwd/qwd.h"
#include "tree/message_decode.h"

// The name of model number n as a comment (none for the map's brush models,
// whose names begin with "*"), or of sound number n; null outside the lists.
char* qwd_model_comment(const qwd_record& record, int n);
char* qwd_sound_comment(const qwd_record& record, int n);

// The buttons byte of a movement command: `fire` for bit 0, `jump` for
// bit 1, and `flag` holding the numbers of bits 2 to 7 that are set.
void push_buttons(node_list& children, int buttons);

// The start of a serverdata, shared by QWD and MVD: the tag pairs
// ('FTEX', 'FTE2', 'MVD1') and the protocol number that ends them (as
// `serverversion` and, where tags came, `extensions`), the server count
// (`age`) and `game`, pushed on `children`. Sets `protocol` from the number
// and the words through `derive`. Where the words hold a bit of unknown
// layouts, the rest of the block is pushed as `data` and false returned.
bool decode_qwd_serverdata_start(message_buffer& b, node_list& children, protocol_state& protocol,
                                 qwd_protocol_derivation* derive);
// A byte field of `keyword` and the three `angles` after it: QWD's
// setangle with its reason, MVD's with its player.
node* decode_qwd_byte_and_angles(message_buffer& b, int keyword);
// The end of a serverdata, shared by QWD and MVD, after QWD's player slot
// or MVD's start time: the map's title and, where `protocol` has them, the
// ten movement variables, pushed on `children`; returns the children.
node* decode_qwd_serverdata_end(message_buffer& b, node_list& children, const protocol_state& protocol);
node* decode_qwd_playerinfo(message_buffer& b, qwd_record& record);
node* decode_qwd_nails(message_buffer& b, qwd_record& record);
// The fields of one projectile of `nails` (or of MVD's `nails2`): its
// packed origin and angles.
node* decode_qwd_nail_fields(message_buffer& b);
node* decode_qwd_packetentities(message_buffer& b, qwd_record& record);
node* decode_qwd_deltapacketentities(message_buffer& b, qwd_record& record);
node* decode_qwd_modellist(message_buffer& b, qwd_record& record);
node* decode_qwd_soundlist(message_buffer& b, qwd_record& record);
