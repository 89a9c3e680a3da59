// The DM2 entity delta back to bytes: `spawnbaseline` (one delta) and
// `packetentities` (a list of deltas ended by entity 0).
//
// The bit field says which fields follow and how wide some of them are.
// The numbers `skin` (with `vwep`, the bits above its low byte), `effects`
// and `renderfx` take 1, 2 or 4 bytes, chosen from their value; a second
// value of the field names the width where the file used another one.
#include <cstdio>

#include "dm2/dm2.h"
#include "dm2/dm2_write_fields.h"
#include "tree/encode.h"

using namespace dm2_fields;

namespace {


// A number with two size bits: the byte bit alone, the short bit alone, or
// both for a long.
struct sized_bits {
    std::uint32_t byte_bit;
    std::uint32_t short_bit;
};
constexpr sized_bits skin_bits = {U_SKIN8, U_SKIN16};
constexpr sized_bits effects_bits = {U_EFFECTS8, U_EFFECTS16};
constexpr sized_bits renderfx_bits = {U_RENDERFX8, U_RENDERFX16};

constexpr keyword_bit plain_bits[] = {
    {KW_REMOVE, U_REMOVE},      {KW_MODELINDEX, U_MODEL}, {KW_MODELINDEX2, U_MODEL2}, {KW_MODELINDEX3, U_MODEL3},
    {KW_MODELINDEX4, U_MODEL4}, {KW_ORIGIN_X, U_ORIGIN1}, {KW_ORIGIN_Y, U_ORIGIN2},   {KW_ORIGIN_Z, U_ORIGIN3},
    {KW_ANGLES_1, U_ANGLE1},    {KW_ANGLES_2, U_ANGLE2},  {KW_ANGLES_3, U_ANGLE3},    {KW_OLD_ORIGIN, U_OLDORIGIN},
    {KW_SOUND, U_SOUND},        {KW_EVENT, U_EVENT},      {KW_SOLID, U_SOLID},
};

constexpr bits_by_keyword plain_bit = make_bits_by_keyword(plain_bits);

[[noreturn]] void field_error(const node* field, const char* text) {
    if (field->line > 0) syntax_error(field->line, text);
    fatal_error(ERR_DM2_INTERNAL, "%s", text);
}

// The width the field's second value names, or 0 when it has none.
int given_width(node* field) {
    node* width = values_of(field)->next;
    if (width == nullptr) return 0;
    const int bytes = int_of(width);
    if (bytes != 1 && bytes != 2 && bytes != 4) {
        char text[96];
        std::snprintf(text, sizeof text, "the width of %s must be 1, 2 or 4, not %d", vocabulary_keyword(field->type),
                      bytes);
        field_error(field, text);
    }
    return bytes;
}

// The width `value` is written with: the one given, which must hold the
// value, or the one the value needs.
int width_of(node* field, std::int32_t value) {
    const int given = given_width(field);
    if (given == 0) return dm2_natural_width(value);
    const bool fits = given == 4 || (given == 2 && value >= -32768 && value <= 65535) ||
                      (given == 1 && value >= -128 && value <= 255);
    if (!fits) {
        char text[96];
        std::snprintf(text, sizeof text, "%d does not fit the %d-byte width of %s", static_cast<int>(value), given,
                      vocabulary_keyword(field->type));
        field_error(field, text);
    }
    return given;
}

std::uint32_t size_bits(int width, sized_bits bits) {
    return width == 1 ? bits.byte_bit : width == 2 ? bits.short_bit : bits.byte_bit | bits.short_bit;
}

void write_sized(message_buffer& buffer, std::uint32_t bits, sized_bits sized, std::int32_t value) {
    const bool has_byte = bits & sized.byte_bit, has_short = bits & sized.short_bit;
    if (has_byte && has_short)
        write_long(buffer, value);
    else if (has_short)
        write_short(buffer, value & 0xFFFF);
    else
        write_byte(buffer, value & 0xFF);
}

// The skin with the vwep bits above its low byte.
std::int32_t skin_value(node* skin, node* vwep) {
    std::uint32_t value = skin != nullptr ? static_cast<std::uint32_t>(int_field(skin)) : 0;
    if (vwep != nullptr) value |= static_cast<std::uint32_t>(int_field(vwep)) << 8;
    return static_cast<std::int32_t>(value);
}

// A number outside 0..255 takes the short form: a negative one (a short
// above 32767 read back signed) would otherwise come back as another.
bool number_is_short(std::int32_t number) { return number > 255 || number < 0; }

}  // namespace

