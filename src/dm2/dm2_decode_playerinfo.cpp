// The DM2 `playerinfo` message: a field mask, the fields of its set bits,
// then a statistics mask and one short per set statistic. The statistics of
// the game get their names as comments, and their values what they show:
// an image, a configstring text, an item, a layout or a flash.
#include "dm2/dm2_decode_fields.h"

namespace {

// The mask bits of `playerinfo`: each set bit means its field follows. The read order is not the
// bit order: the weapon index and weapon frame (bits 12 and 13) are read before the blend and fov
// (bits 10 and 11), and rdflags is read last.
enum player_bit : int {
    PS_M_TYPE = 1 << 0,
    PS_M_ORIGIN = 1 << 1,
    PS_M_VELOCITY = 1 << 2,
    PS_M_TIME = 1 << 3,
    PS_M_FLAGS = 1 << 4,
    PS_M_GRAVITY = 1 << 5,
    PS_M_DELTA_ANGLES = 1 << 6,
    PS_VIEWOFFSET = 1 << 7,
    PS_VIEWANGLES = 1 << 8,
    PS_KICKANGLES = 1 << 9,
    PS_BLEND = 1 << 10,
    PS_FOV = 1 << 11,
    PS_WEAPONINDEX = 1 << 12,
    PS_WEAPONFRAME = 1 << 13,
    PS_RDFLAGS = 1 << 14,
};
// The one mask bit no field answers to: kept in `unknown_mask_bits`.
constexpr int PS_UNUSED_BIT = 1 << 15;

// How a named statistic's value is shown in its comment. A number gets no comment.
enum stat_kind { STAT_NUMBER, STAT_ICON, STAT_STRING, STAT_ITEM, STAT_LAYOUTS, STAT_FLASHES };

struct stat_row {
    const char* name;
    stat_kind kind;
};

// Indexed by statistic number, so the table covers statistics 0 to 15. A statistic at 16 or above
// gets neither a name nor a value comment.
constexpr stat_row stat_rows[] = {
    {"HEALTH_ICON", STAT_ICON},   {"HEALTH", STAT_NUMBER},    {"AMMO_ICON", STAT_ICON},
    {"AMMO", STAT_NUMBER},        {"ARMOR_ICON", STAT_ICON},  {"ARMOR", STAT_NUMBER},
    {"SELECTED_ICON", STAT_ICON}, {"PICKUP_ICON", STAT_ICON}, {"PICKUP_STRING", STAT_STRING},
    {"TIMER_ICON", STAT_ICON},    {"TIMER", STAT_NUMBER},     {"HELPICON", STAT_ICON},
    {"SELECTED_ITEM", STAT_ITEM}, {"LAYOUTS", STAT_LAYOUTS},  {"FRAGS", STAT_NUMBER},
    {"FLASHES", STAT_FLASHES},
};
constexpr int NAMED_STATS = static_cast<int>(std::size(stat_rows));

// A fixed text for the values 0, 1 and 2, or null.
char* choice_comment(int value, const char* zero, const char* one, const char* two) {
    // Any other value, such as 3 or -1, gives null, so the value goes without a comment.
    const char* text = value == 0 ? zero : value == 1 ? one : value == 2 ? two : nullptr;
    return text != nullptr ? node_comment_dup(text) : nullptr;
}

// The comment for the value of statistic `index`, or null. For example, PICKUP_STRING with value 5
// gives configstring 5 in quotes, but only when that string is not empty.
char* stat_value_comment(const dm2_record& record, int index, int value) {
    if (index >= NAMED_STATS) return nullptr;
    switch (stat_rows[index].kind) {
    case STAT_NUMBER:
        return nullptr;
    case STAT_ICON:
        return value == 0 ? node_comment_dup("image off") : dm2_numbered_name(record, DM2_CS_IMAGES, value);
    case STAT_STRING:
        if (value == 0) return node_comment_dup("string off");
        // Checked before indexing `configstrings`: a negative value or one past the table gets no
        // comment instead of a read out of range.
        if (value < 1 || value >= DM2_CONFIGSTRING_COUNT) return nullptr;
        {
            const std::string& text = record.configstrings[static_cast<std::size_t>(value)];
            // An empty configstring gives no comment, not a pair of empty quotes.
            return text.empty() ? nullptr : node_comment_printf("\"%s\"", text.c_str());
        }
    case STAT_ITEM:
        return value == 0 ? node_comment_dup("item off") : dm2_numbered_name(record, DM2_CS_ITEMS, value);
    case STAT_LAYOUTS:
        return choice_comment(value, "popup off", "help", "inventory");
    case STAT_FLASHES:
        return choice_comment(value, "flash off", "health", "armor");
    }
    return nullptr;
}

}  // namespace

