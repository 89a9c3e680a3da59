// The statement hints of the MVD2 block writer: on an MVD2 message node the
// hint selects its writer (the decoder and the parser set it). The MVD2
// hints follow 0x200000 one after another, apart from every other format's
// and from the shared hints of tree/hints.h. The messages of a unicast or
// multicast payload carry the DM2 hints.
#pragma once

#include "tree/hints.h"

enum mvd2_statement_hint : int {
    HINT_MVD2_NOP = 0x200000 + 1,
    HINT_MVD2_SERVERDATA,
    HINT_MVD2_CONFIGSTRING,
    HINT_MVD2_FRAME,
    HINT_MVD2_UNICAST,
    HINT_MVD2_MULTICAST,
    HINT_MVD2_SOUND,
    HINT_MVD2_PRINT,
};
// The numbers stay as they are: a new hint goes last.
static_assert(HINT_MVD2_PRINT == 0x200008);
