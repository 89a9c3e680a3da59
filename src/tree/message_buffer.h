// One block of a Quake-family demo in memory, and the field codecs that
// read and write it.
//
// Every codec reads or writes at `position` and moves it past the bytes it
// handled. All multi-byte numbers are little-endian, whatever the machine.
//
// Bounds. The codecs are the only code that touches `data`, so they own the
// bounds and the decoders and writers built on them need no checks:
//
//  - A read never goes past `end` (nor past the buffer, whatever `end`
//    says). A read that would sets `overrun`, returns zeros (an empty
//    string, vector 0 of the direction table for read_dir), and moves both
//    `position` and `end` to the last readable byte boundary, so that every
//    `while (position < end)` loop of a decoder finishes and every
//    read-until-zero loop ends at once.
//  - A write never goes past the capacity. A write that would sets
//    `overrun`, writes nothing and moves `position` to the capacity.
//
// The owner of the buffer checks the flag once per block: a container after
// decoding a block (message_buffer_check with its "bad ... file" code and
// the file name), a block writer after filling one. A decoded tree of an
// overrun block is garbage: release it, then report.
#pragma once

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/little_endian.h"

// The largest block of any format: 16 header bytes and 65536 message bytes.
constexpr std::size_t MESSAGE_BUFFER_CAPACITY = 16 + 65536;
// The caller's area for read_string: at most 2047 bytes and a terminator.
constexpr std::size_t MESSAGE_STRING_SIZE = 2048;

struct message_buffer {
    std::size_t size = 0;                      // block bytes held
    std::uint8_t data[MESSAGE_BUFFER_CAPACITY];  // the block as stored in its file
    std::size_t position = 0;                  // next byte to read or write
    std::size_t end = 0;                       // one past the last message byte
    long block_offset = 0;                     // file offset of data[0]
    bool overrun = false;                      // a read passed `end` or a write the capacity
    // The sizes of coords and angles; the DEM decoder and writer set them
    // from the protocol state of the last serverinfo (dem_protocol).
    std::uint8_t coord_form = 0;  // a COORD_* form
    std::uint8_t angle_form = 0;  // an ANGLE_* form
};

struct message_buffer_forms {
    std::uint8_t coord_form = 0;
    std::uint8_t angle_form = 0;
};

// Coords: short of 1/8 units, short + byte of 1/255, float, long of 1/16 units.
enum : std::uint8_t { COORD_SHORT8, COORD_SHORT_BYTE, COORD_FLOAT, COORD_LONG16 };
// Angles: char of 1/256 turns, short of 1/65536 turns, float degrees.
enum : std::uint8_t { ANGLE_CHAR, ANGLE_SHORT, ANGLE_FLOAT };


// After the container has put `size` bytes into `data`: size and end =
// `size` (at most the capacity), position 0, overrun cleared.
void message_buffer_load(message_buffer& buffer, std::size_t size, long block_offset);
// Before a block writer fills the buffer from its start.
void message_buffer_start_writing(message_buffer& buffer);
// Overrun: fatal_error(code, "%s", file_name). Containers pass ERR_BAD_DEM,
// ERR_BAD_QWD or ERR_BAD_DM2.
void message_buffer_check(const message_buffer& buffer, int code, const char* file_name);

// The slow paths of the codecs; they set the flag as described above.
void message_buffer_read_overrun(message_buffer& buffer);
void message_buffer_write_overrun(message_buffer& buffer);

// The place of `count` readable bytes at `position`, advanced past them, or
// null after an overrun.
inline const std::uint8_t* message_buffer_take(message_buffer& buffer, std::size_t count) {
    const std::size_t limit = buffer.end < MESSAGE_BUFFER_CAPACITY ? buffer.end : MESSAGE_BUFFER_CAPACITY;
    if (buffer.position > limit || limit - buffer.position < count) [[unlikely]] {
        message_buffer_read_overrun(buffer);
        return nullptr;
    }
    const std::uint8_t* at = buffer.data + buffer.position;
    buffer.position += count;
    return at;
}

// The place for `count` bytes to write at `position`, advanced past them, or
// null after an overrun.
inline std::uint8_t* message_buffer_put(message_buffer& buffer, std::size_t count) {
    if (buffer.position > MESSAGE_BUFFER_CAPACITY || MESSAGE_BUFFER_CAPACITY - buffer.position < count)
        [[unlikely]] {
        message_buffer_write_overrun(buffer);
        return nullptr;
    }
    std::uint8_t* at = buffer.data + buffer.position;
    buffer.position += count;
    return at;
}

// --- Primitive codecs ----------------------------------------------------------

