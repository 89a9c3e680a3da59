// Recognition of the Quake-family texts by their first statement.
#pragma once

#include <initializer_list>
#include <string_view>

// True when the first statement of the file, after blank space (blanks,
// tabs, CR, LF, form feeds) and "//" comment lines within its first 1000
// bytes, begins with one of `keywords`. A file that cannot be opened or
// holds fewer than 20 bytes is no text of any format.
bool text_starts_with_statement(const char* name, std::initializer_list<std::string_view> keywords);
