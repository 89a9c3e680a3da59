// The statement hints of the MVD block writer: on a message node, the hint
// selects its writer (the decoder and the parser set it). The MVD hints
// follow 0x200000 one after another, apart from every other format's and
// from the shared hints of tree/hints.h; the messages MVD shares with QWD
// keep their QWD hints (qwd/qwd_hints.h) and their QWD writers.
#pragma once

#include "qwd/qwd_hints.h"

enum mvd_statement_hint : int {
    HINT_MVD_SERVERDATA = 0x200000 + 1,
    HINT_MVD_PLAYERINFO,
    HINT_MVD_HIDDEN,
    HINT_MVD_NAILS2,
};
// The numbers stay as they are: a new hint goes last.
static_assert(HINT_MVD_NAILS2 == 0x200004);
