// playerinfo, packetentities and deltapacketentities: their bit fields are
// rebuilt from the fields a tree holds, then the fields follow in the
// order of their bytes.
#include <iterator>

#include "qwd/qwd_bits.h"
#include "qwd/qwd_write.h"
#include "qwd/qwd.h"
#include "qwd/qwd_write_fields.h"
#include "tree/encode.h"

using namespace qwd_fields;

namespace {

constexpr const char* PLAYERINFO = "playerinfo";
constexpr const char* PACKET = "packet";

void write_message_id(const node* message, message_buffer& b) {
    write_byte(b, vocabulary_message_id(message->type));
}

// The field at `cursor`, checked for `keyword`; the cursor moves on.
node* next_checked(node*& cursor, int keyword, const char* message) {
    node* field = checked(cursor, keyword, message);
    cursor = field->next;
    return field;
}

// --- playerinfo -------------------------------------------------------------------

// What the fields of a playerinfo set: the field bits, the command bits,
// the buttons.
struct player_bits {
    int fields = 0;
    int command = 0;
    int buttons = 0;
};

constexpr int speed_keywords[] = {KW_SPEED_X, KW_SPEED_Y, KW_SPEED_Z};
constexpr int velocity_keywords[] = {KW_CSPEED_X, KW_CSPEED_Y, KW_CSPEED_Z};

// The text may give a speed of either layout; one the layout written
// cannot hold would be cut.
void check_speed(const node* speed, bool new_layout) {
    const int value = int_value(speed);
    const int low = new_layout ? -32768 : -128, high = new_layout ? 65535 : 255;
    if (value < low || value > high)
        structure_error("%s %d does not fit a %s in playerinfo", keyword_text(speed->type), value,
                        new_layout ? "short" : "byte");
}

// Scans the fields; sets the hints of the angles (two-byte angles) and of
// the speeds (bytes before protocol 27, shorts from then on).
player_bits scan_player(node* message, bool new_layout) {
    player_bits bits;
    bits.buttons = buttons_of(node_children(message), "wrong flag bit value %d");
    for (node* child = node_children(message); child != nullptr; child = child->next) {
        switch (child->type) {
        case KW_UNKNOWN_MASK_BITS:
            for (const node* value = node_children(child); value != nullptr; value = value->next) {
                const int bit = int_of(value);
                if (bit < 0 || bit > 15) structure_error("wrong unknown_mask_bits value %d in playerinfo", bit);
                bits.fields |= 1 << bit;
            }
            break;
        case KW_PLAYER:
        case KW_ORIGIN:
        case KW_FRAME: break;
        case KW_PING: bits.fields |= PF_PING; break;
        case KW_ANGLES_1:
        case KW_ANGLES_2:
        case KW_ANGLES_3:
            bits.fields |= PF_COMMAND;
            if (child->type == KW_ANGLES_1) bits.command |= CM_ANGLE1;
            if (child->type == KW_ANGLES_2 && new_layout) bits.command |= CM_ANGLE2_OR_LOAD;
            if (child->type == KW_ANGLES_3) bits.command |= CM_ANGLE3;
            node_set_hint_all(node_children(child), HINT_ANGLE16);
            break;
        case KW_SPEED_X:
        case KW_SPEED_Y:
        case KW_SPEED_Z:
            bits.fields |= PF_COMMAND;
            for (int i = 0; i < 3; ++i)
                if (child->type == speed_keywords[i]) bits.command |= 1 << (CM_SPEED_FIRST_BIT + i);
            node_set_hint_all(node_children(child), new_layout ? HINT_SHORT : HINT_BYTE);
            check_speed(child, new_layout);
            break;
        case KW_FIRE:
        case KW_JUMP:
        case KW_FLAG: bits.fields |= PF_COMMAND; bits.command |= CM_BUTTONS; break;
        case KW_IMPULSE: bits.fields |= PF_COMMAND; bits.command |= CM_IMPULSE; break;
        case KW_LOAD:
            bits.fields |= PF_COMMAND;
            if (!new_layout) bits.command |= CM_ANGLE2_OR_LOAD;
            break;
        case KW_CSPEED_X: bits.fields |= 1 << PF_VELOCITY_FIRST_BIT; break;
        case KW_CSPEED_Y: bits.fields |= 1 << (PF_VELOCITY_FIRST_BIT + 1); break;
        case KW_CSPEED_Z: bits.fields |= 1 << (PF_VELOCITY_FIRST_BIT + 2); break;
        case KW_MODELINDEX: bits.fields |= PF_MODEL; break;
        case KW_UK_BYTE6: bits.fields |= PF_BYTE6; break;
        case KW_WEAPON: bits.fields |= PF_WEAPON; break;
        case KW_WEAPONFRAME: bits.fields |= PF_WEAPONFRAME; break;
        default: structure_error("wrong command %d in playerinfo", child->type);
        }
    }
    return bits;
}

// The movement command after its bits byte.
void write_command(node*& cursor, const player_bits& bits, bool new_layout, message_buffer& b) {
    const int k = bits.command;
    if (k & CM_ANGLE1) write_values(next_checked(cursor, KW_ANGLES_1, PLAYERINFO), b);
    if (!new_layout || (k & CM_ANGLE2_OR_LOAD)) write_values(next_checked(cursor, KW_ANGLES_2, PLAYERINFO), b);
    if (k & CM_ANGLE3) write_values(next_checked(cursor, KW_ANGLES_3, PLAYERINFO), b);
    for (int i = 0; i < 3; ++i)
        if (k & (1 << (CM_SPEED_FIRST_BIT + i))) write_values(next_checked(cursor, speed_keywords[i], PLAYERINFO), b);
    for (int keyword : {KW_FIRE, KW_JUMP, KW_FLAG})
        if (cursor != nullptr && cursor->type == keyword) cursor = cursor->next;
    if (k & CM_BUTTONS) write_byte(b, bits.buttons);
    if (k & CM_IMPULSE) write_values(next_checked(cursor, KW_IMPULSE, PLAYERINFO), b);
    if (new_layout || (k & CM_ANGLE2_OR_LOAD)) write_values(next_checked(cursor, KW_LOAD, PLAYERINFO), b);
}

// The active weapon: weapon 1 is no bit, weapon v (2 to 9) bit v - 2.
int weapon_byte(const node* weapon) {
    int byte = 0;
    for (const node* value = node_children(weapon); value != nullptr; value = value->next) {
        const int v = int_of(value);
        if (v < 1 || v > 9) structure_error("wrong weapon %d in playerinfo\n", v);
        if (v != 1) byte |= 1 << (v - 2);
    }
    return byte;
}

// --- Entity updates ------------------------------------------------------------------

// The fields of an entity update after its `entity`, in tree order, with
// the bit each one sets.
struct entity_field {
    int keyword;
    int bit;
};
constexpr entity_field entity_fields[] = {
    {KW_REMOVE, U_REMOVE},   {KW_MODELINDEX, U_MODEL}, {KW_FRAME, U_FRAME},       {KW_COLORMAP, U_COLORMAP},
    {KW_SKIN, U_SKIN},       {KW_EFFECTS, U_EFFECTS},  {KW_ORIGIN_X, U_ORIGIN1}, {KW_ORIGIN_Y, U_ORIGIN2},
    {KW_ORIGIN_Z, U_ORIGIN3}, {KW_ANGLES_1, U_ANGLE1}, {KW_ANGLES_2, U_ANGLE2},  {KW_ANGLES_3, U_ANGLE3},
};
constexpr bits_by_keyword entity_field_bit = make_bits_by_keyword(entity_fields);
constexpr int ENTITY_BYTE_FIELDS = 6;  // remove .. effects: by their hints (remove has no value)
constexpr int ENTITY_FIELD_COUNT = static_cast<int>(std::size(entity_fields));

int entity_number(const node* update) {
    int number = 0;
    for (const node* child = node_children(update); child != nullptr; child = child->next)
        if (child->type == KW_ENTITY) number += int_value(child) & QWD_ENTITY_NUMBER_MASK;
    return number;
}

// The bits no field gives: the more-bits flag and bits 6 and 7 of its byte.
constexpr int QWD_ENTITY_FREE_BITS = U_MOREBITS | 0xC0;

}  // namespace

