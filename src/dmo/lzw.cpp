// LZW decoding of DMO chunk data.
//
// Entry n of the dictionary (256 and above) is the string of its prefix code
// followed by its suffix byte; codes below 256 are single bytes. Each code
// read defines the next entry: its prefix is that code, and its suffix is
// the first byte of the next code's string. The suffix is set provisionally
// to this code's own first byte so that the next code may already name the
// new entry.
#include "dmo/lzw.h"

#include <cstring>
#include <new>

namespace {

constexpr int LZW_FIRST_WIDTH = 9;
constexpr int LZW_MAX_WIDTH = 15;
constexpr long LZW_TABLE_SIZE = 1L << LZW_MAX_WIDTH;  // 32768
constexpr long LZW_FIRST_ENTRY = 256;

struct lzw_tables {
    std::uint32_t prefix[LZW_TABLE_SIZE];
    std::uint8_t suffix[LZW_TABLE_SIZE];
    std::uint8_t stack[LZW_TABLE_SIZE];
};

// Allocated at the first decompression and kept for the rest of the run.
lzw_tables* shared_tables() {
    static lzw_tables* tables = new (std::nothrow) lzw_tables;
    return tables;
}

}  // namespace

long lzw_decompress(const std::uint8_t* input, long input_length, std::uint8_t* output, long capacity,
                    long string_total) {
    lzw_tables* tables = shared_tables();
    if (!tables) return LZW_NO_MEMORY;

    if (string_total == 0) {
        if (input_length > capacity) return LZW_OUTPUT_FULL;
        if (input_length > 0) std::memcpy(output, input, static_cast<std::size_t>(input_length));
        return input_length < 0 ? 0 : input_length;
    }

    int width = LZW_FIRST_WIDTH;
    long next_entry = LZW_FIRST_ENTRY;
    long width_limit = 1L << width;
    std::uint32_t accumulator = 0;
    int held_bits = 0;
    long taken = 0;
    long written = 0;

    for (;;) {
        while (held_bits < width) {
            if (taken >= input_length) return LZW_INPUT_TOO_SHORT;
            accumulator |= static_cast<std::uint32_t>(input[taken++]) << held_bits;
            held_bits += 8;
        }
        long code = static_cast<long>(accumulator & ((1u << width) - 1));
        accumulator >>= width;
        held_bits -= width;

        if (code >= next_entry) return LZW_UNDEFINED_CODE;
        tables->prefix[next_entry] = static_cast<std::uint32_t>(code);

        // Every prefix is below its own entry, so the walk ends, and it pushes
        // at most next_entry - 256 bytes, fewer than the stack holds.
        long depth = 0;
        while (code >= LZW_FIRST_ENTRY) {
            tables->stack[depth++] = tables->suffix[code];
            code = tables->prefix[code];
        }
        std::uint8_t first = static_cast<std::uint8_t>(code);

        if (written >= capacity) return LZW_OUTPUT_FULL;
        output[written++] = first;
        while (depth > 0) {
            if (written >= capacity) return LZW_OUTPUT_FULL;
            output[written++] = tables->stack[--depth];
        }

        tables->suffix[next_entry - 1] = first;
        tables->suffix[next_entry] = first;

        ++next_entry;
        if (next_entry == width_limit) {
            ++width;
            width_limit = 1L << width;
            if (width > LZW_MAX_WIDTH) return LZW_CODE_TOO_WIDE;
        }
        if (taken >= input_length || next_entry >= string_total) return written;
    }
}
