// "%#.9g" without the cost of printf: std::to_chars gives the correctly
// rounded nine digits in exponent form (the same digits printf gives), and
// the fixed form is laid out from them by the rules of %g.
#include "tree/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

char* format_float_g9(double value, char* out) {
    if (!std::isfinite(value)) return out + std::snprintf(out, 32, "%#.9g", value);
    char scientific[32];
    const auto result = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific, 8);
    const char* text = scientific;
    char* at = out;
    if (*text == '-') *at++ = *text++;
    // text: d.dddddddde[+-]XX
    char digits[9];
    digits[0] = text[0];
    std::memcpy(digits + 1, text + 2, 8);
    const char* exponent_text = text + 11;
    int exponent = 0;
    std::from_chars(exponent_text + (exponent_text[0] == '+' ? 1 : 0), result.ptr, exponent);
    if (exponent < -4 || exponent >= 9) {
        const std::size_t length = static_cast<std::size_t>(result.ptr - text);
        std::memcpy(at, text, length);
        return at + length;
    }
    if (exponent >= 0) {
        std::memcpy(at, digits, static_cast<std::size_t>(exponent) + 1);
        at += exponent + 1;
        *at++ = '.';
        std::memcpy(at, digits + exponent + 1, static_cast<std::size_t>(8 - exponent));
        return at + (8 - exponent);
    }
    *at++ = '0';
    *at++ = '.';
    for (int zero = -1; zero > exponent; --zero) *at++ = '0';
    std::memcpy(at, digits, 9);
    return at + 9;
}

char* format_float_nonfinite(float value, char* out) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t fraction = bits & 0x7FFFFF;
    char* at = out;
    if (bits >> 31) *at++ = '-';
    if (fraction == 0) {
        std::memcpy(at, "inf", 3);
        return at + 3;
    }
    if (fraction == DEFAULT_NAN_FRACTION) {
        std::memcpy(at, "nan", 3);
        return at + 3;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    std::memcpy(at, "nan(0x", 6);
    at += 6;
    for (int shift = 20; shift >= 0; shift -= 4) *at++ = digits[fraction >> shift & 15];
    *at++ = ')';
    return at;
}
