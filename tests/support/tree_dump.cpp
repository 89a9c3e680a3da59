/*
 * Turns node trees into one-line text for test expectations, and builds little-endian byte strings
 * for test blocks. dump_tree follows each list through next and writes statements from their
 * vocabulary keyword, hint, children and comment. It hands every value node to dump_value, which
 * picks its text by value type and adds the tag from value_tag. The byte helpers keep only the low
 * eight bits of each byte.
 */
#include "support/tree_dump.h"

#include <cstdio>
#include <cstring>

namespace {

// An unknown hint gives "?", so it shows in a dump. HINT_STRING gives an empty tag, which
// dump_value leaves out entirely.
const char* value_tag(int hint) {
    switch (hint) {
    case HINT_NONE: return "-";
    case HINT_BYTE: return "b";
    case HINT_SHORT: return "s";
    case HINT_LONG: return "l";
    case HINT_COORD: return "c";
    case HINT_FLOAT: return "f";
    case HINT_ANGLE: return "a";
    case HINT_STRING: return "";
    case HINT_STRING_LIST: return "L";
    case HINT_CHAR16: return "c16";
    case HINT_BYTE255R: return "r255";
    case HINT_BYTE64: return "64";
    case HINT_CHAR: return "ch";
    case HINT_DIR_PART: return "dp";
    case HINT_VARINT: return "v";
    case HINT_BYTE1000: return "1000";
    case HINT_ANGLE16: return "a16";
    case HINT_DIR: return "dir";
    case HINT_CHAR4: return "c4";
    case HINT_BYTE255: return "255";
    case HINT_BYTESHORT: return "bs";
    default: return "?";
    }
}

std::string dump_value(const node* n) {
    char text[64];
    std::string out;
    switch (n->type) {
    case NODE_VALUE_INT:
        std::snprintf(text, sizeof text, "%d", node_int(n));
        return text + std::string(":") + value_tag(n->hint);
    case NODE_VALUE_FLOAT:
        std::snprintf(text, sizeof text, "%g", static_cast<double>(node_float(n)));
        return text + std::string(":") + value_tag(n->hint);
    case NODE_VALUE_BYTEHEX:
        // Only the low byte is printed, as two hex digits, so 0x1AB shows as 0xAB.
        std::snprintf(text, sizeof text, "0x%02X", node_int(n) & 0xFF);
        out = text;
        break;
    case NODE_VALUE_TIME:
        std::snprintf(text, sizeof text, "T%g", static_cast<double>(node_float(n)));
        out = text;
        break;
    case NODE_VALUE_STRING:
        out = std::string("\"") + (node_string(n) ? node_string(n) : "(null)") + "\"";
        if (n->hint != HINT_STRING) out += std::string(":") + value_tag(n->hint);
        return out;
    default:
        return "?value";
    }
    // Only BYTEHEX and TIME reach this line. INT, FLOAT and STRING return above with their own
    // tags.
    if (n->hint != HINT_MESSAGE) out += ":#" + std::to_string(n->hint);
    return out;
}

}  // namespace

std::string dump_tree(const node* list) {
    std::string out;
    for (const node* n = list; n != nullptr; n = n->next) {
        if (!out.empty()) out += ' ';
        if (n->line != 0) out += "?line";
        if (node_is_value(n)) {
            out += dump_value(n);
            continue;
        }
        // A null keyword shows as "?" plus the type number. An empty keyword shows as "~" so that
        // it still appears.
        const char* keyword = vocabulary_keyword(n->type);
        // Appended piece by piece: GCC 12 at -O3 gives a false -Wrestrict
        // warning for "text" + std::string.
        if (keyword != nullptr)
            out += *keyword ? keyword : "~";
        else
            out.append("?").append(std::to_string(n->type));
        // The statement hint is printed in hex, so 0x22 shows as "#22".
        if (n->hint != 0 && n->hint != HINT_MESSAGE) {
            char hint[16];
            std::snprintf(hint, sizeof hint, "#%X", n->hint);
            out += hint;
        }
        if (node_children(n) != nullptr) out.append("(").append(dump_tree(node_children(n))).append(")");
        if (n->comment != nullptr) out += std::string("{") + n->comment + "}";
    }
    return out;
}

// Low byte first: le16(0x1234) gives 0x34 and then 0x12, and any bits above 16 are dropped.
std::string le16(int value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}
std::string le32(std::int32_t value) {
    std::uint32_t v = static_cast<std::uint32_t>(value);
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}
std::string lefloat(float value) {
    std::int32_t bits;
    std::memcpy(&bits, &value, 4);
    return le32(bits);
}
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v & 0xFF);
    return out;
}
// The NUL needs std::string(1, '\0'), because appending a "\0" literal would add nothing.
std::string cstr(const std::string& text) { return text + std::string(1, '\0'); }
