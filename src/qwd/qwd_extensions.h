// The protocol extensions a QuakeWorld server announces in serverdata: tag
// pairs ('FTEX', 'FTE2', 'MVD1', each a long tag and a long word of bits)
// before the protocol number. The words decide, for the rest of the
// stream, the sizes of coords and angles, the extra bytes of entity updates
// and playerinfo, and the layout of setangle and download.
#pragma once

#include <cstdint>

// The tags as the long their four characters make (little-endian).
constexpr std::uint32_t QWD_TAG_FTEX = 0x58455446u;  // "FTEX"
constexpr std::uint32_t QWD_TAG_FTE2 = 0x32455446u;  // "FTE2"
constexpr std::uint32_t QWD_TAG_MVD1 = 0x3144564Du;  // "MVD1"

// Which word a tag carries: 0 'FTEX', 1 'FTE2', 2 'MVD1'; -1 for a long that
// is no tag (the protocol number that ends the pairs).
constexpr int qwd_tag_word(std::uint32_t tag) {
    return tag == QWD_TAG_FTEX ? 0 : tag == QWD_TAG_FTE2 ? 1 : tag == QWD_TAG_MVD1 ? 2 : -1;
}
constexpr std::uint32_t qwd_tag_of_word(int word) {
    return word == 0 ? QWD_TAG_FTEX : word == 1 ? QWD_TAG_FTE2 : QWD_TAG_MVD1;
}
inline constexpr const char* qwd_tag_names[3] = {"FTEX", "FTE2", "MVD1"};

// 'FTEX' bits whose layouts this program reads.
enum qwd_ftex_bit : std::uint32_t {
    FTEX_SCALE = 1u << 1,
    FTEX_TRANS = 1u << 3,
    FTEX_FATNESS = 1u << 8,
    FTEX_HULLSIZE = 1u << 11,
    FTEX_MODELDBL = 1u << 12,
    FTEX_ENTITYDBL = 1u << 13,
    FTEX_ENTITYDBL2 = 1u << 14,
    FTEX_FLOATCOORDS = 1u << 15,
    FTEX_COLOURMOD = 1u << 19,
    FTEX_SPLITSCREEN = 1u << 20,
    FTEX_HEXEN2 = 1u << 21,
    FTEX_CHUNKEDDOWNLOADS = 1u << 29,
    FTEX_CSQC = 1u << 30,
    FTEX_DPFLAGS = 1u << 31,
};
// 'MVD1' bits.
enum qwd_mvd1_bit : std::uint32_t {
    MVD1_FLOATCOORDS = 1u << 0,
    MVD1_SETANGLE_REASON = 1u << 1,
    MVD1_WEAPONPREDICTION = 1u << 7,
};

// The names of the bits of each word, by bit number (null: no bit of that
// number is described).
inline constexpr const char* qwd_ftex_names[32] = {
    "SETVIEW", "SCALE", "LIGHTSTYLECOL", "TRANS", "VIEW2", nullptr, "ACCURATETIMINGS", "SOUNDDBL",
    "FATNESS", "HLBSP", "TE_BULLET", "HULLSIZE", "MODELDBL", "ENTITYDBL", "ENTITYDBL2", "FLOATCOORDS",
    nullptr, "Q2BSP", "Q3BSP", "COLOURMOD", "SPLITSCREEN", "HEXEN2", "SPAWNSTATIC2", "CUSTOMTEMPEFFECTS",
    "256PACKETENTITIES", nullptr, "SHOWPIC", "SETATTACHMENT", nullptr, "CHUNKEDDOWNLOADS", "CSQC", "DPFLAGS",
};
inline constexpr const char* qwd_fte2_names[32] = {
    "PRYDONCURSOR", "VOICECHAT", "SETANGLEDELTA", "REPLACEMENTDELTAS", "MAXPLAYERS", "PREDINFO",
    "NEWSIZEENCODING", "INFOBLOBS", "STUNAWARE", "VRINPUTS", "LERPTIME",
};
inline constexpr const char* qwd_mvd1_names[32] = {
    "FLOATCOORDS", "HIGHLAGTELEPORT", "SERVERSIDEWEAPON", "DEBUG_WEAPON", "DEBUG_ANTILAG", "HIDDEN_MESSAGES",
    "SERVERSIDEWEAPON2", "WEAPONPREDICTION", "SIMPLEPROJECTILE",
};
inline constexpr const char* const* qwd_word_bit_names[3] = {qwd_ftex_names, qwd_fte2_names, qwd_mvd1_names};

// The bits of each word whose layouts this program reads, or which change
// no layout of a QWD (a new message id alone is kept as `unknown` with the
// rest of its block, which is exact). A stream whose words hold any other
// bit (one no document describes, or the split-screen player lists, the
// replacement entity deltas and the weapon prediction of playerinfo) is
// read only as far as serverdata's game directory; the rest of that block
// and every later message are kept as bytes.
constexpr std::uint32_t QWD_FTEX_KNOWN = 0xFFFFFFFFu & ~(1u << 5) & ~(1u << 16) & ~FTEX_SPLITSCREEN &
                                         ~(1u << 25) & ~(1u << 28);
constexpr std::uint32_t QWD_FTE2_KNOWN = 0x7F7u;  // all described but REPLACEMENTDELTAS (3)
constexpr std::uint32_t QWD_MVD1_KNOWN = 0x17Fu;  // all described but WEAPONPREDICTION (7)

// The playerinfo extension byte (bits 16 to 23 of its flags) is read when
// one of these is announced.
constexpr std::uint32_t QWD_FTEX_PLAYER_BYTE = FTEX_HULLSIZE | FTEX_TRANS | FTEX_SCALE | FTEX_FATNESS;
