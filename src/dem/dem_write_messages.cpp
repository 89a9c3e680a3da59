// The DEM messages whose bytes pack several fields together: sound,
// stopsound, updatecolors and updateentity, and serverinfo with its name
// lists.
#include "dem/dem_write.h"

#include <iterator>

#include "dem/dem.h"
#include "dem/dem_write_fields.h"
#include "tree/encode.h"

using namespace dem_fields;

namespace {

void write_message_id(node* message, message_buffer& buffer) {
    write_byte(buffer, vocabulary_message_id(message->type));
}

// The short that carries a sound's channel (low 3 bits) and entity.
void write_channel_entity(message_buffer& buffer, int channel, int entity) {
    write_short(buffer, (channel & 7) | ((entity & 8191) << 3));
}

// The next field of a message walked in order; a missing one ends the run.
node* next_field(node*& cursor, const node* message, const char* what) {
    node* field = require(cursor, message, what);
    cursor = field->next;
    return field;
}

// The optional fields of updateentity with the bits that announce them, in
// the order of their bytes: five plain fields, then coordinates and angles
// alternating (whatever hints their values carry), then the flag `new`.
using entity_bit = keyword_bit;
constexpr entity_bit updateentity_bits[] = {
    {KW_MODELINDEX, 1024}, {KW_FRAME, 64},    {KW_COLORMAP, 2048}, {KW_SKIN, 4096},    {KW_EFFECTS, 8192},
    {KW_ORIGIN_X, 2},      {KW_ANGLES_1, 256}, {KW_ORIGIN_Y, 4},    {KW_ANGLES_2, 16},  {KW_ORIGIN_Z, 8},
    {KW_ANGLES_3, 512},    {KW_NEW, 32},
};
constexpr int ENTITY_FIELD_COUNT = static_cast<int>(std::size(updateentity_bits));
constexpr int ENTITY_PLAIN_FIELDS = 5;     // modelindex .. effects
constexpr int ENTITY_POSITION_FIELDS = 6;  // origin_x, angles_1, .. angles_3
constexpr int ENTITY_LONG_NUMBER = 16384;
constexpr int ENTITY_MORE_BITS = 1;

}  // namespace

void write_dem_sound(node* message, message_buffer& buffer) {
    write_message_id(message, buffer);
    node* cursor = node_children(message);
    const bool has_volume = cursor != nullptr && cursor->type == KW_VOL;
    node* after_volume = has_volume ? cursor->next : cursor;
    const bool has_attenuation = after_volume != nullptr && after_volume->type == KW_ATTENUATION;
    const std::size_t mask_position = buffer.position;
    write_byte(buffer, (has_volume ? 1 : 0) | (has_attenuation ? 2 : 0));
    if (has_volume) write_arguments(node_children(next_field(cursor, message, "vol")), buffer);
    if (has_attenuation) write_arguments(node_children(next_field(cursor, message, "attenuation")), buffer);
    const int channel = int_field(next_field(cursor, message, "channel"));
    const int entity = int_field(next_field(cursor, message, "entity"));
    node* soundnum = next_field(cursor, message, "soundnum");
    // Protocols 666 and 999: an entity above 8191 or a channel above 7 takes
    // a short and a byte of its own (bit 3), a sound above 255 a short (bit 4).
    // A recorded `mask` gives the bits no field decides, and may ask for
    // the wide forms of small numbers.
    node* recorded = find(message, KW_MASK);
    const int free = recorded != nullptr ? int_field(recorded) & ~3 & 0xFF : 0;
    const bool large_entity = entity > 8191 || channel > 7 || (free & 8) != 0;
    const bool large_sound = int_field(soundnum) > 255 || (free & 16) != 0;
    if (!buffer.overrun)
        buffer.data[mask_position] |=
            static_cast<std::uint8_t>(free | (large_entity ? 8 : 0) | (large_sound ? 16 : 0));
    if (large_entity) {
        write_short(buffer, entity & 0xFFFF);
        write_byte(buffer, channel & 0xFF);
    } else {
        write_channel_entity(buffer, channel, entity);
    }
    if (large_sound)
        write_short(buffer, int_field(soundnum) & 0xFFFF);
    else
        write_arguments(node_children(soundnum), buffer);
    write_arguments(node_children(next_field(cursor, message, "origin")), buffer);
}

void write_dem_stopsound(node* message, message_buffer& buffer) {
    write_message_id(message, buffer);
    node* cursor = node_children(message);
    const int channel = int_field(next_field(cursor, message, "channel"));
    const int entity = int_field(next_field(cursor, message, "entity"));
    write_channel_entity(buffer, channel, entity);
}

