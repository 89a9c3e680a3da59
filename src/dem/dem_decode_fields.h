// What the DEM message decoders share: the record that owns the block and
// the name comments of model and sound numbers. The keyword node builders
// are in tree/node.h.
#pragma once

#include "dem/dem.h"

inline dem_record& owner_record(const message_buffer& buffer) { return *static_cast<dem_record*>(buffer.owner); }

// The name of model number n as a comment: for 1 <= n <= model_count when
// the name does not begin with "*" (the map's own brush models); else null.
char* model_name_comment(const dem_record& record, int n);
// The name of sound number n as a comment, for 1 <= n <= sound_count.
char* sound_name_comment(const dem_record& record, int n);

node* decode_clientdata(message_buffer& buffer);
node* decode_updateentity(message_buffer& buffer, int bits);
node* decode_serverinfo(message_buffer& buffer);
