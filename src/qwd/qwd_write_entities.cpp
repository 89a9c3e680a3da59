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

// Every message writer here puts this id byte first, so in playerinfo it is written before any
// field is scanned or checked.
void write_message_id(const node* message, message_buffer& b) {
    write_byte(b, vocabulary_message_id(message->type));
}

// The field at `cursor`, checked for `keyword`; the cursor moves on.
node* next_checked(node*& cursor, int keyword, const char* message) {
    node* field = checked(cursor, keyword, message);
    // The writers walk one cursor through the children in byte order, so a field that is missing
    // or out of place stops the run at the first checked() that meets another keyword.
    cursor = field->next;
    return field;
}

// --- playerinfo -------------------------------------------------------------------

// What the fields of a playerinfo set: the field bits, the command bits,
// the buttons.
struct player_bits {
    // Field bits of playerinfo: bits 0 to 15 go out as the short, bits 16 to 23 as the extra byte.
    int fields = 0;
    // The bits byte written before the movement command.
    int command = 0;
    // The buttons byte, built once from all the fire, jump and flag children.
    int buttons = 0;
};

// Index i pairs with command bit CM_SPEED_FIRST_BIT + i for the speeds and with field bit
// PF_VELOCITY_FIRST_BIT + i for the velocities.
constexpr int speed_keywords[] = {KW_SPEED_X, KW_SPEED_Y, KW_SPEED_Z};
constexpr int velocity_keywords[] = {KW_CSPEED_X, KW_CSPEED_Y, KW_CSPEED_Z};

// The text may give a speed of either layout; one the layout written
// cannot hold would be cut.
void check_speed(const node* speed, bool new_layout) {
    const int value = int_value(speed);
    // A short accepts a signed or an unsigned reading and a byte likewise, so 300 passes in the
    // new layout but ends the run in the old one.
    const int low = new_layout ? -32768 : -128, high = new_layout ? 65535 : 255;
    if (value < low || value > high)
        structure_error("%s %d does not fit a %s in playerinfo", keyword_text(speed->type), value,
                        new_layout ? "short" : "byte");
}

