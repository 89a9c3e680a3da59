// Writing values and messages of a tree into a message buffer.
#include "tree/encode.h"

#include <cstdarg>
#include <cstdio>

#include "common/runtime.h"
#include "tree/message_buffer.h"
#include "tree/node.h"

namespace {

// The two sized hints pick their width from the value and write no marker of it. Under
// HINT_VARINT, 300 is above 255 and at most 32767, so it goes out as a short, bytes 0x2C 0x01. Any
// negative value is at most 255, so -1 goes out as the single byte 0xFF.
void write_int_value(node* value, message_buffer& b) {
    const std::int32_t v = node_int(value);
    switch (value->hint) {
    case HINT_BYTE: write_byte(b, v); break;
    case HINT_SHORT: write_short(b, v); break;
    case HINT_LONG: write_long(b, v); break;
    case HINT_VARINT:
        if (v <= 255)
            write_byte(b, v);
        else if (v <= 32767)
            write_short(b, v);
        else
            write_long(b, v);
        break;
    case HINT_BYTESHORT:
        if (v <= 255)
            write_byte(b, v);
        else
            write_short(b, v);
        break;
    default: fatal_error(ERR_DEM_INTERNAL, "wrong int hint type %d", value->hint);
    }
}

// The y or z of a direction: the value node after `value`, which must hold a float.
float direction_part(node* part, node* first) {
    // The error names the line of the x node `first`, because `part` may be null.
    if (part == nullptr || part->type != NODE_VALUE_FLOAT || part->down == nullptr)
        fatal_error(ERR_DEM_INTERNAL, "direction without three values at pos=%d", first->line);
    return node_float(part);
}

// Writes one byte, the table index nearest to (x, y, z). The y and z nodes are then hinted
// HINT_DIR_PART, so they write nothing when write_arguments reaches them next. A second pass over
// the same tree gives the same bytes, since only y and z change.
void write_direction(node* value, message_buffer& b) {
    const float x = node_float(value);
    node* y = value->next;
    const float y_value = direction_part(y, value);
    node* z = y->next;
    const float z_value = direction_part(z, value);
    write_dir(b, x, y_value, z_value);
    y->hint = HINT_DIR_PART;
    z->hint = HINT_DIR_PART;
}

void write_float_value(node* value, message_buffer& b) {
    const float x = node_float(value);
    switch (value->hint) {
    case HINT_COORD: write_coord(b, x); break;
    case HINT_FLOAT: write_float(b, x); break;
    case HINT_ANGLE: write_angle(b, x); break;
    case HINT_CHAR16: write_char16(b, x); break;
    case HINT_BYTE255R: write_byte255r(b, x); break;
    case HINT_BYTE64: write_byte64(b, x); break;
    // Truncates toward zero, then keeps the low 8 bits: -1.7 becomes -1 and writes 0xFF.
    case HINT_CHAR: write_byte(b, static_cast<int>(truncate_scaled(x) & 0xFF)); break;
    // The HINT_DIR value before it has already written the byte covering this part.
    case HINT_DIR_PART: break;
    case HINT_BYTE1000: write_byte1000(b, x); break;
    case HINT_ANGLE16: write_angle16(b, x); break;
    case HINT_DIR: write_direction(value, b); break;
    case HINT_CHAR4: write_char4(b, x); break;
    case HINT_BYTE255: write_byte255(b, x); break;
    default: fatal_error(ERR_DEM_INTERNAL, "wrong float hint type %d", value->hint);
    }
}

void write_string_value(node* value, message_buffer& b) {
    switch (value->hint) {
    case HINT_STRING: write_string(b, node_string(value)); break;
    case HINT_STRING_LIST:
        write_string(b, node_string(value));
        // Only the last node of its argument list adds the byte, so values "a" then "b" write
        // a\0b\0\0.
        if (value->next == nullptr) write_byte(b, 0);  // an empty string ends the list
        break;
    default: fatal_error(ERR_DEM_INTERNAL, "wrong string hint type %d", value->hint);
    }
}

// Relies on the value node types forming one contiguous range of ids.
bool is_value_kind(int type) { return type >= NODE_VALUE_INT && type <= NODE_VALUE_STRING; }

// The byte and short ranges take both signed and unsigned readings, so 200 and -100 both fit a
// byte. Other hints (long, varint) get no width: every value fits.
value_field int_field_of(std::int64_t number, int hint) {
    switch (hint) {
    case HINT_BYTE: return {number, -128, 255, "byte"};
    case HINT_SHORT: return {number, -32768, 65535, "short"};
    case HINT_BYTESHORT: return {number, -32768, 65535, "byte or short"};
    default: return {number};
    }
}

// Each form checks the integer its writer stores. For the default 1/8-unit short, 4095.875 * 8 =
// 32767 fits, but 4096 gives 32768, which does not. Float coords are never checked.
value_field coord_field_of(float x, std::uint8_t coord_form) {
    constexpr std::int64_t INT32_LOW = -2147483648LL, INT32_HIGH = 2147483647LL;
    switch (coord_form) {
    case COORD_SHORT_BYTE: return {truncate_scaled(x), -32768, 32767, "coord"};
    case COORD_LONG16: return {rounded_scaled(x * 16.0), INT32_LOW, INT32_HIGH, "coord"};
    case COORD_FLOAT: return {};
    default: return {scaled_coord(x), -32768, 32767, "coord"};
    }
}

// A HINT_CHAR real is checked as signed (-128 to 127), unlike an integer byte. Hints not listed
// here get no width: floats, angles and directions.
value_field float_field_of(float x, int hint, std::uint8_t coord_form) {
    constexpr std::int64_t CHAR_LOW = -128, CHAR_HIGH = 127, BYTE_HIGH = 255;
    switch (hint) {
    case HINT_COORD: return coord_field_of(x, coord_form);
    case HINT_CHAR: return {truncate_scaled(x), CHAR_LOW, CHAR_HIGH, "signed byte"};
    case HINT_CHAR4: return {scaled_char4(x), CHAR_LOW, CHAR_HIGH, "signed byte"};
    case HINT_CHAR16: return {scaled_char16(x), CHAR_LOW, CHAR_HIGH, "signed byte"};
    case HINT_BYTE255: return {scaled_byte255(x), 0, BYTE_HIGH, "byte"};
    case HINT_BYTE255R: return {scaled_byte255r(x), 0, BYTE_HIGH, "byte"};
    case HINT_BYTE64: return {scaled_byte64(x), 0, BYTE_HIGH, "byte"};
    case HINT_BYTE1000: return {scaled_byte1000(x), 0, BYTE_HIGH, "byte"};
    default: return {};
    }
}

}  // namespace

