// What the DEM message decoders share: the name comments of model and sound
// numbers, and the decoders that live in files of their own. Each decoder
// takes the block's buffer and the record whose decoder state (the name
// lists, health and armor) it reads and changes. The keyword node builders
// are in tree/node.h.
#pragma once

#include "dem/dem.h"
#include "tree/message_decode.h"

// The name of model number n as a comment: for 1 <= n <= model_count when
// the name does not begin with "*" (the map's own brush models); else null.
char* model_name_comment(const dem_record& record, int n);
// The name of sound number n as a comment, for 1 <= n <= sound_count.
char* sound_name_comment(const dem_record& record, int n);

// A field announced by one bit of a message's bit field, as the extension
// fields of clientdata and updateentity in protocols 666 and 999.
struct bit_keyword {
    int bit;
    int keyword;
};

node* decode_clientdata(message_buffer& buffer, dem_record& record);
node* decode_updateentity(message_buffer& buffer, dem_record& record, int bits);
node* decode_serverinfo(message_buffer& buffer, dem_record& record);
