// The DM2 `temp_entity` message: an effect type, then the positions,
// directions and numbers that type carries. Two types changed their layout
// with protocol 32.
#include "dm2/dm2_decode_fields.h"
#include "tree/message_decode.h"

namespace {

// Three coordinates, read in x, y, z order.
node* position_field(int keyword, message_buffer& b) {
    float v[3];
    read_coord_vector(b, v);
    return vector_field(keyword, v, HINT_COORD);
}

// Each push helper reads at the buffer's position, so the order of calls is the byte order of the
// message.
void push_short(node_list& children, int keyword, message_buffer& b) {
    node_list_push(children, int_field(keyword, read_short(b), HINT_SHORT));
}
void push_byte(node_list& children, int keyword, message_buffer& b) {
    node_list_push(children, int_field(keyword, read_byte(b), HINT_BYTE));
}
void push_position(node_list& children, int keyword, message_buffer& b) {
    node_list_push(children, position_field(keyword, b));
}

// The layouts shared by several types.
void origin_and_direction(node_list& children, message_buffer& b) {
    push_position(children, KW_ORIGIN, b);
    node_list_push(children, direction_field(KW_MOVEDIR, b));
}
void origin_and_end(node_list& children, message_buffer& b) {
    push_position(children, KW_ORIGIN, b);
    push_position(children, KW_TRACE_ENDPOS, b);
}
void entity_origin_and_end(node_list& children, message_buffer& b) {
    // The entity short comes first, then the origin, then the end position.
    push_short(children, KW_ENTITY, b);
    origin_and_end(children, b);
}

}  // namespace

// True for 0 through DM2_LAST_TEMP_ENTITY_TYPE, except 31, which has no layout in the switch.
bool dm2_temp_entity_type_known(int type) { return type >= 0 && type <= DM2_LAST_TEMP_ENTITY_TYPE && type != 31; }

node* dm2_decode_temp_entity(message_buffer& b, const dm2_record& record) {
    // One byte, so the type is 0 to 255; it is always the first child.
    const int type = read_byte(b);
    node_list children;
    node_list_push(children, int_field(KW_ENTITYTYPE, type, HINT_BYTE));
    switch (type) {
    // Each case group shares one layout. A type's case decides how many bytes follow it.
    case 0: case 1: case 2: case 4: case 9: case 12: case 13: case 14: case 30: case 42: case 43: case 44:
    case 46: case 55:
        origin_and_direction(children, b);
        break;
    case 3: case 11: case 23: case 34: case 41:
        origin_and_end(children, b);
        break;
    case 5: case 6: case 7: case 8: case 17: case 18: case 20: case 21: case 22: case 28: case 35: case 45:
    case 47: case 48: case 49: case 51: case 52: case 53: case 54:
        push_position(children, KW_ORIGIN, b);
        break;
    // A count byte, the origin and direction, then a style byte.
    case 10: case 15: case 25: case 29:
        push_byte(children, KW_COUNT, b);
        origin_and_direction(children, b);
        push_byte(children, KW_STYLE, b);
        break;
    case 16: case 19: case 38: case 39:
        entity_origin_and_end(children, b);
        break;
    case 24:
        entity_origin_and_end(children, b);
        push_position(children, KW_POS1, b);
        break;
    // Types 26 and 27 swap layouts on this capability. With it, 26 carries an origin and a
    // direction and 27 an origin and an end; without it, the reverse.
    case 26:
        if (!record.protocol.has(DM2_CAP_NEW_TEMP_ENTITY_LAYOUTS))
            origin_and_end(children, b);
        else
            origin_and_direction(children, b);
        break;
    case 27:
        if (record.protocol.has(DM2_CAP_NEW_TEMP_ENTITY_LAYOUTS))
            origin_and_end(children, b);
        else
            origin_and_direction(children, b);
        break;
    case 32: {
        // Two shorts, then six positions in the order start, origin, pos1 to pos4: 4 + 6 × 3
        // coordinates in all.
        push_short(children, KW_ENTITY, b);
        push_short(children, KW_COUNT, b);
        for (int keyword : {KW_START, KW_ORIGIN, KW_POS1, KW_POS2, KW_POS3, KW_POS4})
            push_position(children, keyword, b);
        break;
    }
    case 33: {
        // Both entities come before both positions.
        const int dest_entity = read_short(b);
        const int entity = read_short(b);
        node* dest_origin = position_field(KW_DEST_ORIGIN, b);
        node* origin = position_field(KW_ORIGIN, b);
        node_list_push(children, int_field(KW_DEST_ENTITY, dest_entity, HINT_SHORT));
        node_list_push(children, int_field(KW_ENTITY, entity, HINT_SHORT));
        node_list_push(children, dest_origin);
        node_list_push(children, origin);
        break;
    }
    case 36:
        push_position(children, KW_ORIGIN, b);
        // The position comes before the flash entity, unlike the entity-first layouts.
        push_short(children, KW_FLASH_ENTITY, b);
        break;
    case 37:
        origin_and_end(children, b);
        // The style is a short here, where the count-and-style layouts read it as a byte.
        push_short(children, KW_STYLE, b);
        break;
    case 40: {
        // Read first because it decides the tail: an id of -1 ends the message after plat2flags,
        // and any other id, such as 7, is followed by a four-byte wait.
        const int id = read_short(b);
        node_list_push(children, int_field(KW_NEXTID, id, HINT_SHORT));
        push_byte(children, KW_COUNT, b);
        origin_and_direction(children, b);
        push_byte(children, KW_STYLE, b);
        push_short(children, KW_PLAT2FLAGS, b);
        if (id != -1) node_list_push(children, int_field(KW_WAIT, read_long(b), HINT_LONG));
        break;
    }
    case 50:
        // The type short comes before the origin.
        push_short(children, KW_TYPE, b);
        push_position(children, KW_ORIGIN, b);
        break;
    default:  // 31 and 56 to 255: no layout is known
        fatal_error(ERR_BAD_DM2, "%s", record.name.c_str());
    }
    // The children in read order, starting with `entitytype`.
    return node_list_release(children);
}
