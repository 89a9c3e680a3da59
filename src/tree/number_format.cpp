// "%#.9g" without the cost of printf. Whole numbers of 256ths, which are
// most floats of a recording, are laid out from their whole part and their
// eight decimals. For others the nine significant digits, correctly
// rounded (ties to even, as printf rounds), come from exact integer
// arithmetic for the floats the text mostly holds (those from 1e-4 up to
// 1e9, the fixed form), and from std::to_chars for any other value; the
// text is then laid out from them by the rules of %g.
#include "tree/number_format.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/runtime.h"

namespace {

constexpr std::uint64_t NINE_DIGITS_LOW = 100000000;
constexpr std::uint64_t NINE_DIGITS_END = 1000000000;

// "00" to "99", to write the digits of a number two at a time.
constexpr std::array<char, 200> DIGIT_PAIRS = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

void put_two_digits(std::uint32_t number, char* out) { std::memcpy(out, &DIGIT_PAIRS[2 * number], 2); }

// The digits of a number below 10^9, nine with leading zeros.
void put_nine_digits(std::uint32_t number, char digits[9]) {
    digits[0] = static_cast<char>('0' + number / 100000000);
    const std::uint32_t high = number / 10000 % 10000, low = number % 10000;
    put_two_digits(high / 100, digits + 1);
    put_two_digits(high % 100, digits + 3);
    put_two_digits(low / 100, digits + 5);
    put_two_digits(low % 100, digits + 7);
}

// The nine digits and the decimal exponent of the first digit of a
// positive float from 1e-4 up to 1e9, scaled by 10^(8 - exponent) (a scale
// from 0 to 13) and rounded exactly.
void float_nine_digits(float value, char digits[9], int& exponent) {
    const int biased = static_cast<int>(std::bit_cast<std::uint32_t>(value) >> 23 & 0xFF);
    // floor(log10 2^b) for the leading bit b: the exponent or one less.
    exponent = ((biased - 127) * 1233) >> 12;
    std::uint64_t scaled = float_scaled_by_power_of_ten(value, 8 - exponent);
    if (scaled > NINE_DIGITS_END) {  // ten digits: the exponent was one less
        ++exponent;
        scaled = float_scaled_by_power_of_ten(value, 8 - exponent);
    }
    if (scaled == NINE_DIGITS_END) {  // rounded up to the next power of ten
        scaled = NINE_DIGITS_LOW;
        ++exponent;
    }
    put_nine_digits(static_cast<std::uint32_t>(scaled), digits);
}

// The same for any finite double, through std::to_chars.
void any_nine_digits(double value, char digits[9], int& exponent) {
    char scientific[32];
    const auto result =
        std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value), std::chars_format::scientific, 8);
    // scientific: d.dddddddde[+-]XX
    digits[0] = scientific[0];
    std::memcpy(digits + 1, scientific + 2, 8);
    const char* exponent_text = scientific + 11;
    exponent = 0;
    std::from_chars(exponent_text + (exponent_text[0] == '+' ? 1 : 0), result.ptr, exponent);
}

// The two digits of a number below 100 as the low bytes of a word, in the
// order they have in memory on a little-endian machine.
std::uint64_t two_digits_word(std::uint32_t number) {
    std::uint16_t pair;
    std::memcpy(&pair, &DIGIT_PAIRS[2 * number], 2);
    return pair;
}

