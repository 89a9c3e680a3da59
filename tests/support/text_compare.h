// Comparing a converter's text with the text of that text: a parsed text
// keeps no comments, and its first line names another source.
#pragma once

#include <string>

// Empty when `again` holds the lines of `first` from the second line on,
// each with the " // " comment the writer added after a statement cut away
// (a comment inside a string is no comment). Else what differs first: the
// line number and the line of `again`, or which text has more lines.
std::string text_again_difference(const std::string& first, const std::string& again);
