// clientdata: the player's view, items, weapons and counters. The binary
// interleaves the optional view fields and packs items and weapons into
// bit sets; the tree lists the fields one by one and the items as numbers.
//
// The decoder also keeps health and armor across blocks: when a damage
// message announced how much would be taken, a clientdata whose values do
// not follow from it gets a comment.
#include <iterator>

#include "dem/dem_decode_fields.h"

namespace {

constexpr int SU_VIEWHEIGHT = 1 << 0;
constexpr int SU_IDEALPITCH = 1 << 1;
constexpr int SU_PUNCH1 = 1 << 2;
constexpr int SU_PUNCH2 = 1 << 3;
constexpr int SU_PUNCH3 = 1 << 4;
constexpr int SU_VELOCITY1 = 1 << 5;
constexpr int SU_VELOCITY2 = 1 << 6;
constexpr int SU_VELOCITY3 = 1 << 7;
constexpr int SU_UNKNOWN10 = 1 << 10;
constexpr int SU_UNKNOWN11 = 1 << 11;
constexpr int SU_WEAPONFRAME = 1 << 12;
constexpr int SU_ARMOR = 1 << 13;
constexpr int SU_WEAPON = 1 << 14;
constexpr int SU_EXTEND1 = 1 << 15;
constexpr int SU_EXTEND2 = 1 << 23;

// The high bytes and the weapon alpha of the extended protocols, after the
// active weapon, in binary and tree order.
constexpr bit_keyword extension_fields[] = {
    {1 << 16, KW_WEAPONMODEL2}, {1 << 17, KW_ARMORVALUE2},  {1 << 18, KW_CURRENTAMMO2},
    {1 << 19, KW_AMMO_SHELLS2}, {1 << 20, KW_AMMO_NAILS2},  {1 << 21, KW_AMMO_ROCKETS2},
    {1 << 22, KW_AMMO_CELLS2},  {1 << 24, KW_WEAPONFRAME2}, {1 << 25, KW_WEAPONALPHA},
};
constexpr int EXTENSION_COUNT = static_cast<int>(std::size(extension_fields));

// The signed view fields in binary order.
struct view_field {
    int bit;
    int keyword;
    int hint;
};
constexpr view_field view_fields_binary[] = {
    {SU_VIEWHEIGHT, KW_VIEW_OFS_Z, HINT_CHAR}, {SU_IDEALPITCH, KW_PUNCHANGLE_X, HINT_CHAR},
    {SU_PUNCH1, KW_ANGLES_1, HINT_ANGLE},      {SU_VELOCITY1, KW_VEL_X, HINT_CHAR},
    {SU_PUNCH2, KW_ANGLES_2, HINT_ANGLE},      {SU_VELOCITY2, KW_VEL_Y, HINT_CHAR},
    {SU_PUNCH3, KW_ANGLES_3, HINT_ANGLE},      {SU_VELOCITY3, KW_VEL_Z, HINT_CHAR},
};
// Tree order, as indexes into view_fields_binary.
constexpr int view_fields_tree_order[] = {0, 1, 2, 4, 6, 3, 5, 7};

// A group of item bits that becomes one keyword holding a number per set
// bit: bit k gives k - base.
struct item_group {
    int keyword;
    int first_bit, last_bit;
    int base;
};

struct clientdata_fields {
    int mask;
    int view[8];
    std::uint32_t items;
    int weaponframe, armorvalue, weaponmodel;
    int health;
    int ammo[5];  // current, shells, nails, rockets, cells
    int active_weapon;
    int extension[EXTENSION_COUNT];
};

clientdata_fields read_fields(message_buffer& b) {
    clientdata_fields f{};
    f.mask = read_short(b) & 0xFFFF;
    if (f.mask & SU_EXTEND1) f.mask |= read_byte(b) << 16;
    if (f.mask & SU_EXTEND2) f.mask |= static_cast<int>(static_cast<unsigned>(read_byte(b)) << 24);
    for (int i = 0; i < 8; ++i) f.view[i] = (f.mask & view_fields_binary[i].bit) ? read_char(b) : 0;
    f.items = static_cast<std::uint32_t>(read_long(b));
    f.weaponframe = (f.mask & SU_WEAPONFRAME) ? read_byte(b) : 0;
    f.armorvalue = (f.mask & SU_ARMOR) ? read_byte(b) : 0;
    f.weaponmodel = (f.mask & SU_WEAPON) ? read_byte(b) : 0;
    f.health = read_short(b);
    for (int& ammo : f.ammo) ammo = read_byte(b);
    f.active_weapon = read_byte(b);
    for (int i = 0; i < EXTENSION_COUNT; ++i)
        f.extension[i] = (f.mask & extension_fields[i].bit) ? read_byte(b) : 0;
    return f;
}

bool bit(std::uint32_t bits, int k) { return (bits >> k) & 1u; }

node* byte_values_of_bits(std::uint32_t bits, int first_bit, int last_bit, int base) {
    return bit_number_values(bits, first_bit, last_bit, base, HINT_BYTE);
}

// Weapon numbers 1 to 9: 1 is item bit 12, 2 to 9 are item bits 0 to 7.
node* weapons_field(std::uint32_t items) {
    node_list values;
    if (bit(items, 12)) node_list_push(values, node_int_value(1, HINT_BYTE));
    node_list_push(values, byte_values_of_bits(items, 0, 7, -2));
    return message_node(KW_WEAPONS, 0, node_list_release(values));
}

void push_items(node_list& children, std::uint32_t items) {
    if ((items & 0xFFu) || bit(items, 12)) node_list_push(children, weapons_field(items));
    constexpr item_group before_megahealth[] = {{KW_AMMOTYPE, 8, 11, 7}, {KW_ARMORTYPE, 13, 15, 12}};
    for (const item_group& g : before_megahealth)
        if (node* values = byte_values_of_bits(items, g.first_bit, g.last_bit, g.base))
            node_list_push(children, message_node(g.keyword, 0, values));
    if (bit(items, 16)) node_list_push(children, flag_field(KW_MEGAHEALTH));
    constexpr item_group keys_and_power_ups[] = {{KW_KEYS, 17, 18, 16}, {KW_POWER_UPS, 19, 22, 18}};
    for (const item_group& g : keys_and_power_ups)
        if (node* values = byte_values_of_bits(items, g.first_bit, g.last_bit, g.base))
            node_list_push(children, message_node(g.keyword, 0, values));
    constexpr int unknown_items[] = {KW_UK_ITEMS_B23, KW_UK_ITEMS_B24, KW_UK_ITEMS_B25, KW_UK_ITEMS_B26,
                                     KW_UK_ITEMS_B27};
    for (int k = 23; k <= 27; ++k)
        if (bit(items, k)) node_list_push(children, flag_field(unknown_items[k - 23]));
    if (node* runes = byte_values_of_bits(items, 28, 31, 27)) node_list_push(children, message_node(KW_RUNES, 0, runes));
}

// Marks values that do not follow from the damage announced since the last
// clientdata, then takes them as the new reference.
char* armor_comment(dem_record& record, int armor) {
    bool unexpected = record.pending_save != 0 && record.last_armor - record.pending_save != armor;
    record.last_armor = armor;
    record.pending_save = 0;
    return unexpected ? node_comment_dup("unexpected armorvalue: do you cheat?") : nullptr;
}

char* health_comment(dem_record& record, int health) {
    bool unexpected = record.pending_take != 0 && record.last_health - record.pending_take != health;
    record.last_health = health;
    record.pending_take = 0;
    return unexpected ? node_comment_dup("unexpected health: do you cheat?") : nullptr;
}

}  // namespace