// The text of a magnitude that is a whole number of 256ths below 10^6, when
// the decimals %#.9g keeps hold every decimal it has; null for any other.
// Most floats of a recording are such numbers (coordinates are eighths, the
// angles of a byte multiples of 1.40625), and a 256th has eight decimals
// that end there (1/256 = 0.00390625), so their text needs no rounding. The
// digits are put together in words and stored whole: reading back digits
// just stored one or two at a time stalls the processor.
char* put_whole_256ths(double magnitude, char* at) {
    if constexpr (std::endian::native != std::endian::little) return nullptr;
    if (!(magnitude < 1e6)) return nullptr;
    const double scaled = magnitude * 256;  // exact: a float times a power of two
    const auto units = static_cast<std::uint32_t>(scaled);
    if (static_cast<double>(units) != scaled) return nullptr;
    const std::uint32_t whole = units >> 8;
    const std::uint32_t decimals = (units & 255) * 390625;  // the fraction's eight decimals
    const std::uint64_t fraction = two_digits_word(decimals / 1000000) | two_digits_word(decimals / 10000 % 100) << 16 |
                                   two_digits_word(decimals / 100 % 100) << 32 | two_digits_word(decimals % 100) << 48;
    static constexpr char zeros[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
    if (whole == 0) {
        // Zero has eight zeros after the point. Any other has nine digits
        // from its first nonzero one, which the eight decimals reach: the
        // rest are zeros.
        *at++ = '0';
        *at++ = '.';
        std::memcpy(at, &fraction, 8);
        if (decimals == 0) return at + 8;
        std::memcpy(at + 8, zeros, 8);
        const int leading_zeros = decimals < 1000000 ? 2 : decimals < 10000000 ? 1 : 0;
        return at + 9 + leading_zeros;
    }
    std::uint64_t whole_text = 0;  // the first digit in the low byte
    std::size_t whole_digits = 0;
    for (std::uint32_t rest = whole; rest != 0; rest /= 10, ++whole_digits)
        whole_text = whole_text << 8 | static_cast<std::uint64_t>('0' + rest % 10);
    // Nine significant digits leave 9 - whole_digits decimals: the text is
    // exact when the fraction has no more. A fraction of j 256ths with j a
    // multiple of 2^t (and no higher power) has 8 - t decimals, so its low
    // whole_digits - 1 bits must be zero.
    if ((units & 255 & ((1u << (whole_digits - 1)) - 1)) != 0) return nullptr;
    std::memcpy(at, &whole_text, 8);
    at += whole_digits;
    *at++ = '.';
    std::memcpy(at, &fraction, 8);
    return at + (9 - whole_digits);
}

}  // namespace

char* format_float_g9(double value, char* out) {
    if (!std::isfinite(value)) return out + std::snprintf(out, 32, "%#.9g", value);
    *out = '-';  // kept only when the sign bit is set
    if (char* end = put_whole_256ths(std::fabs(value), out + (std::signbit(value) ? 1 : 0))) return end;
    char digits[17] = {};  // nine digits, and room for the fixed-size copies below
    int exponent = 0;
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0)
        std::memset(digits, '0', 9);
    else if (magnitude >= 1e-4 && magnitude < 1e9 && static_cast<double>(static_cast<float>(value)) == value)
        float_nine_digits(static_cast<float>(magnitude), digits, exponent);
    else
        any_nine_digits(value, digits, exponent);

    char* at = out;
    if (std::signbit(value)) *at++ = '-';
    if (exponent < -4 || exponent >= 9) {
        *at++ = digits[0];
        *at++ = '.';
        std::memcpy(at, digits + 1, 8);
        at += 8;
        *at++ = 'e';
        *at++ = exponent < 0 ? '-' : '+';
        const int power = exponent < 0 ? -exponent : exponent;  // at least two digits, as printf writes it
        if (power >= 100) *at++ = static_cast<char>('0' + power / 100);
        *at++ = static_cast<char>('0' + power / 10 % 10);
        *at++ = static_cast<char>('0' + power % 10);
        return at;
    }
    if (exponent >= 0) {
        // The digits before the point, then those after it: copies of fixed
        // size that go past the end, which the next one or the caller's
        // room takes, rather than calls to memcpy.
        std::memcpy(at, digits, 9);
        at[exponent + 1] = '.';
        std::memcpy(at + exponent + 2, digits + exponent + 1, 8);
        return at + 10;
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