// Scans the fields; sets the hints of the angles (two-byte angles) and of
// the speeds (bytes before protocol 27, shorts from then on).
player_bits scan_player(node* message, const protocol_state& protocol) {
    const bool new_layout = protocol.has(QWD_CAP_NEW_MOVE_LAYOUT);
    const bool extra_byte = protocol.has(QWD_CAP_PLAYER_BYTE);
    // The bits a reader of this protocol takes as data; unknown bits may not use them, or the
    // reader would expect bytes the tree does not hold.
    const int data_bits = qwd_player_data_bits(protocol);
    player_bits bits;
    bits.buttons = buttons_of(node_children(message), "wrong flag bit value %d");
    for (node* child = node_children(message); child != nullptr; child = child->next) {
        switch (child->type) {
        case KW_UNKNOWN_MASK_BITS:
            for (const node* value = node_children(child); value != nullptr; value = value->next) {
                const int bit = int_of(value);
                // Unknown bits run from 9 up to 15, or up to 23 when the extra byte exists. Bit 16
                // without QWD_CAP_PLAYER_BYTE is refused, as is a bit that an extension of this
                // protocol reads as data.
                if (bit < 9 || bit > (extra_byte ? 23 : 15) || (data_bits & (1 << bit)))
                    refuse_unreadable(value, ERR_QWD_INTERNAL, "wrong unknown_mask_bits value %d in playerinfo", bit);
                bits.fields |= 1 << bit;
            }
            break;
        case KW_PLAYER:
        case KW_ORIGIN:
        // These three are written in every playerinfo and set no bit.
        case KW_FRAME: break;
        case KW_PING: bits.fields |= PF_PING; break;
        case KW_ANGLES_1:
        case KW_ANGLES_2:
        case KW_ANGLES_3:
            bits.fields |= PF_COMMAND;
            if (child->type == KW_ANGLES_1) bits.command |= CM_ANGLE1;
            // In the new layout angle 2 has its own bit. In the old layout angle 2 is always
            // written and the same bit announces load, which is why write_command tests it both
            // ways.
            if (child->type == KW_ANGLES_2 && new_layout) bits.command |= CM_ANGLE2_OR_LOAD;
            if (child->type == KW_ANGLES_3) bits.command |= CM_ANGLE3;
            // Angle values go out as two-byte angles by this hint when write_values writes them.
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
        // These only raise CM_BUTTONS; their values are already folded into bits.buttons.
        case KW_FLAG: bits.fields |= PF_COMMAND; bits.command |= CM_BUTTONS; break;
        case KW_IMPULSE: bits.fields |= PF_COMMAND; bits.command |= CM_IMPULSE; break;
        case KW_LOAD:
            bits.fields |= PF_COMMAND;
            // In the new layout load is always written, so it needs no bit.
            if (!new_layout) bits.command |= CM_ANGLE2_OR_LOAD;
            break;
        case KW_CSPEED_X: bits.fields |= 1 << PF_VELOCITY_FIRST_BIT; break;
        case KW_CSPEED_Y: bits.fields |= 1 << (PF_VELOCITY_FIRST_BIT + 1); break;
        case KW_CSPEED_Z: bits.fields |= 1 << (PF_VELOCITY_FIRST_BIT + 2); break;
        case KW_MODELINDEX: bits.fields |= PF_MODEL; break;
        case KW_UK_BYTE6: bits.fields |= PF_BYTE6; break;
        case KW_WEAPON: bits.fields |= PF_WEAPON; break;
        case KW_WEAPONFRAME: bits.fields |= PF_WEAPONFRAME; break;
        default: {
            // Any other keyword must be a player extension field whose bit this protocol reads as
            // data. Otherwise bit stays 0 and the field is refused, since no reader of this stream
            // would take it.
            int bit = 0;
            bool extension = false;
            for (const player_extension_field& field : player_extension_fields) {
                if (field.keyword != child->type) continue;
                extension = true;
                if (data_bits & field.bit) bit = field.bit;
            }
            // A keyword that is no extension field at all is a structure error; an extension the
            // serverdata did not announce is refused by the check below.
            if (!extension) structure_error("wrong command %d in playerinfo", child->type);
            if (bit == 0)
                refuse_unreadable(child, ERR_QWD_INTERNAL, "%s in playerinfo needs its extension in serverdata",
                                  keyword_text(child->type));
            bits.fields |= bit;
        }
        }
    }
    return bits;
}

// The movement command after its bits byte.
void write_command(node*& cursor, const player_bits& bits, bool new_layout, message_buffer& b) {
    const int k = bits.command;
    // Written in the fixed order angles, speeds, buttons, impulse, load; each fetch checks the
    // next tree child, so the tree must hold them in that order.
    if (k & CM_ANGLE1) write_values(next_checked(cursor, KW_ANGLES_1, PLAYERINFO), b);
    if (!new_layout || (k & CM_ANGLE2_OR_LOAD)) write_values(next_checked(cursor, KW_ANGLES_2, PLAYERINFO), b);
    if (k & CM_ANGLE3) write_values(next_checked(cursor, KW_ANGLES_3, PLAYERINFO), b);
    for (int i = 0; i < 3; ++i)
        if (k & (1 << (CM_SPEED_FIRST_BIT + i))) write_values(next_checked(cursor, speed_keywords[i], PLAYERINFO), b);
    // The button fields are skipped in tree order, at most one of each and only in the order fire,
    // jump, flag; their byte comes from bits.buttons and not from these nodes.
    for (int keyword : {KW_FIRE, KW_JUMP, KW_FLAG})
        if (cursor != nullptr && cursor->type == keyword) cursor = cursor->next;
    if (k & CM_BUTTONS) write_byte(b, bits.buttons);
    if (k & CM_IMPULSE) write_values(next_checked(cursor, KW_IMPULSE, PLAYERINFO), b);
    // Load follows every new-layout command, but an old-layout command only when its bit is set.
    if (new_layout || (k & CM_ANGLE2_OR_LOAD)) write_values(next_checked(cursor, KW_LOAD, PLAYERINFO), b);
}

