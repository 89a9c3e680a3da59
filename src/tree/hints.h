// Value hints and statement hints.
//
// On a value node the hint names the binary encoding that write_argument
// uses for the value (the decoders set the hint of the encoding they read
// the value with; the text parser sets the same hints). On a statement node
// the hint selects the writer of the message in the format's block writer.
// The hints of one format's own writers are in its folder (dem_hints.h,
// qwd_hints.h, dm2_hints.h), each format in a range of its own.
#pragma once

enum value_hint : int {
    HINT_NONE = 0,         // no encoding of its own: the format writer handles the value
    HINT_BYTE = 2,         // INT: 1 byte, the low 8 bits
    HINT_SHORT = 3,        // INT: 2 bytes, the low 16 bits
    HINT_LONG = 4,         // INT: 4 bytes
    HINT_COORD = 5,        // FLOAT: write_coord
    HINT_FLOAT = 6,        // FLOAT: write_float
    HINT_ANGLE = 8,        // FLOAT: write_angle
    HINT_STRING = 10,      // STRING: write_string
    HINT_STRING_LIST = 11, // STRING: write_string; the last of its list adds one 0 byte
    HINT_CHAR16 = 12,      // FLOAT: write_char16
    HINT_BYTE255R = 13,    // FLOAT: write_byte255r
    HINT_BYTE64 = 14,      // FLOAT: write_byte64
    HINT_CHAR = 22,        // FLOAT: the low 8 bits of trunc(value)
    HINT_DIR_PART = 24,    // FLOAT: nothing (y or z of a direction; also marks silent comment nodes)
    HINT_VARINT = 25,      // INT: 1, 2 or 4 bytes by size, no size marker
    HINT_BYTE1000 = 26,    // FLOAT: write_byte1000
    HINT_ANGLE16 = 27,     // FLOAT: write_angle16
    HINT_DIR = 28,         // FLOAT: write_dir of this and the next two values
    HINT_CHAR4 = 29,       // FLOAT: write_char4
    HINT_BYTE255 = 30,     // FLOAT: write_byte255
    HINT_BYTESHORT = 31,   // INT: 1 byte up to 255, else 2 bytes
};

enum statement_hint : int {
    HINT_MESSAGE = 1,          // ordinary message: write_statement (also the hint of BYTEHEX and TIME values)
    HINT_UNKNOWN_MESSAGE = 15, // `unknown` message: write_unknown_statement
    HINT_UNICAST = 32,         // the DM2 `unicast` statement (the prefix statement of the driver)
};
