// Helpers of the Quake-family tests: a compact text of a tree that shows
// every node's keyword, hint, value and comment, and little-endian pieces
// for building blocks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "tree/node.h"

// A value shows its hint as a tag after a colon (b byte, s short, l long,
// c coord, f float, a angle, L string list, ch char, c16 char16, r255
// byte255r, 64 byte64, dp dir part, v varint, 1000 byte1000, a16 angle16,
// dir, c4 char4, 255 byte255, bs byteshort, - none); BYTEHEX and TIME values show theirs only
// when it is not 1. A statement shows a hint other than 0 and HINT_MESSAGE
// as #hex, its children in parentheses, its comment in braces.
std::string dump_tree(const node* list);

// Little-endian pieces for building messages.
std::string le16(int value);
std::string le32(std::int32_t value);
std::string lefloat(float value);
std::string bytes(std::initializer_list<int> values);
std::string cstr(const std::string& text);  // the text and its 0 byte
