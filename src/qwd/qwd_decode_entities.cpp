// The QWD messages that describe players and entities (playerinfo, nails,
// packetentities, deltapacketentities) and the model and sound name lists.
// Their binaries are bit fields that say which fields follow; the trees
// list the fields that are present.
#include "common/runtime.h"
#include "qwd/qwd_bits.h"
#include "qwd/qwd_decode_fields.h"

namespace {

// Above protocol 25 the name lists come in chunks with their first index.

struct player_command {
    // The command's own bit field, kept so push_command tests the same speed, buttons and impulse
    // bits that read_command tested.
    int bits = 0;
    // Which of the three angles were read; in the old layout angle 2 is always read, so its entry
    // is true whatever the bits say.
    bool has_angle[3] = {};
    float angles[3] = {};
    int speed[3] = {};
    int buttons = 0;
    int impulse = 0;
    // Whether a load byte was read: always in the new layout, and in the old one only when
    // CM_ANGLE2_OR_LOAD is set.
    bool has_load = false;
    int load = 0;
};

// Reads the fields in wire order: the bits byte, angles, speeds, buttons, impulse, then load.
// new_layout decides three things: what CM_ANGLE2_OR_LOAD means, whether speeds are shorts or
// bytes, and whether the load byte always follows.
player_command read_command(message_buffer& b, bool new_layout) {
    player_command c;
    c.bits = read_byte(b);
    c.has_angle[0] = c.bits & CM_ANGLE1;
    // In the old layout CM_ANGLE2_OR_LOAD does not gate angle 2. With bits holding only that flag,
    // the old layout reads angle 2 and a load byte, while the new layout reads angle 2 and then
    // the load byte it always has.
    c.has_angle[1] = new_layout ? (c.bits & CM_ANGLE2_OR_LOAD) != 0 : true;
    c.has_angle[2] = c.bits & CM_ANGLE3;
    for (int i = 0; i < 3; ++i)
        if (c.has_angle[i]) c.angles[i] = read_angle16(b);
    for (int i = 0; i < 3; ++i)
        if (c.bits & (1 << (CM_SPEED_FIRST_BIT + i))) c.speed[i] = new_layout ? read_short(b) : read_byte(b);
    if (c.bits & CM_BUTTONS) c.buttons = read_byte(b);
    if (c.bits & CM_IMPULSE) c.impulse = read_byte(b);
    // This must come after impulse because the load byte is the last byte of the command.
    c.has_load = new_layout || (c.bits & CM_ANGLE2_OR_LOAD);
    if (c.has_load) c.load = read_byte(b);
    return c;
}

// Pushes fields in the same order read_command read them, with HINT_SHORT or HINT_BYTE recording
// the speed size. It must get the same new_layout value that read_command got, or the hints will
// not match the bytes read.
void push_command(node_list& children, const player_command& c, bool new_layout) {
    constexpr int angle_keywords[] = {KW_ANGLES_1, KW_ANGLES_2, KW_ANGLES_3};
    constexpr int speed_keywords[] = {KW_SPEED_X, KW_SPEED_Y, KW_SPEED_Z};
    for (int i = 0; i < 3; ++i)
        if (c.has_angle[i]) node_list_push(children, float_field(angle_keywords[i], c.angles[i], HINT_ANGLE16));
    for (int i = 0; i < 3; ++i)
        if (c.bits & (1 << (CM_SPEED_FIRST_BIT + i)))
            node_list_push(children, int_field(speed_keywords[i], c.speed[i], new_layout ? HINT_SHORT : HINT_BYTE));
    if (c.bits & CM_BUTTONS) push_buttons(children, c.buttons);
    if (c.bits & CM_IMPULSE) node_list_push(children, int_field(KW_IMPULSE, c.impulse, HINT_BYTE));
    if (c.has_load) node_list_push(children, int_field(KW_LOAD, c.load, HINT_BYTE));
}

// --- Entity updates ------------------------------------------------------------

constexpr entity_update_layout layout = {
    {U_MODEL, U_FRAME, U_COLORMAP, U_SKIN, U_EFFECTS},
    {U_ORIGIN1, U_ORIGIN2, U_ORIGIN3},
    {U_ANGLE1, U_ANGLE2, U_ANGLE3},
};

// One entity update after its word (not 0): the entity number in its low
// 9 bits, the rest of its bit field above.
node* entity_update(message_buffer& b, const qwd_record& record, int word, int keyword) {
    // The mask drops the entity number from the word. The optional extra byte is ORed into the low
    // bits that the mask cleared.
    int bits = word & QWD_ENTITY_WORD_BITS;
    if (bits & U_MOREBITS) bits |= read_byte(b);
    // All fields are read before any node is built, so the bytes are consumed in the order the
    // layout gives whatever is pushed later.
    const entity_update_values values = read_entity_update_fields(b, bits, layout);

    node_list children;
    // The entity number is the word's low bits, taken from the word itself rather than from bits.
    node_list_push(children, int_field(KW_ENTITY, word & QWD_ENTITY_NUMBER_MASK, HINT_BYTE));
    if (bits & U_REMOVE) node_list_push(children, flag_field(KW_REMOVE));
    push_entity_update_fields(children, bits, layout, values, record.model_names, record.model_count);
    node* update = message_node(keyword, HINT_NONE, node_list_release(children));
    // The bit field as recorded, where the fields would give another (the
    // more-bits flag with a byte of zero, bits 6 and 7 of that byte), so
    // the bytes come back.
    if (qwd_entity_field_bits(update) != bits) node_append(node_children(update), int_field(KW_MASK, bits, HINT_LONG));
    return update;
}

// Updates up to the word 0 that ends them (an overrun reads 0 as well).
void push_entity_updates(node_list& children, message_buffer& b, const qwd_record& record, int keyword) {
    while (const int word = read_short(b) & 0xFFFF) node_list_push(children, entity_update(b, record, word, keyword));
}

// --- Name lists ----------------------------------------------------------------

// The newer layout: the first index, names stored from the one after it up,
// and the index the next chunk starts at.
node* chunked_name_list(message_buffer& b, std::vector<std::string>& names, int& count, int list_keyword) {
    // Names go at first+1, first+2 and so on, so names must already hold at least QWD_MAX_NAMES +
    // 1 entries. For example, first 0 with "a" and "b" stores them at 1 and 2 and raises count to
    // at least 2. count is never lowered here, so an earlier larger count stays.
    const int first = read_byte(b);
    node_list stored;
    char text[MESSAGE_STRING_SIZE];
    // An empty string ends the chunk. Reaching QWD_MAX_NAMES also ends the loop, without reading a
    // further string.
    for (int index = first; index < QWD_MAX_NAMES;) {
        if (*read_string(b, text) == '\0') break;
        ++index;
        names[static_cast<std::size_t>(index)] = text;
        if (index > count) count = index;
        node_list_push(stored, node_string_value(text, HINT_STRING_LIST));
    }
    // The byte after the terminating empty string is the index the next chunk starts at.
    const int next = read_byte(b);
    node_list children;
    node_list_push(children, int_field(KW_FIRST, first, HINT_BYTE));
    // The stored names sit between first and next, under the list's own keyword.
    node_list_push(children, message_node(list_keyword, 0, node_list_release(stored)));
    node_list_push(children, int_field(KW_NEXT, next, HINT_BYTE));
    return node_list_release(children);
}

// The older layout: the whole list at once, replacing the old one.
node* whole_name_list(message_buffer& b, std::vector<std::string>& names, int& count, const std::string& file_name) {
    // Slot 0 stays empty so that each name's number is its index, from 1 up to QWD_MAX_NAMES.
    names.assign(QWD_MAX_NAMES + 1, std::string());
    count = 0;
    node_list values;
    char text[MESSAGE_STRING_SIZE];
    while (*read_string(b, text) != '\0') {
        // A name beyond QWD_MAX_NAMES is fatal and is reported with the record's file name.
        if (count == QWD_MAX_NAMES) fatal_error(ERR_BAD_QWD, "%s", file_name.c_str());
        ++count;
        names[static_cast<std::size_t>(count)] = text;
        node_list_push(values, node_string_value(text, HINT_STRING_LIST));
    }
    return node_list_release(values);
}

node* name_list(message_buffer& b, std::vector<std::string>& names, int& count, int list_keyword,
                const qwd_record& record) {
    // The capability picks the layout, and both layouts write into the same names and count.
    if (record.protocol.has(QWD_CAP_CHUNKED_NAME_LISTS)) return chunked_name_list(b, names, count, list_keyword);
    return whole_name_list(b, names, count, record.name);
}

}  // namespace

