/*
 * Breaks a cutter command's argument text into pieces and reads integer, real and CD track
 * arguments from them. The pieces from split_arguments are string_views into the caller's text, so
 * they stay valid only while that text lives. The number readers accept a prefix and ignore what
 * follows, and they refuse results that do not fit the target type. unescape_cd_track and
 * escape_cd_track share one table of four escapes, so they translate the same set of characters in
 * opposite directions.
 */
#include "cutter/command_arguments.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_separator(char c) { return c == ' ' || c == '\r' || c == '\n'; }

struct escape_pair {
    char letter;
    char control;
};

constexpr escape_pair cd_track_escapes[] = {
    {'t', '\t'},
    {'r', '\r'},
    {'n', '\n'},
    {'f', '\f'},
};

// Returns 0 for a letter that has no escape.
char control_of_letter(char letter) {
    for (const escape_pair& pair : cd_track_escapes)
        if (pair.letter == letter) return pair.control;
    return 0;
}

char letter_of_control(char control) {
    for (const escape_pair& pair : cd_track_escapes)
        if (pair.control == control) return pair.letter;
    return 0;
}

}  // namespace

// "a  b" gives "a", "" and "b"; a trailing separator gives a trailing empty argument.
std::vector<std::string_view> split_arguments(std::string_view text) {
    std::vector<std::string_view> arguments;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_separator(text[i])) {
            arguments.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    arguments.push_back(text.substr(start));
    return arguments;
}

bool read_integer_argument(std::string_view text, int& value) {
    // strtol would also skip leading white space; an argument must start
    // with its sign or first digit.
    std::size_t first_digit = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (first_digit >= text.size() || !is_digit(text[first_digit])) return false;
    // A string_view need not end in NUL, so strtol is given a terminated copy. Example: "-0x10"
    // reads as -16.
    std::string copy(text);
    errno = 0;
    long number = std::strtol(copy.c_str(), nullptr, 0);
    // The range test against int catches values that fit a wider long.
    if (errno == ERANGE || number < INT_MIN || number > INT_MAX) return false;
    value = static_cast<int>(number);
    return true;
}

bool read_real_argument(std::string_view text, float& value) {
    // Only the decimal form is a real argument here; strtod alone would also
    // take hexadecimal numbers, infinities and NaN.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    // ".5" and "5." pass, but "." alone, with no digits, is refused. "0x1" reads as 0, because
    // scanning stops at 'x'.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t exponent = i + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        // An exponent without digits is left out: "1.5e" and "1.5e+" both read as 1.5.
        if (exponent < text.size() && is_digit(text[exponent])) {
            i = exponent;
            while (i < text.size() && is_digit(text[i])) ++i;
        }
    }
    std::string number(text.substr(0, i));
    double parsed = std::strtod(number.c_str(), nullptr);
    float narrowed = static_cast<float>(parsed);
    // The float test catches values such as 1e39, which are finite as a double but infinite as a
    // float.
    if (!std::isfinite(parsed) || !std::isfinite(narrowed)) return false;
    value = narrowed;
    return true;
}

std::string unescape_cd_track(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash before any other letter, or at the very end, is kept as it is: "\q" stays
        // two characters.
        char control = (text[i] == '\\' && i + 1 < text.size()) ? control_of_letter(text[i + 1]) : 0;
        if (control) {
            result += control;
            ++i;
        } else {
            result += text[i];
        }
    }
    // "abc" becomes "abc\n", "abc\t" is left as it is, and an empty text becomes "\n".
    if (result.empty() || !letter_of_control(result.back())) result += '\n';
    return result;
}

std::string escape_cd_track(std::string_view text) {
    std::string result;
    for (char c : text) {
        char letter = letter_of_control(c);
        if (letter) {
            result += '\\';
            result += letter;
        } else {
            result += c;
        }
    }
    return result;
}
