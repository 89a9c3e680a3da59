// The statement hints of the DM2 block writer: on a message node, the hint
// selects its writer (the decoder and the parser set it). The DM2 hints
// follow 0x100000 one after another, apart from every other format's and
// from the shared hints of tree/hints.h.
#pragma once

#include "tree/hints.h"

enum dm2_statement_hint : int {
    HINT_DM2_SOUND = 0x100000 + 1,
    HINT_DM2_PLAYERINFO,
    HINT_DM2_ENTITY,  // DM2 `spawnbaseline` and `packetentity`
    HINT_DM2_PACKETENTITIES,
    HINT_DM2_FRAME,
};
// The numbers stay as they are: a new hint goes last.
static_assert(HINT_DM2_FRAME == 0x100005);