// The active weapon: weapon 1 is no bit, weapon v (2 to 9) bit v - 2.
int weapon_byte(const node* weapon) {
    // The values are ORed, so weapons 1 and 3 give bit 1 and the byte 2, and weapon 1 alone gives
    // 0.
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
// The table's order is both the tree order and the order of the bytes for the first six fields.
// The origins and angles are collected and written interleaved later.
constexpr entity_field entity_fields[] = {
    {KW_REMOVE, U_REMOVE},   {KW_MODELINDEX, U_MODEL}, {KW_FRAME, U_FRAME},       {KW_COLORMAP, U_COLORMAP},
    {KW_SKIN, U_SKIN},       {KW_EFFECTS, U_EFFECTS},  {KW_ORIGIN_X, U_ORIGIN1}, {KW_ORIGIN_Y, U_ORIGIN2},
    {KW_ORIGIN_Z, U_ORIGIN3}, {KW_ANGLES_1, U_ANGLE1}, {KW_ANGLES_2, U_ANGLE2},  {KW_ANGLES_3, U_ANGLE3},
};
constexpr bits_by_keyword make_entity_field_bits() {
    // The table is indexed by keyword. The entity extension fields are added on top, so any
    // keyword with no bit here is rejected by qwd_entity_field_bits.
    bits_by_keyword table = make_bits_by_keyword(entity_fields);
    for (const entity_extension_field& field : entity_extension_fields)
        table.bits[field.keyword - KEYWORD_FIRST_ID] = field.bit;
    return table;
}
constexpr bits_by_keyword entity_field_bit = make_entity_field_bits();
constexpr int ENTITY_BYTE_FIELDS = 6;  // remove .. effects: by their hints (remove has no value)
constexpr int ENTITY_FIELD_COUNT = static_cast<int>(std::size(entity_fields));

int entity_number(const node* update) {
    // The sum of every `entity` child; 0 when there is none.
    int number = 0;
    for (const node* child = node_children(update); child != nullptr; child = child->next)
        if (child->type == KW_ENTITY) number += int_value(child);
    return number;
}

const node* child_of(const node* update, int keyword) {
    // The first child with `keyword`, or nullptr.
    for (const node* child = node_children(update); child != nullptr; child = child->next)
        if (child->type == keyword) return child;
    return nullptr;
}

bool extension_read(const entity_extension_field& field, const protocol_state& protocol) {
    // A gate of 0 means the field is read in any extended stream; otherwise only when the
    // protocol's flags hold the gate.
    return field.gate == 0 || (protocol.flags & field.gate) != 0;
}

// The bits that announce fields (data) in a stream of `protocol`: the
// fields a reader takes from these bits are those of the tree.
std::uint32_t announced_fields(std::uint32_t bits, const protocol_state& protocol) {
    const bool extended = protocol.has(QWD_CAP_ENTITY_EXTENSIONS);
    // In an extended stream a remove bit hides every other field, so only U_REMOVE counts as
    // announced.
    if (extended && (bits & U_REMOVE)) return U_REMOVE;
    std::uint32_t fields = bits & 0x7E3Fu;  // the word's field bits and the byte's but 6 and 7
    if (!extended) return fields;
    fields |= bits & E_MODELDBL;
    for (const entity_extension_field& field : entity_extension_fields)
        if ((bits & field.bit) && extension_read(field, protocol)) fields |= field.bit;
    return fields;
}

}  // namespace

