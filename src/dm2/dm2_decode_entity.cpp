// The DM2 entity delta: a bit field of one to four bytes that says which
// fields follow, the entity number, then the fields of the set bits. Used by
// `spawnbaseline` (one delta) and `packetentities` (deltas up to one for
// entity 0).
#include "dm2/dm2_decode_fields.h"

namespace {

// Bits that no field of the delta answers to: kept in `unknown_mask_bits`.
constexpr std::uint32_t UNKNOWN_ENTITY_BITS = 0xf0002000u;

std::uint32_t read_entity_bits(message_buffer& b) {
    std::uint32_t bits = static_cast<std::uint32_t>(read_byte(b));
    if (bits & U_MOREBITS1) bits |= static_cast<std::uint32_t>(read_byte(b)) << 8;
    if (bits & U_MOREBITS2) bits |= static_cast<std::uint32_t>(read_byte(b)) << 16;
    if (bits & U_MOREBITS3) bits |= static_cast<std::uint32_t>(read_byte(b)) << 24;
    return bits;
}

// A number of 1, 2 or 4 bytes by two size bits: both set a long, else a byte
// for `byte_bit` and a short for `short_bit`.
std::int32_t read_sized(message_buffer& b, std::uint32_t bits, std::uint32_t byte_bit, std::uint32_t short_bit) {
    const bool has_byte = bits & byte_bit, has_short = bits & short_bit;
    if (has_byte && has_short) return read_long(b);
    if (has_short) return read_short(b);
    return read_byte(b);
}

// The width a number with two size bits was read with.
int read_width(std::uint32_t bits, std::uint32_t byte_bit, std::uint32_t short_bit) {
    const bool has_byte = bits & byte_bit, has_short = bits & short_bit;
    return has_byte && has_short ? 4 : has_short ? 2 : 1;
}

// A sized number's node; a width other than the one the writer would
// choose for the value is kept as a second value, so the bytes come back.
node* sized_field(node* field, std::int32_t value, int width) {
    if (width != dm2_natural_width(value)) node_append(node_children(field), node_int_value(width, HINT_BYTE));
    return field;
}

int read_entity_number(message_buffer& b, std::uint32_t bits) {
    return (bits & U_NUMBER16) ? read_short(b) : read_byte(b);
}

node* named_field(int keyword, int value, int hint, char* comment) {
    return node_set_comment(int_field(keyword, value, hint), comment);
}

// The bit field as recorded, as `mask` after the fields, where the fields
// would give another one (a chain byte of zero, a number or frame wider
// than its value needs, remove in a spawnbaseline), so the bytes come back.
node* keep_recorded_bits(node* fields, std::uint32_t recorded) {
    if (dm2_entity_field_bits(fields) != recorded) node_append(fields, int_field(KW_MASK, static_cast<int>(recorded), HINT_LONG));
    return fields;
}

// The fields after the bit field and the entity number, read in binary
// order; the children in tree order.
node* entity_fields(message_buffer& b, const dm2_record& record, std::uint32_t bits, int entity, bool in_packet) {

    struct {
        std::uint32_t bit;
        int keyword;
    } const models[] = {{U_MODEL, KW_MODELINDEX}, {U_MODEL2, KW_MODELINDEX2}, {U_MODEL3, KW_MODELINDEX3},
                        {U_MODEL4, KW_MODELINDEX4}};
    int model[4] = {};
    for (int i = 0; i < 4; ++i)
        if (bits & models[i].bit) model[i] = read_byte(b);
    int frame = 0;
    if (bits & U_FRAME8) frame = read_byte(b);
    if (bits & U_FRAME16) frame = read_short(b);
    const bool has_skin = bits & (U_SKIN8 | U_SKIN16);
    const std::int32_t skin = has_skin ? read_sized(b, bits, U_SKIN8, U_SKIN16) : 0;
    const bool has_effects = bits & (U_EFFECTS8 | U_EFFECTS16);
    const std::int32_t effects = has_effects ? read_sized(b, bits, U_EFFECTS8, U_EFFECTS16) : 0;
    const bool has_renderfx = bits & (U_RENDERFX8 | U_RENDERFX16);
    const std::int32_t renderfx = has_renderfx ? read_sized(b, bits, U_RENDERFX8, U_RENDERFX16) : 0;
    struct {
        std::uint32_t bit;
        int keyword;
        bool is_angle;
    } const placement[] = {{U_ORIGIN1, KW_ORIGIN_X, false}, {U_ORIGIN2, KW_ORIGIN_Y, false},
                           {U_ORIGIN3, KW_ORIGIN_Z, false}, {U_ANGLE1, KW_ANGLES_1, true},
                           {U_ANGLE2, KW_ANGLES_2, true},   {U_ANGLE3, KW_ANGLES_3, true}};
    float place[6] = {};
    for (int i = 0; i < 6; ++i)
        if (bits & placement[i].bit) place[i] = placement[i].is_angle ? read_angle(b) : read_coord(b);
    float old_origin[3] = {};
    if (bits & U_OLDORIGIN) read_coord_vector(b, old_origin);
    const int sound = (bits & U_SOUND) ? read_byte(b) : 0;
    const int event = (bits & U_EVENT) ? read_byte(b) : 0;
    const int solid = (bits & U_SOLID) ? read_short(b) : 0;

    node_list children;
    if (bits & UNKNOWN_ENTITY_BITS)
        node_list_push(children, message_node(KW_UNKNOWN_MASK_BITS, HINT_NONE,
                                              node_bits_to_list(bits & UNKNOWN_ENTITY_BITS)));
    node_list_push(children, int_field(KW_ENTITY, entity, HINT_BYTESHORT));
    if (in_packet && (bits & U_REMOVE)) node_list_push(children, message_node(KW_REMOVE, HINT_MESSAGE, nullptr));
    for (int i = 0; i < 4; ++i)
        if (bits & models[i].bit)
            node_list_push(children, named_field(models[i].keyword, model[i], HINT_BYTE,
                                                 dm2_numbered_name(record, DM2_CS_MODELS, model[i])));
    if (bits & (U_FRAME8 | U_FRAME16)) node_list_push(children, int_field(KW_FRAME, frame, HINT_BYTESHORT));
    if (has_skin) {
        node_list_push(children, sized_field(int_field(KW_SKIN, skin & 255, HINT_BYTE), skin,
                                             read_width(bits, U_SKIN8, U_SKIN16)));
        const std::uint32_t vwep = static_cast<std::uint32_t>(skin) >> 8;
        if (vwep != 0) node_list_push(children, int_field(KW_VWEP, static_cast<int>(vwep), HINT_VARINT));
    }
    if (has_effects)
        node_list_push(children, sized_field(int_field(KW_EFFECTS, effects, HINT_VARINT), effects,
                                             read_width(bits, U_EFFECTS8, U_EFFECTS16)));
    if (has_renderfx)
        node_list_push(children, sized_field(int_field(KW_RENDERFX, renderfx, HINT_VARINT), renderfx,
                                             read_width(bits, U_RENDERFX8, U_RENDERFX16)));
    for (int i = 0; i < 6; ++i)
        if (bits & placement[i].bit)
            node_list_push(children, float_field(placement[i].keyword, place[i],
                                                 placement[i].is_angle ? HINT_ANGLE : HINT_COORD));
    if (bits & U_OLDORIGIN) node_list_push(children, vector_field(KW_OLD_ORIGIN, old_origin, HINT_COORD));
    if (bits & U_SOUND)
        node_list_push(children,
                       named_field(KW_SOUND, sound, HINT_BYTE, dm2_numbered_name(record, DM2_CS_SOUNDS, sound)));
    if (bits & U_EVENT) node_list_push(children, int_field(KW_EVENT, event, HINT_BYTE));
    if (bits & U_SOLID) node_list_push(children, int_field(KW_SOLID, solid, HINT_SHORT));
    return keep_recorded_bits(node_list_release(children), bits);
}

}  // namespace

node* dm2_decode_spawnbaseline(message_buffer& b, const dm2_record& record) {
    const std::uint32_t bits = read_entity_bits(b);
    const int entity = read_entity_number(b, bits);
    return entity_fields(b, record, bits, entity, false);
}

// Deltas up to the one for entity 0, whose bit field and number end the
// list and give no node. A block that ends inside the list reads zeros, so
// the loop ends there too.
node* dm2_decode_packetentities(message_buffer& b, const dm2_record& record) {
    node_list entries;
    for (;;) {
        const std::uint32_t bits = read_entity_bits(b);
        const int entity = read_entity_number(b, bits);
        if (b.overrun) break;
        if (entity == 0) {
            // An end of the list with other bits than none is kept.
            if (bits != 0)
                node_list_push(entries, message_node(KW_PACKETENTITY, HINT_NONE,
                                                     node_append(int_field(KW_ENTITY, 0, HINT_BYTESHORT),
                                                                 int_field(KW_MASK, static_cast<int>(bits), HINT_LONG))));
            break;
        }
        node_list_push(entries, message_node(KW_PACKETENTITY, HINT_NONE, entity_fields(b, record, bits, entity, true)));
    }
    return node_list_release(entries);
}
