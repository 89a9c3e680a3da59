// updateentity: the messages with the high bit set. Their low 7 bits start
// a bit field that says which fields follow; bit 0 chains a second byte.
#include <iterator>

#include "dem/dem_decode_fields.h"
#include "dem/dem_hints.h"

namespace {

constexpr int U_MOREBITS = 1 << 0;
constexpr int U_ORIGIN1 = 1 << 1;
constexpr int U_ORIGIN2 = 1 << 2;
constexpr int U_ORIGIN3 = 1 << 3;
constexpr int U_ANGLE2 = 1 << 4;
constexpr int U_NEW = 1 << 5;
constexpr int U_FRAME = 1 << 6;
constexpr int U_ANGLE1 = 1 << 8;
constexpr int U_ANGLE3 = 1 << 9;
constexpr int U_MODEL = 1 << 10;
constexpr int U_COLORMAP = 1 << 11;
constexpr int U_SKIN = 1 << 12;
constexpr int U_EFFECTS = 1 << 13;
constexpr int U_LONGENTITY = 1 << 14;

constexpr entity_update_layout layout = {
    {U_MODEL, U_FRAME, U_COLORMAP, U_SKIN, U_EFFECTS},
    {U_ORIGIN1, U_ORIGIN2, U_ORIGIN3},
    {U_ANGLE1, U_ANGLE2, U_ANGLE3},
};

}  // namespace

// Protocols 666 and 999: bit 15 chains a third bits byte and bit 23 a
// fourth; their fields follow the angles, in this order.
constexpr int U_EXTEND1 = 1 << 15;
constexpr int U_EXTEND2 = 1 << 23;
constexpr bit_keyword extension_fields[] = {
    {1 << 16, KW_ALPHA}, {1 << 20, KW_SCALE}, {1 << 17, KW_FRAME2}, {1 << 18, KW_MODELINDEX2}, {1 << 19, KW_LERPFINISH},
};

std::uint32_t dem_updateentity_bits(std::uint32_t data, std::uint32_t free, int entity) {
    std::uint32_t bits = data | free;
    if (entity > 255 || entity < 0) bits |= static_cast<std::uint32_t>(U_LONGENTITY);
    if (bits >> 24) bits |= static_cast<std::uint32_t>(U_EXTEND2);
    if (bits >> 16) bits |= static_cast<std::uint32_t>(U_EXTEND1);
    if (bits & 0xFF00u) bits |= static_cast<std::uint32_t>(U_MOREBITS);
    return bits;
}

node* decode_updateentity(message_buffer& b, dem_record& record, int bits) {
    const bool extended = record.protocol.has(DEM_EXTENDED_MESSAGES);
    if (bits & U_MOREBITS) bits |= read_byte(b) << 8;
    if (extended && (bits & U_EXTEND1)) bits |= read_byte(b) << 16;
    if (extended && (bits & U_EXTEND2)) bits |= static_cast<int>(static_cast<unsigned>(read_byte(b)) << 24);
    int entity = (bits & U_LONGENTITY) ? read_short(b) : read_byte(b);
    const entity_update_values values = read_entity_update_fields(b, bits, layout);
    int extension_values[std::size(extension_fields)] = {};
    if (extended)
        for (std::size_t i = 0; i < std::size(extension_fields); ++i)
            if (bits & extension_fields[i].bit) extension_values[i] = read_byte(b);

    node_list children;
    node_list_push(children, int_field(KW_ENTITY, entity, HINT_SHORT));
    push_entity_update_fields(children, bits, layout, values, record.precache_models, record.model_count);
    if (extended)
        for (std::size_t i = 0; i < std::size(extension_fields); ++i)
            if (bits & extension_fields[i].bit)
                node_list_push(children, int_field(extension_fields[i].keyword, extension_values[i], HINT_BYTE));
    if (bits & U_NEW) node_list_push(children, flag_field(KW_NEW));
    // Bits the writer would not give these fields (a long number below 256,
    // a chain byte of zero, bits without a field) are kept as recorded.
    const std::uint32_t recorded = static_cast<std::uint32_t>(bits);
    const std::uint32_t data = recorded & (DEM_ENTITY_DATA_BITS | (extended ? DEM_ENTITY_EXTENSION_BITS : 0u));
    if (dem_updateentity_bits(data, 0, entity) != recorded)
        node_list_push(children, int_field(KW_MASK, static_cast<int>(recorded), HINT_LONG));
    return message_node(KW_UPDATEENTITY, HINT_DEM_UPDATEENTITY, node_list_release(children));
}