int qwd_entity_field_bits(const node* update) {
    int bits = 0;
    for (const node* child = node_children(update); child != nullptr; child = child->next) {
        if (child->type == KW_ENTITY || child->type == KW_MASK) continue;
        const int bit = static_cast<int>(entity_field_bit[child->type]);
        if (bit == 0) structure_error("wrong command %d in packet", child->type);
        bits |= bit;
    }
    // The word 0 ends the list: entity 0 without fields (which a recording
    // can hold as the more-bits flag with a zero byte) is written so, and
    // reads back as itself.
    if ((bits & 0xFF) != 0 || (entity_number(update) == 0 && (bits & QWD_ENTITY_WORD_BITS) == 0)) bits |= U_MOREBITS;
    return bits;
}

namespace {

// The bits to write: those of the fields, or the recorded `mask`, which may
// differ from them only in the bits no field gives, and must announce its
// byte where it holds bits of it.
int bits_to_write(node* update) {
    const int derived = qwd_entity_field_bits(update);
    node* recorded = nullptr;
    for (node* child = node_children(update); child != nullptr; child = child->next)
        if (child->type == KW_MASK) recorded = child;
    if (recorded == nullptr) return derived;
    const int bits = int_value(recorded);
    const bool fits = (bits & ~0xFFFF) == 0 && (bits & ~QWD_ENTITY_FREE_BITS) == (derived & ~QWD_ENTITY_FREE_BITS) &&
                      ((bits & U_MOREBITS) || (bits & 0xFF) == 0) &&
                      (entity_number(update) != 0 || (bits & (QWD_ENTITY_WORD_BITS)) != 0);
    if (!fits)
        refuse_unreadable(recorded, ERR_QWD_INTERNAL, "mask %d does not match the fields of %s", bits,
                          keyword_text(update->type));
    return bits;
}

void write_entity_update(node* update, message_buffer& b) {
    const int number = entity_number(update);
    const int bits = bits_to_write(update);
    const int word = number + (bits & QWD_ENTITY_WORD_BITS);
    write_short(b, word);
    if (bits & U_MOREBITS) write_byte(b, bits & 0xFF);

    node* cursor = node_children(update);
    next_checked(cursor, KW_ENTITY, PACKET);
    node* positions[ENTITY_FIELD_COUNT - ENTITY_BYTE_FIELDS] = {};
    for (int i = 0; i < ENTITY_FIELD_COUNT; ++i) {
        if (!(bits & entity_fields[i].bit)) continue;
        node* field = next_checked(cursor, entity_fields[i].keyword, PACKET);
        if (i < ENTITY_BYTE_FIELDS)
            write_values(field, b);
        else
            positions[i - ENTITY_BYTE_FIELDS] = field;
    }
    // origin x, angle 1, origin y, angle 2, origin z, angle 3
    for (int axis = 0; axis < 3; ++axis) {
        if (const node* origin = positions[axis]) write_coord(b, float_value(origin));
        if (const node* angle = positions[3 + axis]) write_angle(b, float_value(angle));
    }
    if (cursor != nullptr && cursor->type == KW_MASK) cursor = cursor->next;
    if (cursor != nullptr) structure_error("additional command %d in packet", cursor->type);
}

// The updates of (delta)packetentities from `first` on, each a `keyword`
// block, and the word 0 that ends them.
void write_entity_updates(node* first, int keyword, const char* message, message_buffer& b) {
    for (node* update = first; update != nullptr; update = update->next) {
        if (update->type != keyword)
            structure_error("expected %s, found %d in %s", keyword_text(keyword), update->type, message);
        write_entity_update(update, b);
    }
    write_short(b, 0);
}

}  // namespace

