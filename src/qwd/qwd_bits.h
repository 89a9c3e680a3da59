// The bit fields of the QWD player and entity messages, which say which
// fields follow; the decoder reads them and the writers rebuild them from
// the fields a tree holds.
#pragma once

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