// A value without a cell, a time or a string is never checked. BYTEHEX is checked as a byte
// whatever its hint, matching write_argument, which always writes it as one byte.
value_field value_field_of(const node* value, std::uint8_t coord_form) {
    if (value->down == nullptr) return {};
    switch (value->type) {
    case NODE_VALUE_INT: return int_field_of(node_int(value), value->hint);
    case NODE_VALUE_BYTEHEX: return int_field_of(node_int(value), HINT_BYTE);
    case NODE_VALUE_FLOAT: return float_field_of(node_float(value), value->hint, coord_form);
    default: return {};
    }
}

// The checks run before dispatch so that every writer may read the cell. TIME and BYTEHEX ignore
// the hint: a float and one byte.
void write_argument(node* value, message_buffer& b) {
    if (value == nullptr) syntax_error(0, "NULL pointer");
    if (!is_value_kind(value->type))
        fatal_error(ERR_DEM_INTERNAL, "wrong argument type at pos=%d, type=%d", value->line, value->type);
    if (value->down == nullptr)
        fatal_error(ERR_DEM_INTERNAL, "no value in node type %d, hint %d", value->type, value->hint);
    switch (value->type) {
    case NODE_VALUE_INT: write_int_value(value, b); break;
    case NODE_VALUE_BYTEHEX: write_byte(b, node_int(value)); break;
    case NODE_VALUE_FLOAT: write_float_value(value, b); break;
    case NODE_VALUE_TIME: write_float(b, node_float(value)); break;
    case NODE_VALUE_STRING: write_string_value(value, b); break;
    }
}