int dm2_natural_width(std::int32_t value) { return value < 256 ? 1 : value < 32768 ? 2 : 4; }

std::uint32_t dm2_entity_field_bits(node* fields) {
    std::uint32_t bits = 0;
    node* skin = nullptr;
    node* vwep = nullptr;
    for (node* child = fields; child != nullptr; child = child->next) {
        bool known = true;
        switch (child->type) {
        case KW_ENTITY:
            if (number_is_short(int_field(child))) bits |= U_NUMBER16;
            break;
        case KW_FRAME: bits |= int_field(child) < 256 ? U_FRAME8 : U_FRAME16; break;
        case KW_SKIN: skin = child; break;
        case KW_VWEP: vwep = child; break;
        case KW_EFFECTS: bits |= size_bits(width_of(child, int_field(child)), effects_bits); break;
        case KW_RENDERFX: bits |= size_bits(width_of(child, int_field(child)), renderfx_bits); break;
        case KW_UNKNOWN_MASK_BITS: bits |= node_list_to_bits(node_children(child)); break;
        case KW_MASK: break;
        default: {
            const std::uint32_t bit = plain_bit[child->type];
            bits |= bit;
            known = bit != 0;
        }
        }
        if (!known) fatal_error(ERR_DM2_INTERNAL, "wrong command %d in packet", child->type);
    }
    if (skin != nullptr || vwep != nullptr) {
        const std::int32_t value = skin_value(skin, vwep);
        bits |= size_bits(skin != nullptr ? width_of(skin, value) : dm2_natural_width(value), skin_bits);
    }

    if (bits & 0xFF000000u)
        bits |= 0x808080u;
    else if (bits & 0x00FF0000u)
        bits |= 0x8080u;
    else if (bits & 0x0000FF00u)
        bits |= 0x80u;
    return bits;
}

namespace {

constexpr std::uint32_t CHAIN_BITS = U_MOREBITS1 | U_MOREBITS2 | U_MOREBITS3;
constexpr std::uint32_t FRAME_BITS = U_FRAME8 | U_FRAME16;

// A bit field the reader reads whole: every byte after the first is
// announced by the chain bit of the byte before it.
bool chain_is_whole(std::uint32_t bits) {
    return !((bits >> 8) != 0 && !(bits & U_MOREBITS1)) && !((bits >> 16) != 0 && !(bits & U_MOREBITS2)) &&
           !((bits >> 24) != 0 && !(bits & U_MOREBITS3));
}

[[noreturn]] void mask_mismatch(const node* recorded, std::uint32_t bits) {
    refuse_unreadable(recorded, ERR_DM2_INTERNAL, "mask %u does not match the fields of %s", bits,
                      vocabulary_keyword(KW_PACKETENTITY));
}

// The bit field to write: the one the fields give, or the recorded `mask`.
// A mask may differ from the fields only where the reader reads the same
// fields either way: the chain bits (a chain byte of zero), the width of
// the entity number and of the frame (both frame bits: a byte, then the
// short that counts), and in a spawnbaseline the remove bit, which means
// nothing there.
std::uint32_t bits_to_write(node* entity) {
    const std::uint32_t derived = dm2_entity_field_bits(node_children(entity));
    const node* recorded = find(entity, KW_MASK);
    if (recorded == nullptr) return derived;
    const auto bits = static_cast<std::uint32_t>(int_field(const_cast<node*>(recorded)));
    std::uint32_t free = CHAIN_BITS | U_NUMBER16 | FRAME_BITS;
    if (entity->type == KW_SPAWNBASELINE) free |= U_REMOVE;
    bool fits = chain_is_whole(bits) && (bits & ~free) == (derived & ~free) &&
                ((bits & FRAME_BITS) != 0) == ((derived & FRAME_BITS) != 0);
    if (const node* number = find(entity, KW_ENTITY))
        fits = fits && ((bits & U_NUMBER16) || !number_is_short(int_field(const_cast<node*>(number))));
    if (const node* frame = find(entity, KW_FRAME)) {
        const std::int32_t value = int_field(const_cast<node*>(frame));
        fits = fits && ((bits & U_FRAME16) || (value >= 0 && value <= 255));
    }
    if (!fits) mask_mismatch(recorded, bits);
    return bits;
}

void write_bit_field(std::uint32_t bits, message_buffer& buffer) {
    write_byte(buffer, static_cast<int>(bits & 0xFF));
    if (bits & 0x80u) write_byte(buffer, static_cast<int>((bits >> 8) & 0xFF));
    if (bits & 0x8000u) write_byte(buffer, static_cast<int>((bits >> 16) & 0xFF));
    if (bits & 0x800000u) write_byte(buffer, static_cast<int>(bits >> 24));
}

}  // namespace