// Reads every field of the message first, then pushes nodes in the same order with the same
// conditions. The order is player, flags, origin, frame, then the optional ping, command, velocity
// components and four bytes.
node* decode_qwd_playerinfo(message_buffer& b, qwd_record& record) {
    const bool new_layout = record.protocol.has(QWD_CAP_NEW_MOVE_LAYOUT);
    const int player = read_byte(b);
    // The mask keeps only the 16 bits read, so a negative short does not set higher bits of
    // fields.
    const int fields = read_short(b) & 0xFFFF;
    float origin[3];
    read_coord_vector(b, origin);
    const int frame = read_byte(b);
    const int ping = (fields & PF_PING) ? read_byte(b) : 0;
    // When PF_COMMAND is clear the default command is never pushed.
    const player_command command = (fields & PF_COMMAND) ? read_command(b, new_layout) : player_command{};
    float velocity[3] = {};
    for (int i = 0; i < 3; ++i)
        if (fields & (1 << (PF_VELOCITY_FIRST_BIT + i))) velocity[i] = read_coord(b);
    // This order fixes the indices of bytes used by the pushes below: model 0, byte6 1, weapon 2,
    // weaponframe 3.
    constexpr int byte_bits[] = {PF_MODEL, PF_BYTE6, PF_WEAPON, PF_WEAPONFRAME};
    int bytes[4] = {};
    for (int i = 0; i < 4; ++i)
        if (fields & byte_bits[i]) bytes[i] = read_byte(b);

    node_list children;
    // Flags bits 9 to 15 are passed to bit_number_values; when it returns null, no unknown-bits
    // node is pushed.
    if (node* unknown = bit_number_values(static_cast<std::uint32_t>(fields), 9, 15, 0, HINT_NONE))
        node_list_push(children, message_node(KW_UNKNOWN_MASK_BITS, 0, unknown));
    node_list_push(children, int_field(KW_PLAYER, player, HINT_BYTE));
    node_list_push(children, vector_field(KW_ORIGIN, origin, HINT_COORD));
    node_list_push(children, int_field(KW_FRAME, frame, HINT_BYTE));
    // The ping byte is in thousandths of a second, so 75 becomes 0.075.
    if (fields & PF_PING) node_list_push(children, float_field(KW_PING, static_cast<float>(ping * 0.001), HINT_NONE));
    if (fields & PF_COMMAND) push_command(children, command, new_layout);
    constexpr int velocity_keywords[] = {KW_CSPEED_X, KW_CSPEED_Y, KW_CSPEED_Z};
    for (int i = 0; i < 3; ++i)
        if (fields & (1 << (PF_VELOCITY_FIRST_BIT + i)))
            node_list_push(children, float_field(velocity_keywords[i], velocity[i], HINT_COORD));
    if (fields & PF_MODEL) node_list_push(children, int_field(KW_MODELINDEX, bytes[0], HINT_BYTE));
    if (fields & PF_BYTE6) node_list_push(children, int_field(KW_UK_BYTE6, bytes[1], HINT_BYTE));
    if (fields & PF_WEAPON) node_list_push(children, active_weapon_field(bytes[2]));
    if (fields & PF_WEAPONFRAME) node_list_push(children, int_field(KW_WEAPONFRAME, bytes[3], HINT_BYTE));
    return node_list_release(children);
}