std::uint32_t dem_clientdata_bits(std::uint32_t data, std::uint32_t free, bool has_free) {
    std::uint32_t bits = data | (has_free ? free : 1u << 9);
    if (bits >> 24) bits |= static_cast<std::uint32_t>(SU_EXTEND2);
    if (bits >> 16) bits |= static_cast<std::uint32_t>(SU_EXTEND1);
    return bits;
}

node* decode_clientdata(message_buffer& b, dem_record& record) {
    const clientdata_fields f = read_fields(b);

    node_list children;
    for (int i : view_fields_tree_order) {
        const view_field& field = view_fields_binary[i];
        if (f.mask & field.bit) node_list_push(children, float_field(field.keyword, static_cast<float>(f.view[i]), field.hint));
    }
    push_items(children, f.items);
    if (f.mask & SU_UNKNOWN10) node_list_push(children, flag_field(KW_UK_BIT_B10));
    if (f.mask & SU_UNKNOWN11) node_list_push(children, flag_field(KW_UK_BIT_B11));
    if (f.mask & SU_WEAPONFRAME) node_list_push(children, int_field(KW_WEAPONFRAME, f.weaponframe, HINT_BYTE));
    if (f.mask & SU_ARMOR)
        node_list_push(children, node_set_comment(int_field(KW_ARMORVALUE, f.armorvalue, HINT_BYTE),
                                                  armor_comment(record, f.armorvalue)));
    if (f.mask & SU_WEAPON)
        node_list_push(children, node_set_comment(int_field(KW_WEAPONMODEL, f.weaponmodel, HINT_BYTE),
                                                  model_name_comment(record, f.weaponmodel)));
    node_list_push(children,
                   node_set_comment(int_field(KW_HEALTH, f.health, HINT_SHORT), health_comment(record, f.health)));
    constexpr int ammo_keywords[] = {KW_CURRENTAMMO, KW_AMMO_SHELLS, KW_AMMO_NAILS, KW_AMMO_ROCKETS, KW_AMMO_CELLS};
    for (int i = 0; i < 5; ++i) node_list_push(children, int_field(ammo_keywords[i], f.ammo[i], HINT_BYTE));
    node_list_push(children, active_weapon_field(f.active_weapon));
    for (int i = 0; i < EXTENSION_COUNT; ++i)
        if (f.mask & extension_fields[i].bit)
            node_list_push(children, int_field(extension_fields[i].keyword, f.extension[i], HINT_BYTE));
    // Bits the writer would not give these fields (no bit 9, as bot servers
    // send it; a chain byte of zero; bits without a field) are kept as
    // recorded.
    const std::uint32_t recorded = static_cast<std::uint32_t>(f.mask);
    if (dem_clientdata_bits(recorded & DEM_CLIENTDATA_DATA_BITS, 0, false) != recorded)
        node_list_push(children, int_field(KW_MASK, f.mask, HINT_LONG));
    return node_list_release(children);
}
