// Fast number forms of the tree text writer.
#pragma once

#include <cstdint>

// Writes `value` as printf's "%#.9g" would (nine significant digits, the
// point and trailing zeros kept, exponent form outside 1e-4..1e9) and
// returns the end of the text (not terminated). `out` holds 32 characters.
char* format_float_g9(double value, char* out);

// The fraction bits of the NaN that arithmetic produces by default (the
// quiet bit alone), which the text writes as plain "nan".
constexpr std::uint32_t DEFAULT_NAN_FRACTION = 0x400000;

// Writes a float that is infinite or not a number in the form the scanner
// reads back to the same bits: "inf", "nan" for the default NaN, and
// "nan(0xFFFFFF)" with the 23 fraction bits of any other NaN; each after a
// minus sign when the sign bit is set. Returns the end of the text (not
// terminated). `out` holds 16 characters.
char* format_float_nonfinite(float value, char* out);
