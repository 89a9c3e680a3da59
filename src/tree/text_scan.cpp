// The scanner of the text notation, written by hand.
//
// At every place the longest piece of input that a rule matches wins, and
// of two pieces of equal length the earlier rule: comment, string,
// keyword, decimal integer, hexadecimal integer, real, non-finite real,
// single characters, blanks, line ends, words (an error), and any other
// byte, which passes through to standard output.
//
// A non-finite real is what the tree writer writes for a float that is
// infinite or not a number: an optional minus sign and "inf" or "nan" not
// followed by a letter, digit or underscore, or an optional minus sign and
// "nan(0x" with the hexadecimal fraction bits of the NaN and ")". It gives
// the float of exactly those bits, so such values survive a round trip.
//
// The input is read in 64 KiB blocks into a window that keeps the unread
// rest; the window only grows when one token (a long word or number, or a
// comment whose line end has not been seen yet) is longer than it.
#include "tree/text_scan.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/runtime.h"
#include "tree/node.h"
#include "tree/node_region.h"
#include "tree/number_format.h"

namespace {

constexpr std::size_t READ_BLOCK = 64 * 1024;
// Reals from here on would round to infinity as single precision numbers:
// the largest single plus half of its last unit.
constexpr double FLOAT_OUT_OF_RANGE = 3.4028235677973366e38;

struct scanner_state {
    std::FILE* input = nullptr;
    std::unique_ptr<char[]> window;
    std::size_t capacity = 0;
    std::size_t start = 0;  // first unread byte
    std::size_t fill = 0;   // one past the last byte read
    bool at_eof = false;
    // Set once a comment met the end of the input before a line end: no
    // later "//" can be a comment either.
    bool no_line_end_left = false;
    int line = 1;
    std::string text;  // the string or word being collected
    std::string name;  // of the input, for error lines ("" when not known)
};

scanner_state scanner;

[[noreturn]] void input_failed() {
    std::fputs("input in flex scanner failed\n", stderr);
    std::fflush(nullptr);
    end_run(2);
}

// Makes byte `offset` of the unread input available; false at the end.
bool refill(std::size_t offset) {
    scanner_state& s = scanner;
    while (s.fill - s.start <= offset) {
        if (s.at_eof || s.input == nullptr) return false;
        if (s.start > 0) {
            std::memmove(s.window.get(), s.window.get() + s.start, s.fill - s.start);
            s.fill -= s.start;
            s.start = 0;
        }
        if (s.capacity - s.fill < READ_BLOCK) {
            const std::size_t grown = std::max(s.capacity * 2, s.fill + READ_BLOCK);
            std::unique_ptr<char[]> bigger(new char[grown]);
            std::memcpy(bigger.get(), s.window.get(), s.fill);
            s.window = std::move(bigger);
            s.capacity = grown;
        }
        const std::size_t got = std::fread(s.window.get() + s.fill, 1, s.capacity - s.fill, s.input);
        if (got == 0) {
            if (std::ferror(s.input)) input_failed();
            s.at_eof = true;
        }
        s.fill += got;
    }
    return true;
}

// The byte at `offset` of the unread input, or -1 at the end.
inline int peek(std::size_t offset) {
    scanner_state& s = scanner;
    if (s.start + offset < s.fill || refill(offset))
        return static_cast<unsigned char>(s.window[s.start + offset]);
    return -1;
}

inline const char* unread() { return scanner.window.get() + scanner.start; }
inline void consume(std::size_t count) { scanner.start += count; }

// Character classes, one table lookup per byte.
enum : unsigned char { CLASS_DIGIT = 1, CLASS_HEX = 2, CLASS_WORD = 4 };
constexpr auto char_classes = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (digit) table[static_cast<std::size_t>(c)] |= CLASS_DIGIT;
        if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) table[static_cast<std::size_t>(c)] |= CLASS_HEX;
        if (digit || letter || c == '_') table[static_cast<std::size_t>(c)] |= CLASS_WORD;
    }
    return table;
}();

