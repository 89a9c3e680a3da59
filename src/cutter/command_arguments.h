// Splitting and reading the arguments of one command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Splits the argument text at every single blank, carriage return and line
// feed; two separators in a row give an empty argument, and an empty text
// gives one empty argument.
std::vector<std::string_view> split_arguments(std::string_view text);

// Reads a leading integer with optional sign: decimal, octal after a leading
// 0, hexadecimal after 0x or 0X; text after the number is ignored. False when
// the text does not start with a number or the number does not fit an int.
bool read_integer_argument(std::string_view text, int& value);

// Reads a leading decimal real with optional sign, fraction and exponent;
// text after it is ignored. False when the text does not start with such a
// number or its value is too large for a float.
bool read_real_argument(std::string_view text, float& value);

// The CD track string of a c argument: \t, \r, \n and \f become the control
// characters; a line feed is added unless the result ends in one of them.
std::string unescape_cd_track(std::string_view text);

// The CD track string as the CDTRACK line shows it: the four control
// characters written as \t, \r, \n and \f again.
std::string escape_cd_track(std::string_view text);