int qwd_entity_field_bits(const node* update, const protocol_state& protocol) {
    // Bits are derived only from the fields present: `entity` and a recorded `mask` add none, and
    // a keyword with no bit ends the run.
    std::uint32_t bits = 0;
    for (const node* child = node_children(update); child != nullptr; child = child->next) {
        if (child->type == KW_ENTITY || child->type == KW_MASK) continue;
        const std::uint32_t bit = entity_field_bit[child->type];
        if (bit == 0) structure_error("wrong command %d in packet", child->type);
        bits |= bit;
    }
    // Models from 256 up: a byte of 256 more, a short from 512 on.
    if (const node* model = child_of(update, KW_MODELINDEX)) {
        const int value = int_value(model);
        // For example, model 100 sets U_MODEL alone, 300 sets U_MODEL and E_MODELDBL (the byte 44
        // follows), and 600 clears U_MODEL and keeps E_MODELDBL for a short.
        if (value >= 512) bits = (bits & ~static_cast<std::uint32_t>(U_MODEL)) | E_MODELDBL;
        else if (value >= 256) bits |= E_MODELDBL;
    }
    const int number = entity_number(update);
    // Bits 512 and 1024 of the entity number travel as these flags rather than in the word.
    if (number & 512) bits |= E_ENTITYDBL;
    if (number & 1024) bits |= E_ENTITYDBL2;
    // Any bit from 16 up needs U_EVENMORE to announce the third byte, and any from 24 up needs
    // E_YETMORE for a fourth.
    if (bits >> 16) bits |= U_EVENMORE;
    if (bits >> 24) bits |= E_YETMORE;
    // The word 0 ends the list: an update whose word would be 0 (entity 0
    // without fields, which a recording can hold as the more-bits flag
    // with a zero byte) is written with the flag, and reads back as itself.
    const std::uint32_t word = static_cast<std::uint32_t>(number & QWD_ENTITY_NUMBER_MASK) | (bits & 0xFE00u);
    if ((bits & 0xFFu) != 0 || word == 0) bits |= U_MOREBITS;
    (void)protocol;
    return static_cast<int>(bits);
}

int qwd_player_data_bits(const protocol_state& protocol) {
    // Bits 0 to 8 are data in every protocol. Extension bits join them only with the extra byte
    // and each one's gate flag.
    int bits = 0x1FF;
    if (protocol.has(QWD_CAP_PLAYER_BYTE))
        for (const player_extension_field& field : player_extension_fields)
            if (protocol.flags & field.gate) bits |= field.bit;
    return bits;
}

