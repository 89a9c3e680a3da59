// Fast number forms of the tree text writer.
#pragma once

// Writes `value` as printf's "%#.9g" would (nine significant digits, the
// point and trailing zeros kept, exponent form outside 1e-4..1e9) and
// returns the end of the text (not terminated). `out` holds 32 characters.
char* format_float_g9(double value, char* out);