inline int read_byte(message_buffer& b) {
    const std::uint8_t* p = message_buffer_take(b, 1);
    return p != nullptr ? p[0] : 0;
}
inline int read_char(message_buffer& b) {
    const std::uint8_t* p = message_buffer_take(b, 1);
    return p != nullptr ? static_cast<std::int8_t>(p[0]) : 0;
}
inline int read_short(message_buffer& b) {
    const std::uint8_t* p = message_buffer_take(b, 2);
    return p != nullptr ? load_le16_signed(p) : 0;
}
inline std::uint32_t read_u32(message_buffer& b) {
    const std::uint8_t* p = message_buffer_take(b, 4);
    return p != nullptr ? load_le32(p) : 0;
}
inline std::int32_t read_long(message_buffer& b) { return static_cast<std::int32_t>(read_u32(b)); }
inline float read_float(message_buffer& b) {
    const std::uint32_t bits = read_u32(b);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void write_byte(message_buffer& b, int v) {
    if (std::uint8_t* p = message_buffer_put(b, 1)) p[0] = static_cast<std::uint8_t>(v);
}
inline void write_char(message_buffer& b, int v) { write_byte(b, v); }
inline void write_short(message_buffer& b, int v) {
    if (std::uint8_t* p = message_buffer_put(b, 2)) {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
}
inline void write_u32(message_buffer& b, std::uint32_t v) {
    if (std::uint8_t* p = message_buffer_put(b, 4)) {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v >> 16);
        p[3] = static_cast<std::uint8_t>(v >> 24);
    }
}
inline void write_long(message_buffer& b, std::int32_t v) { write_u32(b, static_cast<std::uint32_t>(v)); }
inline void write_float(message_buffer& b, float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    write_u32(b, bits);
}

// Copies bytes into `out` (MESSAGE_STRING_SIZE bytes) up to a 0 byte or
// 2047 bytes, terminates it, and moves `position` one byte further: past the
// 0 byte, or past the 2048th byte of a longer string (whose remainder is then
// read as the following fields). Returns `out`.
char* read_string(message_buffer& b, char* out);
// The text's bytes and a 0 byte.
void write_string(message_buffer& b, const char* text);

// --- Scaled codecs -------------------------------------------------------------
//
// Reading: the integer times the scale, rounded once to single precision.
// Writing: trunc(x * scale) computed in double, cut to the field's low 8 or
// 16 bits. Scaled values beyond the 64-bit range, and non-numbers, write 0
// (the demos never hold such values).

// trunc(v) for the writers, 0 beyond the 64-bit range and for non-numbers.
inline std::int64_t truncate_scaled(double v) {
    if (!(v > -9.2e18 && v < 9.2e18)) return 0;
    return static_cast<std::int64_t>(v);
}

inline float read_angle16(message_buffer& b) { return static_cast<float>(read_short(b) * 360.0 / 65536.0); }
inline float read_coord(message_buffer& b) {
    switch (b.coord_form) {
    case COORD_SHORT_BYTE: {
        int whole = read_short(b);
        return static_cast<float>(whole + read_byte(b) / 255.0);
    }
    case COORD_FLOAT: return read_float(b);
    case COORD_LONG16: return static_cast<float>(read_long(b) / 16.0);
    default: return static_cast<float>(read_short(b) * 0.125);
    }
}
inline float read_angle(message_buffer& b) {
    switch (b.angle_form) {
    case ANGLE_SHORT: return read_angle16(b);
    case ANGLE_FLOAT: return read_float(b);
    default: return static_cast<float>(read_char(b) * 360.0 / 256.0);
    }
}
inline float read_byte255(message_buffer& b) { return static_cast<float>(read_byte(b) / 255.0); }
inline float read_char4(message_buffer& b) { return static_cast<float>(read_char(b) * 0.25); }

// The integers the scaled writers store, before they are cut to the
// field's low 8 or 16 bits (the text parser checks them against the field).
inline std::int64_t scaled_coord(float x) { return truncate_scaled(x * 8.0); }
inline std::int64_t scaled_angle(float x) { return truncate_scaled(x * 256.0 / 360.0); }
inline std::int64_t scaled_angle16(float x) { return truncate_scaled(x * 65536.0 / 360.0); }
inline std::int64_t scaled_byte255(float x) { return truncate_scaled(x * 255.0); }
inline std::int64_t scaled_char4(float x) { return truncate_scaled(x * 4.0); }
inline std::int64_t scaled_char16(float x) { return truncate_scaled(x * 16.0); }
inline std::int64_t scaled_byte255r(float x) { return truncate_scaled(x * 255.0 + 0.5); }
inline std::int64_t scaled_byte64(float x) { return truncate_scaled(x * 64.0); }
inline std::int64_t scaled_byte1000(float x) { return truncate_scaled(x * 1000.0); }

inline void write_angle16(message_buffer& b, float x) {
    write_short(b, static_cast<int>(scaled_angle16(x) & 0xFFFF));
}
// The wider forms round half away from zero, as the engines do.
inline std::int64_t rounded_scaled(double v) { return truncate_scaled(v > 0 ? v + 0.5 : v - 0.5); }
inline void write_coord(message_buffer& b, float x) {
    switch (b.coord_form) {
    case COORD_SHORT_BYTE: {
        // The inverse of the reader (whole + byte / 255): the whole part is
        // the floor and the byte the nearest 255th of what is left, so a
        // value read comes back as its bytes, negative ones too.
        const double value = x;
        std::int64_t whole = std::isfinite(value) ? truncate_scaled(std::floor(value)) : 0;
        std::int64_t part = std::isfinite(value) ? static_cast<std::int64_t>(std::lround((value - std::floor(value)) * 255.0)) : 0;
        if (part >= 255) {
            ++whole;
            part = 0;
        }
        write_short(b, static_cast<int>(whole & 0xFFFF));
        write_byte(b, static_cast<int>(part & 0xFF));
        break;
    }
    case COORD_FLOAT: write_float(b, x); break;
    case COORD_LONG16: write_long(b, static_cast<std::int32_t>(rounded_scaled(x * 16.0) & 0xFFFFFFFF)); break;
    default: write_short(b, static_cast<int>(scaled_coord(x) & 0xFFFF)); break;
    }
}
inline void write_angle(message_buffer& b, float x) {
    switch (b.angle_form) {
    case ANGLE_SHORT: write_angle16(b, x); break;
    case ANGLE_FLOAT: write_float(b, x); break;
    default: write_byte(b, static_cast<int>(scaled_angle(x) & 0xFF)); break;
    }
}
inline void write_byte255(message_buffer& b, float x) { write_byte(b, static_cast<int>(scaled_byte255(x) & 0xFF)); }
inline void write_char4(message_buffer& b, float x) { write_byte(b, static_cast<int>(scaled_char4(x) & 0xFF)); }
inline void write_char16(message_buffer& b, float x) { write_byte(b, static_cast<int>(scaled_char16(x) & 0xFF)); }
inline void write_byte255r(message_buffer& b, float x) {
    write_byte(b, static_cast<int>(scaled_byte255r(x) & 0xFF));
}
inline void write_byte64(message_buffer& b, float x) { write_byte(b, static_cast<int>(scaled_byte64(x) & 0xFF)); }
inline void write_byte1000(message_buffer& b, float x) {
    write_byte(b, static_cast<int>(scaled_byte1000(x) & 0xFF));
}

// The coord size of the buffer set to `form` for the scope's lifetime: for
// the fields whose size differs from the stream's other coords.
struct coord_form_scope {
    message_buffer& buffer;
    std::uint8_t saved;
    coord_form_scope(message_buffer& b, std::uint8_t form) : buffer(b), saved(b.coord_form) { b.coord_form = form; }
    ~coord_form_scope() { buffer.coord_form = saved; }
    coord_form_scope(const coord_form_scope&) = delete;
    coord_form_scope& operator=(const coord_form_scope&) = delete;
};

// --- Directions ----------------------------------------------------------------

struct direction_vector {
    float x, y, z;
};
constexpr int DIRECTION_COUNT = 162;
// The 162 vertex normals of the engine's published normal table, in order.
extern const direction_vector direction_table[DIRECTION_COUNT];

// The vector of the byte read; a byte above 161 gives vector 0.
void read_dir(message_buffer& b, float out[3]);
// The index of the nearest table vector (largest dot product, ties to the
// lower index; 255 when no product exceeds -999999, i.e. for non-numbers).
int direction_index(float x, float y, float z);
inline void write_dir(message_buffer& b, float x, float y, float z) { write_byte(b, direction_index(x, y, z)); }

// --- Grouped codecs --------------------------------------------------------------

inline void read_coord_vector(message_buffer& b, float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = read_coord(b);
}
inline void read_char4_vector(message_buffer& b, float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = read_char4(b);
}
inline void read_byte255_4(message_buffer& b, float out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = read_byte255(b);
}
inline void write_char4_vector(message_buffer& b, const float v[3]) {
    for (int i = 0; i < 3; ++i) write_char4(b, v[i]);
}

// The first place where the `pattern_length` bytes of `pattern` occur in the
// `length` bytes at `data`, or null. An empty pattern matches at `data`.
const std::uint8_t* find_bytes(const std::uint8_t* data, std::size_t length, const std::uint8_t* pattern,
                               std::size_t pattern_length);