namespace {

// The bits to write: those of the fields, or the recorded `mask`, which
// must announce the same fields (in the same model form where the value
// fits it), the same entity number, and the bytes it holds bits of.
std::uint32_t bits_to_write(node* update, const protocol_state& protocol) {
    const std::uint32_t derived = static_cast<std::uint32_t>(qwd_entity_field_bits(update, protocol));
    const bool extended = protocol.has(QWD_CAP_ENTITY_EXTENSIONS);
    // A stream without the extensions has no third byte and no number flags, so high bits or a
    // number past the mask cannot be written there.
    if (!extended && ((derived >> 16) != 0 || entity_number(update) > QWD_ENTITY_NUMBER_MASK))
        refuse_unreadable(update, ERR_QWD_INTERNAL, "%s needs the 'FTEX' extensions of serverdata",
                          keyword_text(update->type));
    node* recorded = nullptr;
    for (node* child = node_children(update); child != nullptr; child = child->next)
        if (child->type == KW_MASK) recorded = child;
    const std::uint32_t bits = recorded != nullptr ? static_cast<std::uint32_t>(int_value(recorded)) : derived;
    // Another model form than the derived one: the value must fit it.
    bool model_fits = true;
    std::uint32_t model_free = 0;
    // The recorded model form must hold the value. Both bits take 256 to 511, U_MODEL alone takes
    // up to 255, and E_MODELDBL alone is a short. model_free then keeps the model bits out of the
    // field comparison, so a valid form other than the derived one is accepted.
    if (const node* model = child_of(update, KW_MODELINDEX); model != nullptr && extended) {
        const int value = int_value(model);
        model_free = U_MODEL | E_MODELDBL;
        if ((bits & U_MODEL) && (bits & E_MODELDBL)) model_fits = value >= 256 && value <= 511;
        else if (bits & U_MODEL) model_fits = value <= 255;
        else model_fits = (bits & E_MODELDBL) != 0;
    }
    const std::uint32_t number_bits = E_ENTITYDBL | E_ENTITYDBL2;
    const std::uint32_t word = static_cast<std::uint32_t>(entity_number(update) & QWD_ENTITY_NUMBER_MASK) |
                               (bits & 0xFE00u);
    // The mask must announce the same fields and the same number flags as the derived bits. It
    // must also give a nonzero word, carry U_MOREBITS when it has any low-byte bit, and carry
    // U_EVENMORE and E_YETMORE for the bytes it uses.
    const bool fits =
        model_fits && (announced_fields(bits, protocol) & ~model_free) == (announced_fields(derived, protocol) & ~model_free) &&
        (bits & number_bits) == (derived & number_bits) && word != 0 && ((bits & U_MOREBITS) || (bits & 0xFFu) == 0) &&
        (!extended ? (bits >> 16) == 0
                   : ((bits & U_EVENMORE) || (bits >> 16) == 0) && ((bits & E_YETMORE) || (bits >> 24) == 0));
    if (!fits)
        refuse_unreadable(recorded, ERR_QWD_INTERNAL, "mask %d does not match the fields of %s",
                          static_cast<std::int32_t>(bits), keyword_text(update->type));
    return bits;
}

// The values of an extension field, bytes or shorts by their place.
void write_extension_values(const node* field, bool entity, message_buffer& b) {
    // Entity fields take a fixed count from their keyword. Player fields take whatever they hold
    // here, because write_qwd_playerinfo checks their count before calling.
    const int count = entity ? entity_extension_values(field->type) : node_count(node_children(field));
    int index = 0;
    for (const node* value = node_children(field); value != nullptr; value = value->next, ++index) {
        const int v = int_of(value);
        // Shorts are written unchecked; a byte accepts -128 to 255.
        if (entity && entity_extension_value_is_short(field->type, index)) {
            write_short(b, v);
            continue;
        }
        if (v < -128 || v > 255) refuse_unreadable(value, ERR_QWD_INTERNAL, "%d does not fit the byte field %s", v,
                                                   keyword_text(field->type));
        write_byte(b, v);
    }
    if (index != count)
        refuse_unreadable(field, ERR_QWD_INTERNAL, "%s takes %d values", keyword_text(field->type), count);
}

void write_entity_update(node* update, const protocol_state& protocol, message_buffer& b) {
    const bool extended = protocol.has(QWD_CAP_ENTITY_EXTENSIONS);
    const int number = entity_number(update);
    const std::uint32_t bits = bits_to_write(update, protocol);
    // Bytes go out as the word, then the low byte, then the third and fourth bytes, which only an
    // extended stream reads.
    write_short(b, static_cast<int>(static_cast<std::uint32_t>(number & QWD_ENTITY_NUMBER_MASK) | (bits & 0xFE00u)));
    if (bits & U_MOREBITS) write_byte(b, static_cast<int>(bits & 0xFF));
    if (extended && (bits & U_EVENMORE)) {
        write_byte(b, static_cast<int>((bits >> 16) & 0xFF));
        if (bits & E_YETMORE) write_byte(b, static_cast<int>(bits >> 24));
    }

    node* cursor = node_children(update);
    next_checked(cursor, KW_ENTITY, PACKET);
    // In an extended stream a removed entity carries only its `remove` after `entity`.
    if (extended && (bits & U_REMOVE)) {
        next_checked(cursor, KW_REMOVE, PACKET);
    } else {
        const std::uint32_t announced = announced_fields(bits, protocol);
        // The origins and angles, indexed by their place after the six byte fields, so they can be
        // written interleaved.
        node* positions[ENTITY_FIELD_COUNT - ENTITY_BYTE_FIELDS] = {};
        for (int i = 0; i < ENTITY_FIELD_COUNT; ++i) {
            const int bit = entity_fields[i].bit;
            // The model is present in either form, byte or short.
            const bool present = bit == U_MODEL ? (announced & (U_MODEL | E_MODELDBL)) != 0 : (announced & bit) != 0;
            if (!present) continue;
            node* field = next_checked(cursor, entity_fields[i].keyword, PACKET);
            if (bit == U_MODEL) {
                const int model = int_value(field);
                // With both model bits the byte is the value less 256, so 300 is written as 44;
                // without U_MODEL it is a short.
                if (bits & U_MODEL)
                    write_byte(b, (bits & E_MODELDBL) ? model - 256 : model);
                else
                    write_short(b, model);
            } else if (i < ENTITY_BYTE_FIELDS) {
                write_values(field, b);
            } else {
                positions[i - ENTITY_BYTE_FIELDS] = field;
            }
        }
        // origin x, angle 1, origin y, angle 2, origin z, angle 3
        const std::uint8_t origin_form = protocol.has(QWD_CAP_FLOAT_ORIGINS) ? std::uint8_t{COORD_FLOAT} : b.coord_form;
        for (int axis = 0; axis < 3; ++axis) {
            if (const node* origin = positions[axis]) {
                coord_form_scope origins(b, origin_form);
                write_coord(b, float_value(origin));
            }
            if (const node* angle = positions[3 + axis]) write_angle(b, float_value(angle));
        }
        // Extension fields come after the origins and angles, in the order of
        // entity_extension_fields, and each must be the next child.
        for (const entity_extension_field& field : entity_extension_fields)
            if (announced & field.bit) write_extension_values(next_checked(cursor, field.keyword, PACKET), true, b);
    }
    // A recorded mask may only stand after all the fields; any child left over ends the run.
    if (cursor != nullptr && cursor->type == KW_MASK) cursor = cursor->next;
    if (cursor != nullptr) structure_error("additional command %d in packet", cursor->type);
}

// The updates of (delta)packetentities from `first` on, each a `keyword`
// block, and the word 0 that ends them.
void write_entity_updates(node* first, int keyword, const char* message, const protocol_state& protocol,
                          message_buffer& b) {
    for (node* update = first; update != nullptr; update = update->next) {
        // Every child must be an update of this kind; the list then closes with the word 0, which
        // no update writes, as qwd_entity_field_bits keeps it.
        if (update->type != keyword)
            structure_error("expected %s, found %d in %s", keyword_text(keyword), update->type, message);
        write_entity_update(update, protocol, b);
    }
    write_short(b, 0);
}

}  // namespace

