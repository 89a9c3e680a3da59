// The statement hints of the DEM block writer: on a message node, the hint
// selects its writer (the decoder and the parser set it). The DEM hints
// follow 0x40000 one after another, apart from every other format's and
// from the shared hints of tree/hints.h.
#pragma once

#include "tree/hints.h"

enum dem_statement_hint : int {
    HINT_DEM_SOUND = 0x40000 + 1,
    HINT_DEM_CLIENTDATA,
    HINT_DEM_STOPSOUND,
    HINT_DEM_UPDATECOLORS,
    HINT_DEM_SPAWNSTATIC,
    HINT_DEM_SPAWNBASELINE,
    HINT_DEM_UPDATEENTITY,
};
// The numbers stay as they are: a new hint goes last.
static_assert(HINT_DEM_UPDATEENTITY == 0x40007);