void write_qwd_playerinfo(node* message, message_buffer& b, bool new_layout) {
    write_message_id(message, b);
    const player_bits bits = scan_player(message, new_layout);
    node* cursor = node_children(message);
    if (cursor != nullptr && cursor->type == KW_UNKNOWN_MASK_BITS) cursor = cursor->next;
    write_values(next_checked(cursor, KW_PLAYER, PLAYERINFO), b);
    write_short(b, bits.fields);
    write_values(next_checked(cursor, KW_ORIGIN, PLAYERINFO), b);
    write_values(next_checked(cursor, KW_FRAME, PLAYERINFO), b);
    if (bits.fields & PF_PING) {
        const float ping = float_value(next_checked(cursor, KW_PING, PLAYERINFO));
        write_byte(b, static_cast<int>(truncate_scaled(static_cast<double>(ping) * 1000.0 + 0.5) & 0xFF));
    }
    if (bits.fields & PF_COMMAND) {
        write_byte(b, bits.command);
        write_command(cursor, bits, new_layout, b);
    }
    for (int i = 0; i < 3; ++i)
        if (bits.fields & (1 << (PF_VELOCITY_FIRST_BIT + i)))
            write_values(next_checked(cursor, velocity_keywords[i], PLAYERINFO), b);
    if (bits.fields & PF_MODEL) write_values(next_checked(cursor, KW_MODELINDEX, PLAYERINFO), b);
    if (bits.fields & PF_BYTE6) write_values(next_checked(cursor, KW_UK_BYTE6, PLAYERINFO), b);
    if (bits.fields & PF_WEAPON) write_byte(b, weapon_byte(next_checked(cursor, KW_WEAPON, PLAYERINFO)));
    if (bits.fields & PF_WEAPONFRAME) write_values(next_checked(cursor, KW_WEAPONFRAME, PLAYERINFO), b);
    if (cursor != nullptr) structure_error("additional command %d is playerinfo", cursor->type);
}

void write_qwd_packetentities(node* message, message_buffer& b) {
    write_message_id(message, b);
    write_entity_updates(node_children(message), KW_PACKETENTITY, "packetentities", b);
}

void write_qwd_deltapacketentities(node* message, message_buffer& b) {
    write_message_id(message, b);
    node* frame = checked(node_children(message), KW_FRAME, "deltapacketentities");
    write_values(frame, b);
    write_entity_updates(frame->next, KW_DELTAPACKETENTITY, "deltapacketentities", b);
}
