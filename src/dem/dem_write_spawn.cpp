// spawnstatic and spawnbaseline: fixed fields checked one by one, then the
// origin and the angles interleaved (origin 1, angle 1, origin 2, ...).
#include <cstdio>
#include <span>

#include "dem/dem_write.h"
#include "dem/dem_write_fields.h"
#include "tree/message_decode.h"
#include "tree/encode.h"

using namespace dem_fields;

namespace {

// One fixed position of the message: the keyword it must hold, the text
// when the message ends before it, and the text when another keyword stands
// there (null: "command is %s, should be %s"; empty: not checked).
struct spawn_field {
    int keyword;
    const char* missing;
    const char* wrong;
};

constexpr spawn_field spawnstatic_fields[] = {
    {KW_DEFAULT_MODELINDEX, "command default_modelindex missing", nullptr},
    {KW_DEFAULT_FRAME, "command default_frame missing", "default_frame expected"},
    {KW_DEFAULT_COLORMAP, "command default_colormap missing", "default_colormap expected"},
    {KW_DEFAULT_SKIN, "command default_skin missing", "default_skin expected"},
    {KW_DEFAULT_ORIGIN, "command default_origin missing", ""},
    {KW_DEFAULT_ANGLES, "command default_angles missing", ""},
};

constexpr spawn_field spawnbaseline_fields[] = {
    {KW_ENTITY, "command entity missing", nullptr},
    {KW_DEFAULT_MODELINDEX, "command default_modelindex missing", "default_modelindex expected"},
    {KW_DEFAULT_FRAME, "command default_frame missing", "default_frame expected"},
    {KW_DEFAULT_COLORMAP, "command default_colormap missing", "default_colormap expected"},
    {KW_DEFAULT_SKIN, "command default_skin missing", "default_skin expected"},
    {KW_DEFAULT_ORIGIN, "command default_origin missing", "default_origin expected"},
    {KW_DEFAULT_ANGLES, "command default_angles missing", "default_angles expected"},
};

// The child at the cursor, checked against `field`; the cursor moves on.
node* checked_field(node*& cursor, const node* message, const spawn_field& field) {
    node* child = cursor;
    if (child == nullptr) syntax_error(message->line, field.missing);
    if (field.wrong == nullptr) {
        if (child->type != field.keyword) {
            char text[200];
            std::snprintf(text, sizeof text, "command is %s, should be %s", keyword_name(child->type),
                          keyword_name(field.keyword));
            syntax_error(child->line, text);
        }
    } else if (field.wrong[0] != '\0' && child->type != field.keyword) {
        syntax_error(child->line, field.wrong);
    }
    cursor = child->next;
    return child;
}

// The message id, the fields before the origin by their hints, then origin
// and angles interleaved. Each check runs just before its field is written.
// spawnstatic2 and spawnbaseline2 (protocols 666 and 999) add a bits byte
// after the entity: bit 0 and bit 1 make the model and the frame shorts,
// bits 2 and 3 announce the alpha and scale bytes after the angles.
void write_spawn(node* message, message_buffer& buffer, std::span<const spawn_field> fields) {
    write_byte(buffer, vocabulary_message_id(message->type));
    const bool extended = message->type == KW_SPAWNSTATIC2 || message->type == KW_SPAWNBASELINE2;
    node* alpha = extended ? find(message, KW_ALPHA) : nullptr;
    node* scale = extended ? find(message, KW_SCALE) : nullptr;
    node* cursor = node_children(message);
    const std::size_t fixed = fields.size() - 2;
    const std::size_t first_default = fields[0].keyword == KW_ENTITY ? 1 : 0;
    int extension_bits = 0;
    if (extended) {
        node* model = find(message, KW_DEFAULT_MODELINDEX);
        node* frame = find(message, KW_DEFAULT_FRAME);
        extension_bits = entity_defaults_bits(model != nullptr ? int_field(model) : 0,
                                              frame != nullptr ? int_field(frame) : 0,
                                              (alpha != nullptr ? 4 : 0) | (scale != nullptr ? 8 : 0));
        // A recorded `mask` gives the bits no field decides, and may ask for
        // the short forms of small numbers.
        if (node* recorded = find(message, KW_MASK)) extension_bits |= int_field(recorded) & ~(4 | 8) & 0xFF;
    }
    for (std::size_t i = 0; i < fixed; ++i) {
        if (extended && i == first_default) write_byte(buffer, extension_bits);
        node* field = checked_field(cursor, message, fields[i]);
        const bool is_short = (i == first_default && (extension_bits & 1)) || (i == first_default + 1 && (extension_bits & 2));
        if (extended && i >= first_default && i < first_default + 2)
            is_short ? write_short(buffer, int_field(field) & 0xFFFF) : write_byte(buffer, int_field(field) & 0xFF);
        else
            write_arguments(node_children(field), buffer);
    }
    node* origin = checked_field(cursor, message, fields[fixed]);
    node* angles = checked_field(cursor, message, fields[fixed + 1]);
    node* origin_values[3];
    node* angle_values[3];
    vector_values(origin, origin_values);
    vector_values(angles, angle_values);
    for (int i = 0; i < 3; ++i) {
        write_argument(origin_values[i], buffer);
        write_argument(angle_values[i], buffer);
    }
    if (alpha != nullptr) write_byte(buffer, int_field(alpha) & 0xFF);
    if (scale != nullptr) write_byte(buffer, int_field(scale) & 0xFF);
}

}  // namespace

void write_dem_spawnstatic(node* message, message_buffer& buffer) { write_spawn(message, buffer, spawnstatic_fields); }

void write_dem_spawnbaseline(node* message, message_buffer& buffer) {
    write_spawn(message, buffer, spawnbaseline_fields);
}
