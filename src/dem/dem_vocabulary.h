// The DEM vocabulary: every keyword a DEM tree uses, with its message id
// (the byte that starts the message in binary; 0 for keywords that are no
// message of their own). The tree writer prints keywords from it, the DEM
// block writer takes message ids from it, and the decoder's message table
// is checked against it when compiled. `updateentity` is listed with 0: its
// first byte is computed from the entity's bit field.
#pragma once

#include "tree/keywords.h"
#include "tree/node.h"

// A row: the keyword's own text, its id and its message id.
constexpr vocabulary_row dem_row(int keyword, int message_id = 0) {
    return {keyword_text(keyword), keyword, message_id};
}

constexpr int DEM_VOCABULARY_ROWS = 149;

inline constexpr vocabulary_row dem_vocabulary[DEM_VOCABULARY_ROWS + 1] = {
    // Structure.
    {"", NODE_EMPTY, 0},
    dem_row(KW_TRACK), dem_row(KW_BLOCK), dem_row(KW_CAMERA), dem_row(KW_UNKNOWN),
    // Messages, ids 0 to 34.
    dem_row(KW_BAD),
    dem_row(KW_NOP, 1),
    dem_row(KW_DISCONNECT, 2),
    dem_row(KW_UPDATESTAT, 3),
    dem_row(KW_VERSION, 4),
    dem_row(KW_SETVIEW, 5),
    dem_row(KW_SOUND, 6),
    dem_row(KW_TIME, 7),
    dem_row(KW_PRINT, 8),
    dem_row(KW_STUFFTEXT, 9),
    dem_row(KW_SETANGLE, 10),
    dem_row(KW_SERVERINFO, 11),
    dem_row(KW_LIGHTSTYLE, 12),
    dem_row(KW_UPDATENAME, 13),
    dem_row(KW_UPDATEFRAGS, 14),
    dem_row(KW_CLIENTDATA, 15),
    dem_row(KW_STOPSOUND, 16),
    dem_row(KW_UPDATECOLORS, 17),
    dem_row(KW_PARTICLE, 18),
    dem_row(KW_DAMAGE, 19),
    dem_row(KW_SPAWNSTATIC, 20),
    dem_row(KW_SPAWNBINARY, 21),
    dem_row(KW_SPAWNBASELINE, 22),
    dem_row(KW_TEMP_ENTITY, 23),
    dem_row(KW_SETPAUSE, 24),
    dem_row(KW_SIGNONNUM, 25),
    dem_row(KW_CENTERPRINT, 26),
    dem_row(KW_KILLEDMONSTER, 27),
    dem_row(KW_FOUNDSECRET, 28),
    dem_row(KW_SPAWNSTATICSOUND, 29),
    dem_row(KW_INTERMISSION, 30),
    dem_row(KW_FINALE, 31),
    dem_row(KW_CDTRACK, 32),
    dem_row(KW_SELLSCREEN, 33),
    dem_row(KW_CUTSCENE, 34),
    // Messages of protocols 666 and 999 (and the 2021 re-release).
    dem_row(KW_SKYBOX, 37),
    dem_row(KW_BF, 40),
    dem_row(KW_FOG, 41),
    dem_row(KW_SPAWNBASELINE2, 42),
    dem_row(KW_SPAWNSTATIC2, 43),
    dem_row(KW_SPAWNSTATICSOUND2, 44),
    dem_row(KW_ACHIEVEMENT, 52),
    dem_row(KW_LOCALSOUND, 56),
    dem_row(KW_UPDATEENTITY),
    // Fields.
    dem_row(KW_ID), dem_row(KW_DATA), dem_row(KW_INDEX), dem_row(KW_VALUE), dem_row(KW_VOL),
    dem_row(KW_ATTENUATION), dem_row(KW_CHANNEL), dem_row(KW_ENTITY), dem_row(KW_SOUNDNUM), dem_row(KW_ORIGIN),
    dem_row(KW_SERVERVERSION), dem_row(KW_MAXCLIENTS), dem_row(KW_MULTI), dem_row(KW_MAPNAME),
    dem_row(KW_MODELS), dem_row(KW_SOUNDS), dem_row(KW_STYLE), dem_row(KW_STRING), dem_row(KW_PLAYER),
    dem_row(KW_NETNAME), dem_row(KW_FRAGS), dem_row(KW_VIEW_OFS_Z), dem_row(KW_PUNCHANGLE_X),
    dem_row(KW_ANGLES_1), dem_row(KW_ANGLES_2), dem_row(KW_ANGLES_3), dem_row(KW_VEL_X), dem_row(KW_VEL_Y),
    dem_row(KW_VEL_Z), dem_row(KW_WEAPONS), dem_row(KW_AMMOTYPE), dem_row(KW_ARMORTYPE), dem_row(KW_MEGAHEALTH),
    dem_row(KW_KEYS), dem_row(KW_POWER_UPS), dem_row(KW_UK_ITEMS_B23), dem_row(KW_UK_ITEMS_B24),
    dem_row(KW_UK_ITEMS_B25), dem_row(KW_UK_ITEMS_B26), dem_row(KW_UK_ITEMS_B27), dem_row(KW_RUNES),
    dem_row(KW_UK_BIT_B10), dem_row(KW_UK_BIT_B11), dem_row(KW_WEAPONFRAME), dem_row(KW_ARMORVALUE),
    dem_row(KW_WEAPONMODEL), dem_row(KW_HEALTH), dem_row(KW_CURRENTAMMO), dem_row(KW_AMMO_SHELLS),
    dem_row(KW_AMMO_NAILS), dem_row(KW_AMMO_ROCKETS), dem_row(KW_AMMO_CELLS), dem_row(KW_WEAPON),
    dem_row(KW_COLORS), dem_row(KW_VEL), dem_row(KW_COLOR), dem_row(KW_COUNT), dem_row(KW_SAVE),
    dem_row(KW_TAKE), dem_row(KW_DEFAULT_MODELINDEX), dem_row(KW_DEFAULT_FRAME), dem_row(KW_DEFAULT_COLORMAP),
    dem_row(KW_DEFAULT_SKIN), dem_row(KW_DEFAULT_ORIGIN), dem_row(KW_DEFAULT_ANGLES), dem_row(KW_ENTITYTYPE),
    dem_row(KW_TRACE_ENDPOS), dem_row(KW_RANGE), dem_row(KW_FROMTRACK), dem_row(KW_TOTRACK),
    dem_row(KW_MODELINDEX), dem_row(KW_FRAME), dem_row(KW_COLORMAP), dem_row(KW_SKIN), dem_row(KW_EFFECTS),
    dem_row(KW_ORIGIN_X), dem_row(KW_ORIGIN_Y), dem_row(KW_ORIGIN_Z), dem_row(KW_NEW),
    dem_row(KW_PROTOCOLFLAGS), dem_row(KW_ALPHA), dem_row(KW_SCALE), dem_row(KW_FRAME2), dem_row(KW_MODELINDEX2),
    dem_row(KW_LERPFINISH), dem_row(KW_WEAPONMODEL2), dem_row(KW_ARMORVALUE2), dem_row(KW_CURRENTAMMO2),
    dem_row(KW_AMMO_SHELLS2), dem_row(KW_AMMO_NAILS2), dem_row(KW_AMMO_ROCKETS2), dem_row(KW_AMMO_CELLS2),
    dem_row(KW_WEAPONFRAME2), dem_row(KW_WEAPONALPHA), dem_row(KW_DENSITY), dem_row(KW_RED), dem_row(KW_GREEN),
    dem_row(KW_BLUE), dem_row(KW_FADETIME), dem_row(KW_MASK),
    {nullptr, 0, 0},
};

