// The statement hints of the DEM block writer: on a message node, the hint
// selects its writer (the decoder and the parser set it). The DEM hints
// are 0x40000 and up, apart from every other format's and from the shared
// hints of tree/hints.h.
#pragma once

#include "tree/hints.h"

enum dem_statement_hint : int {
    HINT_DEM_SOUND = 0x40001,
    HINT_DEM_CLIENTDATA = 0x40002,
    HINT_DEM_STOPSOUND = 0x40003,
    HINT_DEM_UPDATECOLORS = 0x40004,
    HINT_DEM_SPAWNSTATIC = 0x40005,
    HINT_DEM_SPAWNBASELINE = 0x40006,
    HINT_DEM_UPDATEENTITY = 0x40007,
};
