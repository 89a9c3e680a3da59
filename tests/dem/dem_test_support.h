// Helpers of the DEM tests: blocks built from bytes, and a compact text of
// a tree that shows every node's keyword, hint, value and comment.
#pragma once

#include <memory>
#include <string>

#include "dem/dem.h"

// A value shows its hint as a tag after a colon (b byte, s short, l long,
// c coord, f float, a angle, L string list, ch char, c16 char16, r255
// byte255r, 64 byte64, - none); BYTEHEX and TIME values show theirs only
// when it is not 1. A statement shows a hint other than 0 and HINT_MESSAGE
// as #hex, its children in parentheses, its comment in braces.
std::string dump_tree(const node* list);

// A record ready for decoding (no file behind it).
std::unique_ptr<dem_record> test_record(const char* name = "test.dem");

// A buffer holding one block: length, angles 0 0 0, then `messages`.
std::unique_ptr<message_buffer> block_buffer(dem_record& record, const std::string& messages, long offset = 0);

// Decodes every message of `messages` as one block and dumps the block's
// children after the camera.
std::string decode_messages(dem_record& record, const std::string& messages);

// Little-endian pieces for building messages.
std::string le16(int value);
std::string le32(std::int32_t value);
std::string lefloat(float value);
std::string bytes(std::initializer_list<int> values);
std::string cstr(const std::string& text);  // the text and its 0 byte
