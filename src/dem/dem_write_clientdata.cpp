// clientdata: the field mask and the item bits are rebuilt from the nodes
// present; the view values are written unscaled as the decoder read them.
#include "dem/dem.h"
#include "dem/dem_write.h"
#include "dem/dem_write_fields.h"
#include "tree/encode.h"

using namespace dem_fields;

namespace {

// A field that sets one bit of the mask M when present.
using mask_field = keyword_bit;
constexpr mask_field mask_fields[] = {
    {KW_VIEW_OFS_Z, 0}, {KW_PUNCHANGLE_X, 1}, {KW_ANGLES_1, 2},  {KW_ANGLES_2, 3},
    {KW_ANGLES_3, 4},   {KW_VEL_X, 5},        {KW_VEL_Y, 6},     {KW_VEL_Z, 7},
    {KW_UK_BIT_B10, 10}, {KW_UK_BIT_B11, 11}, {KW_WEAPONFRAME, 12}, {KW_ARMORVALUE, 13},
    {KW_WEAPONMODEL, 14},
};
// Protocols 666 and 999: high bytes and the weapon alpha after the active
// weapon, in this order; bit 15 and bit 23 chain the mask's third and
// fourth bytes.
constexpr mask_field extension_fields[] = {
    {KW_WEAPONMODEL2, 16}, {KW_ARMORVALUE2, 17}, {KW_CURRENTAMMO2, 18}, {KW_AMMO_SHELLS2, 19}, {KW_AMMO_NAILS2, 20},
    {KW_AMMO_ROCKETS2, 21}, {KW_AMMO_CELLS2, 22}, {KW_WEAPONFRAME2, 24}, {KW_WEAPONALPHA, 25},
};

// A field without values that sets one item bit.
constexpr mask_field item_flags[] = {
    {KW_MEGAHEALTH, 16},   {KW_UK_ITEMS_B23, 23}, {KW_UK_ITEMS_B24, 24},
    {KW_UK_ITEMS_B25, 25}, {KW_UK_ITEMS_B26, 26}, {KW_UK_ITEMS_B27, 27},
};

// A list of numbers v, each setting item bit v + offset when that bit lies
// in [low, high].
struct item_list {
    int keyword;
    int offset;
    int low;
    int high;
};
constexpr item_list item_lists[] = {
    {KW_AMMOTYPE, 7, 8, 11},   {KW_ARMORTYPE, 12, 13, 15}, {KW_KEYS, 16, 17, 18},
    {KW_POWER_UPS, 18, 19, 22}, {KW_RUNES, 27, 28, 31},
};

// Weapon numbers: 1 is item bit 12, 2 to 9 are bits 0 to 7.
std::uint32_t weapon_bits(node* field) {
    std::uint32_t bits = 0;
    for (node* value = node_children(field); value != nullptr; value = value->next) {
        const int v = int_of(value);
        if (v == 1)
            bits |= 1u << 12;
        else if (v >= 2 && v <= 9)
            bits |= 1u << (v - 2);
    }
    return bits;
}

std::uint32_t item_bits() {
    std::uint32_t items = 0;
    if (node* weapons = indexed(KW_WEAPONS)) items |= weapon_bits(weapons);
    for (const item_list& list : item_lists) {
        node* field = indexed(list.keyword);
        if (field == nullptr) continue;
        for (node* value = node_children(field); value != nullptr; value = value->next) {
            const int bit = int_of(value) + list.offset;
            if (bit >= list.low && bit <= list.high) items |= 1u << bit;
        }
    }
    for (const mask_field& flag : item_flags)
        if (indexed(flag.keyword) != nullptr) items |= 1u << flag.bit;
    return items;
}

void write_required(const node* message, int keyword, const char* what, message_buffer& buffer) {
    write_arguments(node_children(require(indexed(keyword), message, what)), buffer);
}

}  // namespace

void write_dem_clientdata(node* message, message_buffer& buffer) {
    index_fields(message);
    std::uint32_t data = 0;
    for (const mask_field& field : mask_fields)
        if (indexed(field.keyword) != nullptr) data |= 1u << field.bit;
    for (const mask_field& field : extension_fields)
        if (indexed(field.keyword) != nullptr) data |= 1u << field.bit;
    // A recorded `mask` gives the bits no field decides (bit 9 included).
    node* recorded = indexed(KW_MASK);
    const std::uint32_t free =
        recorded != nullptr ? static_cast<std::uint32_t>(int_field(recorded)) & ~DEM_CLIENTDATA_DATA_BITS : 0;
    const std::uint32_t mask = dem_clientdata_bits(data, free, recorded != nullptr);

    write_byte(buffer, vocabulary_message_id(message->type));
    write_short(buffer, static_cast<int>(mask & 0xFFFF));
    if (mask & (1u << 15)) write_byte(buffer, static_cast<int>((mask >> 16) & 0xFF));
    if (mask & (1u << 23)) write_byte(buffer, static_cast<int>(mask >> 24));
    // The view values in the binary order of their mask bits 0, 1, 2, 5, 3, 6, 4, 7.
    for (int keyword : {KW_VIEW_OFS_Z, KW_PUNCHANGLE_X, KW_ANGLES_1, KW_VEL_X, KW_ANGLES_2, KW_VEL_Y, KW_ANGLES_3,
                        KW_VEL_Z})
        if (node* field = indexed(keyword)) write_byte(buffer, char_of(float_field(field)));
    write_long(buffer, static_cast<std::int32_t>(item_bits()));
    for (int keyword : {KW_WEAPONFRAME, KW_ARMORVALUE, KW_WEAPONMODEL})
        if (node* field = indexed(keyword)) write_arguments(node_children(field), buffer);
    write_required(message, KW_HEALTH, "health", buffer);
    write_required(message, KW_CURRENTAMMO, "currentammo", buffer);
    write_required(message, KW_AMMO_SHELLS, "ammo_shells", buffer);
    write_required(message, KW_AMMO_NAILS, "ammo_nails", buffer);
    write_required(message, KW_AMMO_ROCKETS, "ammo_rockets", buffer);
    write_required(message, KW_AMMO_CELLS, "ammo_cells", buffer);
    // The active weapon byte: bit v - 2 for each weapon number v other than 1.
    node* weapon = require(indexed(KW_WEAPON), message, "weapon");
    write_byte(buffer, static_cast<int>(weapon_bits(weapon) & 0xFF));
    for (const mask_field& field : extension_fields)
        if (node* found = indexed(field.keyword)) write_arguments(node_children(found), buffer);
}