// Each projectile packs its origin in 12 bits per axis (2 units a step),
// its pitch in 4 bits and its yaw in a byte.
node* decode_qwd_nail_fields(message_buffer& b) {
    // x takes p0 and the low nibble of p1; y takes the high nibble of p1 and p2; z takes p3 and
    // the low nibble of p4. For example, p0 16 and p1 1 give x = (16 + 256) * 2 - 4096 = -3552,
    // and the range is -4096 to 4094.
    int p[6];
    for (int& byte : p) byte = read_byte(b);
    const int x = (p[0] + 256 * (p[1] & 15)) * 2 - 4096;
    const int y = ((p[1] >> 4) + 16 * p[2]) * 2 - 4096;
    const int z = (p[3] + 256 * (p[4] & 15)) * 2 - 4096;
    int pitch = p[4] >> 4;
    // This sign-extends the 4-bit pitch: 12 becomes -4, which the 22.5-degree step turns into -90.
    if (pitch >= 8) pitch -= 16;
    // The yaw byte is signed, so 0xC0 is -64, which gives -90 degrees.
    const float yaw = static_cast<float>(static_cast<std::int8_t>(p[5]) * 360.0 / 256.0);

    node_list fields;
    // The origin is kept as integers with HINT_SHORT, as already scaled by 2 and offset.
    node_list_push(fields, node_statement3(KW_ORIGIN, NODE_VALUE_INT, HINT_SHORT, NODE_VALUE_INT_dup(x),
                                           NODE_VALUE_INT_dup(y), NODE_VALUE_INT_dup(z), 0));
    node_list_push(fields, float_field(KW_ANGLES_1, static_cast<float>(pitch * 22.5), HINT_FLOAT));
    node_list_push(fields, float_field(KW_ANGLES_2, yaw, HINT_ANGLE));
    return node_list_release(fields);
}

node* decode_qwd_nails(message_buffer& b, qwd_record&) {
    const int count = read_byte(b);
    node_list nails;
    // The loop stops on overrun, so a count byte larger than the data left does not add nails read
    // past the end.
    for (int n = 0; n < count && !b.overrun; ++n)
        node_list_push(nails, message_node(KW_NAIL, HINT_NONE, decode_qwd_nail_fields(b)));
    return node_list_release(nails);
}

node* decode_qwd_packetentities(message_buffer& b, qwd_record& record) {
    node_list children;
    push_entity_updates(children, b, record, KW_PACKETENTITY);
    return node_list_release(children);
}

node* decode_qwd_deltapacketentities(message_buffer& b, qwd_record& record) {
    node_list children;
    // The byte before the updates is kept as frame, ahead of them.
    node_list_push(children, int_field(KW_FRAME, read_byte(b), HINT_BYTE));
    push_entity_updates(children, b, record, KW_DELTAPACKETENTITY);
    return node_list_release(children);
}

node* decode_qwd_modellist(message_buffer& b, qwd_record& record) {
    // The names stored here are the ones later entity updates read through record.model_names for
    // their comments.
    return name_list(b, record.model_names, record.model_count, KW_MODELS, record);
}

node* decode_qwd_soundlist(message_buffer& b, qwd_record& record) {
    return name_list(b, record.sound_names, record.sound_count, KW_SOUNDS, record);
}