std::uint32_t dm2_entity_bits(node* entity, message_buffer& buffer) {
    const std::uint32_t bits = bits_to_write(entity);
    write_bit_field(bits, buffer);
    return bits;
}

void write_dm2_entity(node* entity, message_buffer& buffer) {
    const std::uint32_t bits = dm2_entity_bits(entity, buffer);
    node* cursor = node_children(entity);
    take(cursor, KW_UNKNOWN_MASK_BITS);
    if (node* number = take(cursor, KW_ENTITY)) {
        const std::int32_t value = int_field(number);
        if (bits & U_NUMBER16)
            write_short(buffer, value & 0xFFFF);
        else
            write_byte(buffer, value & 0xFF);
    }
    take(cursor, KW_REMOVE);
    for (int keyword : {KW_MODELINDEX, KW_MODELINDEX2, KW_MODELINDEX3, KW_MODELINDEX4})
        if (node* model = take(cursor, keyword)) write_argument(values_of(model), buffer);
    if (node* frame = take(cursor, KW_FRAME)) {
        // With both bits the reader takes a byte, then the short it keeps.
        if ((bits & FRAME_BITS) == FRAME_BITS) write_byte(buffer, int_field(frame) & 0xFF);
        if (bits & U_FRAME16)
            write_short(buffer, int_field(frame) & 0xFFFF);
        else
            write_byte(buffer, int_field(frame) & 0xFF);
    }
    node* skin = take(cursor, KW_SKIN);
    node* vwep = take(cursor, KW_VWEP);
    if (skin != nullptr || vwep != nullptr) write_sized(buffer, bits, skin_bits, skin_value(skin, vwep));
    if (node* effects = take(cursor, KW_EFFECTS)) write_sized(buffer, bits, effects_bits, int_field(effects));
    if (node* renderfx = take(cursor, KW_RENDERFX)) write_sized(buffer, bits, renderfx_bits, int_field(renderfx));
    for (int keyword : {KW_ORIGIN_X, KW_ORIGIN_Y, KW_ORIGIN_Z, KW_ANGLES_1, KW_ANGLES_2, KW_ANGLES_3, KW_OLD_ORIGIN,
                        KW_SOUND, KW_EVENT, KW_SOLID})
        if (node* field = take(cursor, keyword)) write_arguments(node_children(field), buffer);
}

void write_dm2_spawnbaseline(node* message, message_buffer& buffer, statement_prefix prefix) {
    write_message_byte(message, buffer, prefix);
    write_dm2_entity(message, buffer);
}

// The bit field and number of entity 0 end the list: 00 00, or, when the
// file ended it with other bits (which the reader reads past without a
// field), a last `packetentity` for entity 0 that keeps them as `mask`.
void write_dm2_packetentities(node* message, message_buffer& buffer, statement_prefix prefix) {
    write_message_byte(message, buffer, prefix);
    write_dm2_entity_list(message, buffer);
}

void write_dm2_entity_list(node* message, message_buffer& buffer) {
    for (node* entity = node_children(message); entity != nullptr; entity = entity->next) {
        const node* number = find(entity, KW_ENTITY);
        if (number == nullptr || int_field(const_cast<node*>(number)) != 0) {
            write_dm2_entity(entity, buffer);
            continue;
        }
        std::uint32_t bits = 0;
        for (node* child = node_children(entity); child != nullptr; child = child->next) {
            if (child->type == KW_MASK) bits = static_cast<std::uint32_t>(int_field(child));
            else if (child->type != KW_ENTITY)
                refuse_unreadable(child, ERR_DM2_INTERNAL, "entity 0 ends the list of %s: it holds no fields",
                                  vocabulary_keyword(message->type));
        }
        if (entity->next != nullptr)
            refuse_unreadable(entity->next, ERR_DM2_INTERNAL, "entity 0 ends the list of %s: nothing follows it",
                              vocabulary_keyword(message->type));
        if (!chain_is_whole(bits)) mask_mismatch(entity, bits);
        write_bit_field(bits, buffer);
        if (bits & U_NUMBER16)
            write_short(buffer, 0);
        else
            write_byte(buffer, 0);
        return;
    }
    write_byte(buffer, 0);
    write_byte(buffer, 0);
}