// -1 (the end of the input) belongs to no class.
inline bool in_class(int c, unsigned char cls) {
    return c >= 0 && (char_classes[static_cast<std::size_t>(c)] & cls) != 0;
}
inline bool is_digit(int c) { return in_class(c, CLASS_DIGIT); }
inline bool is_hex_digit(int c) { return in_class(c, CLASS_HEX); }
inline bool is_octal_digit(int c) { return c >= '0' && c <= '7'; }
inline bool is_word_byte(int c) { return in_class(c, CLASS_WORD); }
inline int hex_value(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The offset of the first byte from `from` on that is not of class `cls`
// (or the end of the input). Runs over the bytes in the window and reads
// more only when the run reaches its end.
std::size_t run_length(std::size_t from, unsigned char cls) {
    std::size_t k = from;
    for (;;) {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(unread());
        const std::size_t available = scanner.fill - scanner.start;
        while (k < available && (char_classes[bytes[k]] & cls) != 0) ++k;
        if (k < available || !refill(k)) return k;
    }
}

// Where stray characters go: standard output, unless a conversion writes its
// binary there (text_scan_stray_output).
std::FILE* stray_output = nullptr;

// On standard error they start a line of their own.
[[gnu::noinline]] void stray(int c) {
    if (stray_output == stderr) status_line_end();
    std::fputc(c, stray_output != nullptr ? stray_output : stdout);
}

// One error line naming the input and the line: "<program>: <input>: line
// N[: <what>]: <text of the code>".
[[noreturn]] void scan_error(int code, std::string_view what) {
    const std::string input = scanner.name.empty() ? std::string() : scanner.name + ": ";
    if (what.empty()) fatal_error(code, "%sline %d", input.c_str(), scanner.line);
    fatal_error(code, "%sline %d: %.*s", input.c_str(), scanner.line, static_cast<int>(what.size()), what.data());
}

[[noreturn]] void out_of_bounds(std::string_view constant) { scan_error(ERR_DEM_OUT_OF_BOUNDS, constant); }

// The keywords in an open-addressing hash table built at compile time: a
// lookup hashes the word once and compares with one keyword, rarely more.
// The hash takes the length and the first two and last two bytes of the
// word, so it costs the same for any word (one multiplication).
constexpr std::size_t KEYWORD_SLOTS = 1024;  // a power of two, over 4 times the keywords

constexpr std::uint32_t keyword_hash(const char* text, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])); };
    const std::size_t second = length > 1 ? 1 : 0;
    const std::uint32_t key = byte(0) | byte(second) << 8 | byte(length - 1) << 16 | byte(length - 1 - second) << 24;
    return (key ^ static_cast<std::uint32_t>(length) * 0x01000193u) * 0x9E3779B1u >> 22;
}
static_assert(KEYWORD_SLOTS == 1u << (32 - 22));

