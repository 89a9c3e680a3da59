// The variable-width LZW decoder of DMO chunks.
#pragma once

#include <cstdint>

// Negative results of lzw_decompress.
enum lzw_result : long {
    LZW_NO_MEMORY = -1,        // the dictionary tables cannot be allocated
    LZW_CODE_TOO_WIDE = -2,    // the code width would exceed 15 bits
    LZW_INPUT_TOO_SHORT = -3,  // a code needs more bytes than the input holds
    LZW_UNDEFINED_CODE = -4,   // a code names an entry not yet defined
    LZW_OUTPUT_FULL = -5,      // the output area is full
};

// Decodes `input_length` bytes into `output` (at most `capacity` bytes) and
// returns the number of bytes written or one of the negative results above.
// A `string_total` of 0 means the input is stored as is; otherwise decoding
// stops when the dictionary reaches `string_total` entries (256 plus the
// number of codes) or the input is used up. Codes are 9 to 15 bits wide,
// packed from the least significant bit; there is no clear and no end code.
// Never reads beyond the input or writes beyond the capacity.
// Not reentrant: the dictionary tables are shared by all calls of the run.
long lzw_decompress(const std::uint8_t* input, long input_length, std::uint8_t* output, long capacity,
                    long string_total);
