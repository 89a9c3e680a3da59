// The bit fields of the QWD player and entity messages, which say which
// fields follow; the decoder reads them and the writers rebuild them from
// the fields a tree holds.
#pragma once

#include <cstdint>

#include "tree/keywords.h"

// playerinfo field bits; bits 2, 3 and 4 announce the three velocity
// coordinates, bits 9 to 15 carry nothing.
enum player_field_bit : int {
    PF_PING = 1 << 0,
    PF_COMMAND = 1 << 1,
    PF_VELOCITY_FIRST_BIT = 2,
    PF_MODEL = 1 << 5,
    PF_BYTE6 = 1 << 6,
    PF_WEAPON = 1 << 7,
    PF_WEAPONFRAME = 1 << 8,
};

// Movement command bits; bits 2, 3 and 4 announce the three speeds. Bit 7
// announces the second angle from protocol 27 on, the load before.
enum command_bit : int {
    CM_ANGLE1 = 0x01,
    CM_ANGLE3 = 0x02,
    CM_SPEED_FIRST_BIT = 2,
    CM_BUTTONS = 0x20,
    CM_IMPULSE = 0x40,
    CM_ANGLE2_OR_LOAD = 0x80,
};

// Entity update bits: the low 9 bits of the word are the entity number,
// its top bit announces a byte holding the low bits of this set.
enum entity_bit : int {
    U_ANGLE1 = 1 << 0,
    U_ANGLE3 = 1 << 1,
    U_MODEL = 1 << 2,
    U_COLORMAP = 1 << 3,
    U_SKIN = 1 << 4,
    U_EFFECTS = 1 << 5,
    U_ORIGIN1 = 1 << 9,
    U_ORIGIN2 = 1 << 10,
    U_ORIGIN3 = 1 << 11,
    U_ANGLE2 = 1 << 12,
    U_FRAME = 1 << 13,
    U_REMOVE = 1 << 14,
    U_MOREBITS = 1 << 15,
};
constexpr int QWD_ENTITY_NUMBER_MASK = 511;
constexpr int QWD_ENTITY_WORD_BITS = 0xFE00;

// The extension bits of an entity update, above the word and its byte in
// one 32-bit field: bit 7 of the byte (U_EVENMORE) announces a byte of bits
// 16 to 23, bit 23 (E_YETMORE) one of bits 24 to 31. They are read only in
// a stream that announced 'FTEX' (QWD_CAP_ENTITY_EXTENSIONS); before that,
// bit 7 is a bit without meaning.
constexpr std::uint32_t U_EVENMORE = 1u << 7;
constexpr std::uint32_t E_SCALE = 1u << 16;
constexpr std::uint32_t E_TRANS = 1u << 17;
constexpr std::uint32_t E_FATNESS = 1u << 18;
constexpr std::uint32_t E_MODELDBL = 1u << 19;
constexpr std::uint32_t E_ENTITYDBL = 1u << 21;  // entity number + 512
constexpr std::uint32_t E_ENTITYDBL2 = 1u << 22;  // entity number + 1024
constexpr std::uint32_t E_YETMORE = 1u << 23;
constexpr std::uint32_t E_DRAWFLAGS = 1u << 24;
constexpr std::uint32_t E_ABSLIGHT = 1u << 25;
constexpr std::uint32_t E_COLOURMOD = 1u << 26;
constexpr std::uint32_t E_DPFLAGS = 1u << 27;
constexpr std::uint32_t E_TAGINFO = 1u << 28;
constexpr std::uint32_t E_LIGHT = 1u << 29;
constexpr std::uint32_t E_EFFECTS16 = 1u << 30;
// The extension fields with data, in the order of their bytes after the
// angles: the bit, the keyword, the 'FTEX' bit the reader needs to read it
// (0: none), and its values (bytes; shorts for taginfo and the first four of
// light).
struct entity_extension_field {
    std::uint32_t bit;
    int keyword;
    std::uint32_t gate;
};
inline constexpr entity_extension_field entity_extension_fields[] = {
    {E_SCALE, KW_SCALE, 1u << 1},       {E_TRANS, KW_ALPHA, 1u << 3},      {E_FATNESS, KW_FATNESS, 1u << 8},
    {E_DRAWFLAGS, KW_DRAWFLAGS, 1u << 21}, {E_ABSLIGHT, KW_ABSLIGHT, 1u << 21}, {E_COLOURMOD, KW_COLORMOD, 1u << 19},
    {E_DPFLAGS, KW_DPFLAGS, 0},         {E_TAGINFO, KW_TAGINFO, 0},        {E_LIGHT, KW_LIGHT, 0},
    {E_EFFECTS16, KW_EFFECTS16, 0},
};
// The number of values of each, and whether they are shorts.
constexpr int entity_extension_values(int keyword) {
    return keyword == KW_COLORMOD ? 3 : keyword == KW_TAGINFO ? 2 : keyword == KW_LIGHT ? 6 : 1;
}
constexpr bool entity_extension_value_is_short(int keyword, int index) {
    return keyword == KW_TAGINFO || (keyword == KW_LIGHT && index < 4);
}

// playerinfo flags with the extension byte (bits 16 to 23, announced by
// bit 15 where the stream reads it: QWD_CAP_PLAYER_BYTE): the fields with
// data after weaponframe, in their order, with the 'FTEX' bit the reader
// needs.
constexpr int PF_EXTRA = 1 << 15;
struct player_extension_field {
    int bit;
    int keyword;
    std::uint32_t gate;
    int values;
};
inline constexpr player_extension_field player_extension_fields[] = {
    {1 << 16, KW_SCALE, 1u << 1, 1},   {1 << 17, KW_ALPHA, 1u << 3, 1},     {1 << 18, KW_FATNESS, 1u << 8, 1},
    {1 << 14, KW_HULLSIZE, 1u << 11, 1}, {1 << 19, KW_COLORMOD, 1u << 19, 3},
};