// Reads a 32-bit mask, then one short for each set bit, lowest bit first. For example, mask 0x3
// reads HEALTH_ICON and then HEALTH, four bytes in all after the mask.
node* dm2_decode_stats(message_buffer& b, const dm2_record& record) {
    const std::uint32_t mask = read_u32(b);
    // Filled by bit number, so the second loop can pair each value with its index. Bits that are
    // not set stay 0 and are never shown.
    int values[32] = {};
    for (int i = 0; i < 32; ++i)
        if (mask & (1u << i)) values[i] = read_short(b);
    // A zero mask gives no `stats` node, but the mask's four bytes have still been consumed.
    if (mask == 0) return nullptr;
    node_list stats;
    for (int i = 0; i < 32; ++i) {
        if (!(mask & (1u << i))) continue;
        node* index = int_field(KW_INDEX, i, HINT_BYTE);
        // Only the 16 named statistics get their name as a comment on the index.
        if (i < NAMED_STATS) node_set_comment(index, node_comment_dup(stat_rows[i].name));
        // The value keeps its short width in the tree, whatever kind the statistic is.
        node* value = node_set_comment(int_field(KW_VALUE, values[i], HINT_SHORT),
                                       stat_value_comment(record, i, values[i]));
        node_list_push(stats, message_node(KW_STAT, HINT_NONE, node_append(index, value)));
    }
    return message_node(KW_STATS, HINT_NONE, node_list_release(stats));
}

namespace {

// The three angles are read in x, y, z order, each as a 16-bit angle.
node* angle16_field(int keyword, message_buffer& b) {
    float v[3];
    for (float& x : v) x = read_angle16(b);
    return vector_field(keyword, v, HINT_ANGLE16);
}

node* char4_field(int keyword, message_buffer& b) {
    float v[3];
    read_char4_vector(b, v);
    return vector_field(keyword, v, HINT_CHAR4);
}

node* coord_field(int keyword, message_buffer& b) {
    float v[3];
    read_coord_vector(b, v);
    return vector_field(keyword, v, HINT_COORD);
}

}  // namespace

// Binary order and tree order are the same: the fields as they are read.
node* dm2_decode_playerinfo(message_buffer& b, const dm2_record& record) {
    // Masked to 16 bits so that a short read as negative (bit 15 set) does not sign-extend into
    // the higher bits. For example, 0x8000 stays 0x8000.
    const int mask = read_short(b) & 0xFFFF;
    node_list children;
    // Bit 15 adds no bytes to read. It is only kept as `unknown_mask_bits`, so the tree still
    // records that it was set.
    if (mask & PS_UNUSED_BIT)
        node_list_push(children, message_node(KW_UNKNOWN_MASK_BITS, HINT_NONE,
                                              node_bits_to_list(static_cast<std::uint32_t>(PS_UNUSED_BIT))));
    if (mask & PS_M_TYPE) node_list_push(children, int_field(KW_PM_TYPE, read_byte(b), HINT_BYTE));
    if (mask & PS_M_ORIGIN) node_list_push(children, coord_field(KW_ORIGIN, b));
    if (mask & PS_M_VELOCITY) node_list_push(children, coord_field(KW_VELOCITY, b));
    if (mask & PS_M_TIME) node_list_push(children, int_field(KW_PM_TIME, read_byte(b), HINT_BYTE));
    if (mask & PS_M_FLAGS) node_list_push(children, int_field(KW_PM_FLAGS, read_byte(b), HINT_BYTE));
    if (mask & PS_M_GRAVITY) node_list_push(children, int_field(KW_GRAVITY, read_short(b), HINT_SHORT));
    if (mask & PS_M_DELTA_ANGLES) node_list_push(children, angle16_field(KW_DELTA_ANGLES, b));
    if (mask & PS_VIEWOFFSET) node_list_push(children, char4_field(KW_VIEWOFFSET, b));
    if (mask & PS_VIEWANGLES) node_list_push(children, angle16_field(KW_VIEWANGLES, b));
    if (mask & PS_KICKANGLES) node_list_push(children, char4_field(KW_KICK_ANGLES, b));
    if (mask & PS_WEAPONINDEX) node_list_push(children, int_field(KW_GUNINDEX, read_byte(b), HINT_BYTE));
    // One bit governs three fields: the frame byte, then the gun offset, then the gun angles, in
    // that order.
    if (mask & PS_WEAPONFRAME) {
        node_list_push(children, int_field(KW_GUNFRAME, read_byte(b), HINT_BYTE));
        node_list_push(children, char4_field(KW_GUNOFFSET, b));
        node_list_push(children, char4_field(KW_GUNANGLES, b));
    }
    if (mask & PS_BLEND) {
        node_list values;
        // Four bytes in a fixed count, each read as a byte scaled by 255.
        for (int i = 0; i < 4; ++i) node_list_push(values, node_float_value(read_byte255(b), HINT_BYTE255));
        node_list_push(children, message_node(KW_BLEND, HINT_NONE, node_list_release(values)));
    }
    if (mask & PS_FOV) node_list_push(children, int_field(KW_FOV, read_byte(b), HINT_BYTE));
    if (mask & PS_RDFLAGS) node_list_push(children, int_field(KW_RDFLAGS, read_byte(b), HINT_BYTE));
    // The statistics always follow the masked fields: no bit of this mask governs them.
    node_list_push(children, dm2_decode_stats(b, record));
    // The children list is returned as it is, not wrapped in a message node.
    return node_list_release(children);
}