void write_dem_updatecolors(node* message, message_buffer& buffer) {
    write_message_id(message, buffer);
    node* cursor = node_children(message);
    write_arguments(node_children(next_field(cursor, message, "player")), buffer);
    node* colors = first_value(next_field(cursor, message, "colors"));
    if (colors->next == nullptr) fatal_error(ERR_DEM_INTERNAL, "colors without two values");
    write_byte(buffer, ((int_of(colors) << 4) | (int_of(colors->next) & 15)) & 0xFF);
}

void write_dem_updateentity(node* message, message_buffer& buffer, bool extended) {
    node* entity = node_children(message);
    if (entity == nullptr || entity->type != KW_ENTITY)
        fatal_error(ERR_DEM_INTERNAL, "updateentity doesn't start with entity");
    index_fields(message);
    node* fields[ENTITY_FIELD_COUNT];
    std::uint32_t data = 0;
    for (int i = 0; i < ENTITY_FIELD_COUNT; ++i)
        if ((fields[i] = indexed(updateentity_bits[i].keyword)) != nullptr)
            data |= static_cast<std::uint32_t>(updateentity_bits[i].bit);
    node* entity_value = first_value(entity);
    const int number = static_cast<std::int16_t>(int_of(entity_value));
    // Protocols 666 and 999: the fields after the angles, and bits 15 and 23
    // that chain their bits bytes.
    struct extension_field {
        int keyword;
        std::uint32_t bit;
    };
    constexpr extension_field extension_fields[] = {
        {KW_ALPHA, 1u << 16}, {KW_SCALE, 1u << 20}, {KW_FRAME2, 1u << 17}, {KW_MODELINDEX2, 1u << 18},
        {KW_LERPFINISH, 1u << 19},
    };
    for (const extension_field& field : extension_fields)
        if (indexed(field.keyword) != nullptr) data |= field.bit;
    // A recorded `mask` gives the bits no field decides. A number outside
    // 0..255 takes the short form whatever it says: a negative one (a short
    // above 32767 in a damaged file, read back signed) would otherwise be
    // cut to its low byte and come back as another entity.
    std::uint32_t free = 0;
    if (node* recorded = indexed(KW_MASK))
        free = static_cast<std::uint32_t>(int_field(recorded)) &
               ~(DEM_ENTITY_DATA_BITS | (extended ? DEM_ENTITY_EXTENSION_BITS : 0u));
    const std::uint32_t wide = dem_updateentity_bits(data, free, number);
    const int bits = static_cast<int>(wide & 0xFFFF);
    const bool long_number = (bits & ENTITY_LONG_NUMBER) != 0;

    write_byte(buffer, (bits | 128) & 255);
    if ((bits & ENTITY_MORE_BITS) != 0) write_byte(buffer, bits >> 8);
    // In protocol 15 bit 15 chains nothing (unless fields of the extended
    // protocols stand in the text all the same).
    const bool chained = extended || (wide >> 16) != 0;
    if (chained && (wide & (1u << 15))) write_byte(buffer, static_cast<int>((wide >> 16) & 0xFF));
    if (chained && (wide & (1u << 23))) write_byte(buffer, static_cast<int>(wide >> 24));
    if (long_number)
        write_short(buffer, int_of(entity_value) & 0xFFFF);
    else
        write_byte(buffer, number & 255);

    for (int i = 0; i < ENTITY_PLAIN_FIELDS; ++i)
        if (fields[i] != nullptr) write_arguments(node_children(fields[i]), buffer);
    for (int step = 0; step < ENTITY_POSITION_FIELDS; ++step) {
        node* field = fields[ENTITY_PLAIN_FIELDS + step];
        if (field == nullptr) continue;
        if (step % 2 == 0)
            write_coord(buffer, float_field(field));
        else
            write_angle(buffer, float_field(field));
    }
    for (const extension_field& field : extension_fields)
        if (node* found = indexed(field.keyword)) write_byte(buffer, int_field(found) & 0xFF);
}

void write_dem_serverinfo(node* message, message_buffer& buffer) {
    write_message_id(message, buffer);
    for (node* field = node_children(message); field != nullptr; field = field->next) {
        if (node_is_value(field)) {
            write_argument(field, buffer);
        } else if ((field->type == KW_MODELS || field->type == KW_SOUNDS) && node_children(field) == nullptr) {
            write_byte(buffer, 0);  // an empty list is still ended by an empty string
        } else {
            write_arguments(node_children(field), buffer);
        }
    }
    // Later coords and angles take the sizes this serverinfo chooses.
    node* version = find(message, KW_SERVERVERSION);
    node* flags = find(message, KW_PROTOCOLFLAGS);
    dem_set_number_forms(dem_protocol(version != nullptr ? int_field(version) : 15,
                                      flags != nullptr ? static_cast<std::uint32_t>(int_field(flags)) : 0),
                         buffer);
}