void write_arguments(node* list, message_buffer& b) {
    for (; list != nullptr; list = list->next) write_argument(list, b);
}

// Any flag other than 1 writes the plain id. With flag 1, id 5 and extra 3 give 0x85 0x03.
void write_message_id(message_buffer& b, int message_id, statement_prefix prefix) {
    if (prefix.flag == 1) {
        write_byte(b, message_id | 0x80);
        write_byte(b, prefix.extra);
    } else {
        write_byte(b, message_id);
    }
}

// A statement without children writes its id byte only. When the first child has a keyword, the
// children are field nodes, and each field's values are written in order; value children among
// them are skipped. Otherwise the children are the values themselves.
void write_statement(node* statement, message_buffer& b, statement_prefix prefix) {
    write_message_id(b, vocabulary_message_id(statement->type), prefix);
    node* children = node_children(statement);
    if (children == nullptr) return;
    if (vocabulary_keyword(children->type) != nullptr) {
        for (node* child = children; child != nullptr; child = child->next)
            if (!node_is_value(child)) write_arguments(node_children(child), b);
    } else {
        write_arguments(children, b);
    }
}

void write_statement_plain(node* statement, message_buffer& b) { write_statement(statement, b, {0, 0}); }

// A missing `id` child, or one that is a bare value, passes null to write_argument, which ends in
// its "NULL pointer" syntax error. The id value is written with its own hint.
void write_unknown_statement(node* statement, message_buffer& b) {
    node* id = node_children(statement);
    write_argument(id != nullptr && !node_is_value(id) ? node_children(id) : nullptr, b);
    node* data = id != nullptr ? id->next : nullptr;
    if (data != nullptr && !node_is_value(data)) write_arguments(node_children(data), b);
}

// The long 0 holds the four bytes at offset 0 that block_finish fills with the length.
void block_start(message_buffer& b) {
    message_buffer_start_writing(b);
    write_long(b, 0);
}

// The size is saved before rewinding, so position can return to the end after the length is
// written. With header_size 16 and 116 bytes written, the stored length is 100.
void block_finish(message_buffer& b, std::size_t header_size) {
    const std::size_t length = b.position - header_size;
    b.size = b.position;
    b.position = 0;
    write_long(b, static_cast<std::int32_t>(length));
    b.position = b.size;
}

void block_too_long(const node* message, int internal_error) {
    refuse_unreadable(message, internal_error, "block longer than 65536 bytes");
}

void refuse_unreadable(const node* at, int internal_error, const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (at != nullptr && at->line > 0) syntax_error(at->line, text);
    fatal_error(internal_error, "%s", text);
}

// Walks both lists in step until a type differs or a list ends; the fields match only when both
// end together. If the expected list has fields left, the first of them is named, at the differing
// field or at the message when its own fields ran out. Otherwise the message has an extra field,
// which is named.
void check_temp_entity_fields(const node* message, const node* expected, int type, int internal_error) {
    const node* want = expected;
    const node* have = node_children(message);
    for (; want != nullptr && have != nullptr; want = want->next, have = have->next)
        if (want->type != have->type) break;
    if (want == nullptr && have == nullptr) return;
    if (want != nullptr)
        refuse_unreadable(have != nullptr ? have : message, internal_error, "temp_entity type %d takes %s here", type,
                          vocabulary_keyword(want->type));
    refuse_unreadable(have, internal_error, "temp_entity type %d takes no %s", type, vocabulary_keyword(have->type));
}

// Returns -1 for a missing or bare `id`, or a value without a cell or not an integer. Otherwise it
// keeps the low 8 bits: 0x1FF gives 0xFF.
int unknown_message_id(const node* message) {
    const node* id = node_children(message);
    if (id == nullptr || node_is_value(id)) return -1;
    const node* value = node_children(id);
    if (value == nullptr || value->down == nullptr) return -1;
    if (value->type != NODE_VALUE_INT && value->type != NODE_VALUE_BYTEHEX) return -1;
    return node_int(value) & 0xFF;
}
