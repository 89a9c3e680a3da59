// What the DM2 message decoders share: the name comments that the
// configstrings of the record give model, sound, image and item numbers,
// and the decoders that live in files of their own. Each decoder takes the
// block's buffer and the record whose configstrings it reads; the keyword
// node builders are in tree/node.h and tree/message_decode.h.
#pragma once

#include "dm2/dm2.h"

// The text of configstring `base + n` as a comment, for 1 <= n <= 255 when
// that configstring holds a text; else null.
char* dm2_numbered_name(const dm2_record& record, int base, int n);

// The children of a `spawnbaseline`: one entity delta (bit field, entity
// number, fields).
node* dm2_decode_spawnbaseline(message_buffer& buffer, const dm2_record& record);
// The `packetentity` nodes of a `packetentities` message; in these, bit 6 of
// the bit field gives a `remove` node.
node* dm2_decode_packetentities(message_buffer& buffer, const dm2_record& record);
node* dm2_decode_playerinfo(message_buffer& buffer, const dm2_record& record);
// A statistics mask and one short per set bit, as a `stats` node of `stat`
// children (index and value, named by comments); null for the mask 0.
node* dm2_decode_stats(message_buffer& buffer, const dm2_record& record);
node* dm2_decode_temp_entity(message_buffer& buffer, const dm2_record& record);
// The frame message with the layout chosen from the record's frame_layouts;
// it gives the whole message node, whose hint depends on the layout.
node* dm2_decode_frame(message_buffer& buffer, dm2_record& record);
// True when exactly one layout fits the frame at the buffer's position (or
// the client's and the server's, where the client's wins).
bool dm2_frame_decidable(message_buffer& buffer, const dm2_record& record);