void write_qwd_playerinfo(node* message, message_buffer& b, const protocol_state& protocol) {
    const bool new_layout = protocol.has(QWD_CAP_NEW_MOVE_LAYOUT);
    write_message_id(message, b);
    // Scanned first because the bits precede the fields they announce; scanning also sets the
    // angle and speed hints before anything is written.
    player_bits bits = scan_player(message, protocol);
    node* cursor = node_children(message);
    // unknown_mask_bits is skipped only as the first child; anywhere else the next checked field
    // ends the run.
    if (cursor != nullptr && cursor->type == KW_UNKNOWN_MASK_BITS) cursor = cursor->next;
    write_values(next_checked(cursor, KW_PLAYER, PLAYERINFO), b);
    // Bit 15 announces the byte of bits 16 to 23 where the stream reads it;
    // it is given by them.
    if (protocol.has(QWD_CAP_PLAYER_BYTE) && (bits.fields >> 16) != 0) {
        // A recorded bit 15 would clash with the PF_EXTRA set here, so it is refused.
        if (node* unknown = node_children(message); unknown != nullptr && unknown->type == KW_UNKNOWN_MASK_BITS)
            for (const node* value = node_children(unknown); value != nullptr; value = value->next)
                if (int_of(value) == 15)
                    refuse_unreadable(value, ERR_QWD_INTERNAL, "unknown_mask_bits 15 is given by bits 16 to 23");
        bits.fields |= PF_EXTRA;
    }
    write_short(b, bits.fields & 0xFFFF);
    if (protocol.has(QWD_CAP_PLAYER_BYTE) && (bits.fields & PF_EXTRA)) write_byte(b, bits.fields >> 16);
    {
        coord_form_scope origins(b, protocol.has(QWD_CAP_FLOAT_ORIGINS) ? std::uint8_t{COORD_FLOAT} : b.coord_form);
        write_values(next_checked(cursor, KW_ORIGIN, PLAYERINFO), b);
    }
    write_values(next_checked(cursor, KW_FRAME, PLAYERINFO), b);
    if (bits.fields & PF_PING) {
        const float ping = float_value(next_checked(cursor, KW_PING, PLAYERINFO));
        // Seconds become rounded milliseconds and only the low byte is kept: 0.05 gives 50, and
        // 0.3 gives 300, written as 44.
        write_byte(b, static_cast<int>(truncate_scaled(static_cast<double>(ping) * 1000.0 + 0.5) & 0xFF));
    }
    if (bits.fields & PF_COMMAND) {
        // The command bits byte comes right before the command it announces.
        write_byte(b, bits.command);
        write_command(cursor, bits, new_layout, b);
    }
    {
        // Velocities are shorts of 1/8 units in every protocol.
        coord_form_scope shorts(b, COORD_SHORT8);
        for (int i = 0; i < 3; ++i)
            if (bits.fields & (1 << (PF_VELOCITY_FIRST_BIT + i)))
                write_values(next_checked(cursor, velocity_keywords[i], PLAYERINFO), b);
    }
    if (bits.fields & PF_MODEL) write_values(next_checked(cursor, KW_MODELINDEX, PLAYERINFO), b);
    if (bits.fields & PF_BYTE6) write_values(next_checked(cursor, KW_UK_BYTE6, PLAYERINFO), b);
    if (bits.fields & PF_WEAPON) write_byte(b, weapon_byte(next_checked(cursor, KW_WEAPON, PLAYERINFO)));
    if (bits.fields & PF_WEAPONFRAME) write_values(next_checked(cursor, KW_WEAPONFRAME, PLAYERINFO), b);
    for (const player_extension_field& field : player_extension_fields) {
        // A field whose bit is set but which is not at the cursor is skipped here, and then ends
        // the run at the check for leftover children.
        if (!(bits.fields & field.bit) || cursor == nullptr || cursor->type != field.keyword) continue;
        // The value count must match exactly, because write_extension_values cannot check player
        // fields itself.
        if (node_count(node_children(cursor)) != field.values)
            refuse_unreadable(cursor, ERR_QWD_INTERNAL, "%s takes %d values", keyword_text(field.keyword), field.values);
        write_extension_values(cursor, false, b);
        cursor = cursor->next;
    }
    if (cursor != nullptr) structure_error("additional command %d is playerinfo", cursor->type);
}

void write_qwd_packetentities(node* message, message_buffer& b, const protocol_state& protocol) {
    write_message_id(message, b);
    write_entity_updates(node_children(message), KW_PACKETENTITY, "packetentities", protocol, b);
}

void write_qwd_deltapacketentities(node* message, message_buffer& b, const protocol_state& protocol) {
    write_message_id(message, b);
    // The frame comes first, then the updates from the child after it.
    node* frame = checked(node_children(message), KW_FRAME, "deltapacketentities");
    write_values(frame, b);
    write_entity_updates(frame->next, KW_DELTAPACKETENTITY, "deltapacketentities", protocol, b);
}
