// The statement hints of the QWD block writer: on a message node, the hint
// selects its writer (the decoder and the parser set it). The QWD hints
// follow 0x80000 one after another, apart from every other format's and
// from the shared hints of tree/hints.h.
#pragma once

#include "tree/hints.h"

enum qwd_statement_hint : int {
    HINT_QWD_SOUND = 0x80000 + 1,
    HINT_QWD_STOPSOUND,
    HINT_QWD_SPAWNSTATIC,
    HINT_QWD_SPAWNBASELINE,
    HINT_QWD_PLAYERINFO,
    HINT_QWD_NAILS,
    HINT_QWD_PACKETENTITIES,
    HINT_QWD_DELTAPACKETENTITIES,
};
// The numbers stay as they are: a new hint goes last.
static_assert(HINT_QWD_DELTAPACKETENTITIES == 0x80008);
