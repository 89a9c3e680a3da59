// The statement hints of the QWD block writer: on a message node, the hint
// selects its writer (the decoder and the parser set it). The QWD hints
// are 0x80000 and up, apart from every other format's and from the shared
// hints of tree/hints.h.
#pragma once

#include "tree/hints.h"

enum qwd_statement_hint : int {
    HINT_QWD_SOUND = 0x80001,
    HINT_QWD_STOPSOUND = 0x80002,
    HINT_QWD_SPAWNSTATIC = 0x80003,
    HINT_QWD_SPAWNBASELINE = 0x80004,
    HINT_QWD_PLAYERINFO = 0x80005,
    HINT_QWD_NAILS = 0x80006,
    HINT_QWD_PACKETENTITIES = 0x80007,
    HINT_QWD_DELTAPACKETENTITIES = 0x80008,
};