constexpr std::size_t text_length(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

struct keyword_slot {
    std::int16_t index = -1;  // into keyword_table; -1: empty
    std::uint8_t length = 0;
};

constexpr auto keyword_slots = [] {
    std::array<keyword_slot, KEYWORD_SLOTS> slots{};
    for (int i = 0; i < KEYWORD_COUNT; ++i) {
        const std::size_t length = text_length(keyword_table[i].text);
        std::size_t at = keyword_hash(keyword_table[i].text, length) & (KEYWORD_SLOTS - 1);
        while (slots[at].index >= 0) at = (at + 1) & (KEYWORD_SLOTS - 1);
        slots[at] = {static_cast<std::int16_t>(i), static_cast<std::uint8_t>(length)};
    }
    return slots;
}();

// The longest run of taken slots: what a lookup of a word that is no
// keyword walks at most.
constexpr std::size_t longest_probe = [] {
    std::size_t longest = 0, run = 0;
    for (std::size_t i = 0; i < 2 * KEYWORD_SLOTS; ++i) {
        run = keyword_slots[i & (KEYWORD_SLOTS - 1)].index >= 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}();
static_assert(longest_probe <= 8);

// Keywords are 2 to 21 bytes long: from 4 bytes on, two loads of 4 or 8
// bytes from each end cover a word (they overlap where it is shorter).
inline bool same_bytes(const char* a, const char* b, std::size_t length) {
    const auto same_ends = [&]<typename Word>(Word) {
        Word a0, b0, a1, b1;
        std::memcpy(&a0, a, sizeof a0);
        std::memcpy(&b0, b, sizeof b0);
        std::memcpy(&a1, a + length - sizeof a1, sizeof a1);
        std::memcpy(&b1, b + length - sizeof b1, sizeof b1);
        return a0 == b0 && a1 == b1;
    };
    if (length >= 8 && length <= 16) return same_ends(std::uint64_t{});
    if (length >= 4 && length < 8) return same_ends(std::uint32_t{});
    for (std::size_t i = 0; i < length; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

int keyword_id(std::string_view word) {
    if (word.size() > 255) return 0;
    std::size_t at = keyword_hash(word.data(), word.size()) & (KEYWORD_SLOTS - 1);
    for (;; at = (at + 1) & (KEYWORD_SLOTS - 1)) {
        const keyword_slot& slot = keyword_slots[at];
        if (slot.index < 0) return 0;
        if (slot.length == word.size()) {
            const keyword_entry& entry = keyword_table[slot.index];
            if (same_bytes(entry.text, word.data(), word.size())) return entry.id;
        }
    }
}

// A word of letters, digits and underscores at the start of the input.
int scan_word(node*& value, std::size_t length) {
    const std::string_view word(unread(), length);
    if (const int id = keyword_id(word)) {
        consume(length);
        value = node_new(id, nullptr, scanner.line);
        return id;
    }
    if (length == 1 && (word[0] == 's' || word[0] == 'm' || word[0] == 'h')) {
        consume(1);
        return word[0];
    }
    scan_error(ERR_DEM_UNRECOGNIZED_TOKEN, "unparsed text near `" + std::string(word) + "'");
}

int make_int(node*& value, std::int32_t number) {
    value = node_new(NODE_VALUE_INT, node_memory_new_cell<std::int32_t>(number, "V_INT"), scanner.line);
    return V_INT;
}

// -?[0-9]+ of `length` bytes; outside the 32-bit range: out of bounds.
int scan_decimal(node*& value, std::size_t length) {
    const std::string_view text(unread(), length);
    const bool negative = text[0] == '-';
    std::int64_t magnitude = 0;
    for (std::size_t i = negative ? 1 : 0; i < length; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > 2147483648LL) out_of_bounds(text);
    }
    const std::int64_t number = negative ? -magnitude : magnitude;
    if (number > 2147483647LL) out_of_bounds(text);
    consume(length);
    return make_int(value, static_cast<std::int32_t>(number));
}

// 0[xX][0-9a-fA-F]+ of `length` bytes, as an unsigned 32-bit number.
int scan_hex(node*& value, std::size_t length) {
    const std::string_view text(unread(), length);
    std::uint64_t number = 0;
    for (std::size_t i = 2; i < length; ++i) {
        number = number << 4 | static_cast<std::uint64_t>(hex_value(static_cast<unsigned char>(text[i])));
        if (number > 0xFFFFFFFFull) out_of_bounds(text);
    }
    consume(length);
    return make_int(value, static_cast<std::int32_t>(static_cast<std::uint32_t>(number)));
}

int make_float(node*& value, float number) {
    value = node_new(NODE_VALUE_FLOAT, node_memory_new_cell<float>(number, "V_FLOAT"), scanner.line);
    return V_FLOAT;
}

// A real given as digits without the point and a power of ten can be had
// exactly with one multiplication or division when the digits are at most
// 2^53 and the power at most 22, both exact doubles: the one rounding step
// gives the same double as a full conversion.
bool is_exact_real(std::uint64_t digits, int exponent) {
    return digits <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22;
}

double exact_real(std::uint64_t digits, int exponent, bool negative) {
    static constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double mantissa = static_cast<double>(digits);
    const double number = exponent < 0 ? mantissa / powers_of_ten[-exponent] : mantissa * powers_of_ten[exponent];
    return negative ? -number : number;
}

// The value of a real -?[0-9]+\.[0-9]*([eE][+-]?[0-9]+)? when exact_real
// gives it; false when the real needs the full conversion.
bool fast_real(const char* text, std::size_t length, double& number) {
    const char* p = text;
    const char* end = text + length;
    const bool negative = *p == '-';
    if (negative) ++p;
    std::uint64_t digits = 0;
    int significant = 0;  // digits after the leading zeros
    int exponent = 0;
    bool after_point = false;
    for (; p < end; ++p) {
        const char c = *p;
        if (c == '.') {
            after_point = true;
            continue;
        }
        if (c == 'e' || c == 'E') break;
        if (digits != 0 || c != '0') {
            if (++significant > 19) return false;
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (after_point) --exponent;
    }
    if (p < end) {  // the exponent
        ++p;
        bool exponent_negative = false;
        if (*p == '+' || *p == '-') exponent_negative = *p++ == '-';
        if (end - p > 4) return false;
        int written = 0;
        for (; p < end; ++p) written = written * 10 + (*p - '0');
        exponent += exponent_negative ? -written : written;
    }
    if (!is_exact_real(digits, exponent)) return digits == 0 ? (number = negative ? -0.0 : 0.0, true) : false;
    number = exact_real(digits, exponent, negative);
    return true;
}

int scan_real(node*& value, std::size_t length) {
    double number = 0;
    if (!fast_real(unread(), length, number)) {
        const auto result = std::from_chars(unread(), unread() + length, number);
        if (result.ec == std::errc::result_out_of_range) {
            // Beyond the double range: let strtod say whether it is huge or tiny.
            scanner.text.assign(unread(), length);
            number = std::strtod(scanner.text.c_str(), nullptr);
        }
    }
    if (!(std::fabs(number) < FLOAT_OUT_OF_RANGE)) out_of_bounds(std::string_view(unread(), length));
    consume(length);
    return make_float(value, static_cast<float>(number));
}

// The length of a non-finite real at the start of the input, whose minus
// sign (if any) takes `sign` bytes; 0 when there is none.
[[gnu::noinline]] std::size_t nonfinite_length(std::size_t sign) {
    const int a = peek(sign), b = peek(sign + 1), c = peek(sign + 2);
    const bool inf = a == 'i' && b == 'n' && c == 'f';
    const bool nan = a == 'n' && b == 'a' && c == 'n';
    if (!inf && !nan) return 0;
    const std::size_t k = sign + 3;
    if (nan && peek(k) == '(' && peek(k + 1) == '0' && (peek(k + 2) == 'x' || peek(k + 2) == 'X') &&
        is_hex_digit(peek(k + 3))) {
        const std::size_t digits_end = run_length(k + 3, CLASS_HEX);
        if (peek(digits_end) == ')') return digits_end + 1;
    }
    return is_word_byte(peek(k)) ? 0 : k;
}

// "inf", "nan" or "nan(0x...)" of `length` bytes, with an optional minus
// sign. A NaN's fraction bits must be 1 to 7FFFFF: other digits are out of
// bounds (all zero would be an infinity, more bits no single float).
[[gnu::noinline]] int scan_nonfinite(node*& value, std::size_t length) {
    const std::string_view text(unread(), length);
    const bool negative = text[0] == '-';
    const std::string_view word = text.substr(negative ? 1 : 0);
    std::uint32_t bits = 0x7F800000u;
    if (word == "nan") {
        bits |= DEFAULT_NAN_FRACTION;
    } else if (word != "inf") {
        std::uint32_t fraction = 0;
        for (std::size_t i = 6; i + 1 < word.size(); ++i) {
            fraction = fraction << 4 | static_cast<std::uint32_t>(hex_value(static_cast<unsigned char>(word[i])));
            if (fraction > 0x7FFFFFu) out_of_bounds(text);
        }
        if (fraction == 0) out_of_bounds(text);
        bits |= fraction;
    }
    if (negative) bits |= 0x80000000u;
    consume(length);
    // The bits go into the cell as they are: a copy through float
    // arithmetic could turn a signalling NaN into a quiet one.
    float* cell = node_memory_new_cell<float>(0.0f, "V_FLOAT");
    std::memcpy(cell, &bits, sizeof bits);
    value = node_new(NODE_VALUE_FLOAT, cell, scanner.line);
    return V_FLOAT;
}

// The length of a real starting with the digits [from, digits_end), or 0.
std::size_t real_length(std::size_t digits_end) {
    if (peek(digits_end) != '.') return 0;
    std::size_t k = run_length(digits_end + 1, CLASS_DIGIT);
    if (const int e = peek(k); e == 'e' || e == 'E') {
        std::size_t j = k + 1;
        if (const int sign = peek(j); sign == '+' || sign == '-') ++j;
        if (is_digit(peek(j))) k = run_length(j, CLASS_DIGIT);
    }
    return k;
}

// The common numbers, in one pass over the bytes in the window: digits with
// an optional minus sign, or such digits with a point and more digits,
// followed by a byte that continues neither (no exponent, letter, digit or
// underscore; those and a number at the window's end take the full rules
// below). The value is gathered on the way: an integer within 32 bits, a
// real as exact_real makes it (the same digits, the same one rounding step).
// -1 when the full rules must decide.
int scan_number_in_window(node*& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(unread());
    const std::size_t available = scanner.fill - scanner.start;
    const bool negative = bytes[0] == '-';
    std::size_t k = negative ? 1 : 0;
    std::uint64_t digits = 0;
    int significant = 0;  // digits after the leading zeros
    int exponent = 0;
    const auto take_digits = [&](bool after_point) {
        for (; k < available && (char_classes[bytes[k]] & CLASS_DIGIT) != 0; ++k) {
            const unsigned digit = bytes[k] - '0';
            if (digits != 0 || digit != 0) {
                ++significant;
                digits = digits * 10 + digit;
            }
            if (after_point) --exponent;
            if (significant > 19) return false;
        }
        return k < available;
    };
    if (!take_digits(false)) return -1;
    if (bytes[k] == '.') {
        ++k;
        if (!take_digits(true) || bytes[k] == 'e' || bytes[k] == 'E') return -1;
        if (!is_exact_real(digits, exponent)) return scan_real(value, k);
        const double number = exact_real(digits, exponent, negative);
        consume(k);
        return make_float(value, static_cast<float>(number));
    }
    if ((char_classes[bytes[k]] & CLASS_WORD) != 0) return -1;
    if (significant > 10 || digits > (negative ? 2147483648u : 2147483647u)) return scan_decimal(value, k);
    consume(k);
    return make_int(value, negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(digits))
                                    : static_cast<std::int32_t>(digits));
}

// A number or word starting with a digit or with a minus sign and a digit.
int scan_number(node*& value) {
    if (const int token = scan_number_in_window(value); token >= 0) return token;
    const std::size_t sign = peek(0) == '-' ? 1 : 0;
    const std::size_t digits_end = run_length(sign, CLASS_DIGIT);
    const std::size_t real = real_length(digits_end);
    if (sign == 1) return real > 0 ? scan_real(value, real) : scan_decimal(value, digits_end);
    std::size_t hex = 0;
    if (peek(0) == '0' && (peek(1) == 'x' || peek(1) == 'X') && is_hex_digit(peek(2))) hex = run_length(2, CLASS_HEX);
    // Digits are word bytes: the word is longer only when one follows them.
    const std::size_t word = is_word_byte(peek(digits_end)) ? run_length(digits_end, CLASS_WORD) : digits_end;
    const std::size_t longest = std::max({digits_end, hex, real, word});
    if (digits_end == longest) return scan_decimal(value, digits_end);
    if (hex == longest) return scan_hex(value, hex);
    if (real == longest) return scan_real(value, real);
    return scan_word(value, word);
}

[[noreturn]] void string_line_end() {
    ++scanner.line;
    scan_error(ERR_DEM_UNTERMINATED_STRING, "");
}

// After the opening quote: collects up to the closing quote. False when the
// input ends first (the open string is dropped).
bool collect_string() {
    std::string& text = scanner.text;
    text.clear();
    for (;;) {
        const int c = peek(0);
        switch (c) {
        case -1: return false;
        case '"': consume(1); return true;
        case '\n': string_line_end();
        case '\r':
            if (peek(1) == '\n') string_line_end();
            stray(c);
            consume(1);
            break;
        case '\\': {
            const int escaped = peek(1);
            if (escaped == -1) {  // a backslash ending the input matches no rule
                stray(c);
                consume(1);
                break;
            }
            if (is_octal_digit(escaped)) {
                std::size_t k = 1;
                int number = 0;
                while (k <= 3 && is_octal_digit(peek(k))) number = number * 8 + (peek(k++) - '0');
                if (number > 255) scan_error(ERR_DEM_OUT_OF_BOUNDS, std::string_view(unread(), k));
                text += static_cast<char>(number);
                consume(k);
                break;
            }
            text += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : static_cast<char>(escaped);
            consume(2);
            break;
        }
        default: {
            std::size_t k = 1;
            for (int next = peek(k); next != -1 && next != '"' && next != '\\' && next != '\n' && next != '\r';
                 next = peek(++k)) {
            }
            text.append(unread(), k);
            consume(k);
        }
        }
    }
}

[[gnu::noinline]] int scan_string(node*& value) {
    consume(1);
    if (!collect_string()) return TOKEN_END;
    // A zero byte (from \0 or \000) ends the text, as in every string value.
    const std::size_t size = std::strlen(scanner.text.c_str()) + 1;
    char* copy = static_cast<char*>(std::memcpy(node_memory_take_text(size, "strdup"), scanner.text.c_str(), size));
    value = node_new_hint(NODE_VALUE_STRING, HINT_STRING, copy, scanner.line);
    return V_STRING;
}

// "//" up to and including the next line end. False when the input ends
// before a line end: then the slashes are no comment.
[[gnu::noinline]] bool skip_comment() {
    if (scanner.no_line_end_left) return false;
    std::size_t k = 2;
    for (;;) {
        if (scanner.start + k >= scanner.fill && !refill(k)) {
            scanner.no_line_end_left = true;
            return false;
        }
        const char* from = unread() + k;
        const std::size_t available = scanner.fill - scanner.start - k;
        if (const void* line_end = std::memchr(from, '\n', available)) {
            consume(k + static_cast<std::size_t>(static_cast<const char*>(line_end) - from) + 1);
            ++scanner.line;
            return true;
        }
        k += available;
    }
}

// Blanks and line ends in the window, in one tight loop; the main loop
// handles the rest (and reads more).
inline void skip_blanks() {
    const char* bytes = unread();
    const std::size_t available = scanner.fill - scanner.start;
    std::size_t k = 0;
    int lines = 0;
    for (; k < available; ++k) {
        const char c = bytes[k];
        if (c == '\n') {
            ++lines;
        } else if (c == '\r' && k + 1 < available && bytes[k + 1] == '\n') {
            ++k;
            ++lines;
        } else if (c != ' ' && c != '\t') {
            break;
        }
    }
    consume(k);
    scanner.line += lines;
}

}  // namespace

void text_scan_stray_output(std::FILE* output) { stray_output = output; }

void text_input_select(std::FILE* input, const char* name) {
    scanner_state& s = scanner;
    s.input = input;
    s.name = name;
    if (!s.window) {
        s.window.reset(new char[READ_BLOCK]);
        s.capacity = READ_BLOCK;
    }
    s.start = s.fill = 0;
    s.at_eof = false;
    s.no_line_end_left = false;
    s.line = 1;
}

int text_scan_line() { return scanner.line; }

const char* text_scan_input_name() { return scanner.name.c_str(); }

// Strings, comments, non-finite reals and stray bytes are scanned by
// functions kept out of line, so that the loop of the common tokens (words,
// numbers, braces and semicolons) stays small.
int text_scan(node*& value) {
    value = nullptr;
    for (;;) {
        skip_blanks();
        const int c = peek(0);
        switch (c) {
        case -1: return TOKEN_END;
        case ' ':
        case '\t': consume(1); continue;
        case '\n':
            consume(1);
            ++scanner.line;
            continue;
        case '\r':
            if (peek(1) == '\n') {
                consume(2);
                ++scanner.line;
                continue;
            }
            break;
        case '/':
            if (peek(1) == '/' && skip_comment()) continue;
            break;
        case '"': return scan_string(value);
        case ':':
        case '{':
        case '}':
        case ';': consume(1); return c;
        case '-':
            if (is_digit(peek(1))) return scan_number(value);
            if (const std::size_t length = nonfinite_length(1)) return scan_nonfinite(value, length);
            break;
        default:
            if (is_digit(c)) return scan_number(value);
            if (c == 'i' || c == 'n')
                if (const std::size_t length = nonfinite_length(0)) return scan_nonfinite(value, length);
            if (is_word_byte(c)) return scan_word(value, run_length(1, CLASS_WORD));
            break;
        }
        stray(c);
        consume(1);
    }
}
