// updateentity: the messages with the high bit set. Their low 7 bits start
// a bit field that says which fields follow; bit 0 chains a second byte.
// The binary interleaves origins and angles; the tree groups them.
#include "dem/dem_decode_fields.h"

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

// The byte fields in binary order, which is also their tree order.
struct byte_field {
    int bit;
    int keyword;
};
constexpr byte_field byte_fields[] = {
    {U_MODEL, KW_MODELINDEX}, {U_FRAME, KW_FRAME}, {U_COLORMAP, KW_COLORMAP},
    {U_SKIN, KW_SKIN},        {U_EFFECTS, KW_EFFECTS},
};

// Origin coordinate i and angle i alternate in the binary.
struct axis_fields {
    int origin_bit, origin_keyword;
    int angle_bit, angle_keyword;
};
constexpr axis_fields axes[] = {
    {U_ORIGIN1, KW_ORIGIN_X, U_ANGLE1, KW_ANGLES_1},
    {U_ORIGIN2, KW_ORIGIN_Y, U_ANGLE2, KW_ANGLES_2},
    {U_ORIGIN3, KW_ORIGIN_Z, U_ANGLE3, KW_ANGLES_3},
};

}  // namespace

node* decode_updateentity(message_buffer& b, dem_record& record, int bits) {
    if (bits & U_MOREBITS) bits |= read_byte(b) << 8;
    int entity = (bits & U_LONGENTITY) ? read_short(b) : read_byte(b);
    int bytes[5];
    for (int i = 0; i < 5; ++i) bytes[i] = (bits & byte_fields[i].bit) ? read_byte(b) : 0;
    float origin[3], angles[3];
    for (int i = 0; i < 3; ++i) {
        origin[i] = (bits & axes[i].origin_bit) ? read_coord(b) : 0.0f;
        angles[i] = (bits & axes[i].angle_bit) ? read_angle(b) : 0.0f;
    }

    node_list children;
    node_list_push(children, int_field(KW_ENTITY, entity, HINT_SHORT));
    for (int i = 0; i < 5; ++i) {
        if (!(bits & byte_fields[i].bit)) continue;
        node* field = int_field(byte_fields[i].keyword, bytes[i], HINT_BYTE);
        if (byte_fields[i].bit == U_MODEL) node_set_comment(field, model_name_comment(record, bytes[i]));
        node_list_push(children, field);
    }
    for (int i = 0; i < 3; ++i)
        if (bits & axes[i].origin_bit) node_list_push(children, float_field(axes[i].origin_keyword, origin[i], HINT_COORD));
    for (int i = 0; i < 3; ++i)
        if (bits & axes[i].angle_bit) node_list_push(children, float_field(axes[i].angle_keyword, angles[i], HINT_ANGLE));
    if (bits & U_NEW) node_list_push(children, flag_field(KW_NEW));
    return message_node(KW_UPDATEENTITY, HINT_DEM_UPDATEENTITY, node_list_release(children));
}
