// The statement hints of the DM2 block writer: on a message node, the hint
// selects its writer (the decoder and the parser set it). The DM2 hints
// are 0x100000 and up, apart from every other format's and from the shared
// hints of tree/hints.h.
#pragma once

#include "tree/hints.h"

enum dm2_statement_hint : int {
    HINT_DM2_SOUND = 0x100001,
    HINT_DM2_PLAYERINFO = 0x100002,
    HINT_DM2_ENTITY = 0x100003,  // DM2 `spawnbaseline` and `packetentity`
    HINT_DM2_PACKETENTITIES = 0x100004,
    HINT_DM2_FRAME = 0x100005,
};
