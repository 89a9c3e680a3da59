// The DEM message decoder: one block of a DEM file into a `block` tree.
//
// Each message decoder reads its fields in binary order through the buffer's
// codecs and then builds its children in tree order. The codecs own the
// bounds: a message that runs past the block's end reads zeros and sets the
// buffer's overrun flag, which the conversion driver turns into "bad DEM file".
#include <cstdio>

#include "common/runtime.h"
#include "dem/dem_decode_fields.h"
#include "tree/text_grammar.h"
#include "tree/decode_common.h"

namespace {

// --- Small messages -----------------------------------------------------------

node* no_fields(message_buffer&, dem_record&) { return nullptr; }

node* long_value(message_buffer& b, dem_record&) { return node_int_value(read_long(b), HINT_LONG); }
node* short_value(message_buffer& b, dem_record&) { return node_int_value(read_short(b), HINT_SHORT); }
node* byte_value(message_buffer& b, dem_record&) { return node_int_value(read_byte(b), HINT_BYTE); }

node* string_value(message_buffer& b, dem_record&) {
    char text[MESSAGE_STRING_SIZE];
    return node_string_value(read_string(b, text), HINT_STRING);
}

node* time_value(message_buffer& b, dem_record&) {
    return node_new_hint(NODE_VALUE_TIME, HINT_MESSAGE, NODE_VALUE_TIME_dup(read_float(b)), 0);
}

node* angle_values(message_buffer& b, dem_record&) {
    node_list values;
    for (int i = 0; i < 3; ++i) node_list_push(values, node_float_value(read_angle(b), HINT_ANGLE));
    return node_list_release(values);
}

node* updatestat(message_buffer& b, dem_record&) {
    int index = read_byte(b);
    int value = read_long(b);
    node_list children;
    node_list_push(children, int_field(KW_INDEX, index, HINT_BYTE));
    node_list_push(children, int_field(KW_VALUE, value, HINT_LONG));
    return node_list_release(children);
}

// A byte field, then a string field.
node* byte_and_string(message_buffer& b, int byte_keyword, int string_keyword) {
    int number = read_byte(b);
    char text[MESSAGE_STRING_SIZE];
    node_list children;
    node_list_push(children, int_field(byte_keyword, number, HINT_BYTE));
    node_list_push(children, string_field(string_keyword, read_string(b, text)));
    return node_list_release(children);
}

node* lightstyle(message_buffer& b, dem_record&) { return byte_and_string(b, KW_STYLE, KW_STRING); }
node* updatename(message_buffer& b, dem_record&) { return byte_and_string(b, KW_PLAYER, KW_NETNAME); }

node* updatefrags(message_buffer& b, dem_record&) {
    int player = read_byte(b);
    int frags = read_short(b);
    node_list children;
    node_list_push(children, int_field(KW_PLAYER, player, HINT_BYTE));
    node_list_push(children, int_field(KW_FRAGS, frags, HINT_SHORT));
    return node_list_release(children);
}

// A short holding the channel in its low 3 bits and the entity above them.
void push_channel_and_entity(node_list& children, int packed) {
    node_list_push(children, int_field(KW_CHANNEL, packed & 7, HINT_NONE));
    node_list_push(children, int_field(KW_ENTITY, (packed >> 3) & 8191, HINT_NONE));
}

node* stopsound(message_buffer& b, dem_record&) {
    node_list children;
    push_channel_and_entity(children, read_short(b));
    return node_list_release(children);
}

node* updatecolors(message_buffer& b, dem_record&) {
    int player = read_byte(b);
    int colors = read_byte(b);
    node_list values;
    node_list_push(values, node_int_value(colors >> 4, HINT_NONE));
    node_list_push(values, node_int_value(colors & 15, HINT_NONE));
    node_list children;
    node_list_push(children, int_field(KW_PLAYER, player, HINT_BYTE));
    node_list_push(children, message_node(KW_COLORS, 0, node_list_release(values)));
    return node_list_release(children);
}

node* sound(message_buffer& b, dem_record& record) {
    int mask = read_byte(b);
    bool has_volume = mask & 1;
    bool has_attenuation = mask & 2;
    int volume = has_volume ? read_byte(b) : 0;
    int attenuation = has_attenuation ? read_byte(b) : 0;
    int packed = read_short(b);
    int soundnum = read_byte(b);
    float origin[3];
    read_coord_vector(b, origin);

    node_list children;
    if (has_volume) node_list_push(children, float_field(KW_VOL, static_cast<float>(volume / 255.0), HINT_BYTE255R));
    if (has_attenuation)
        node_list_push(children, float_field(KW_ATTENUATION, static_cast<float>(attenuation / 64.0), HINT_BYTE64));
    push_channel_and_entity(children, packed);
    node_list_push(children, node_set_comment(int_field(KW_SOUNDNUM, soundnum, HINT_BYTE),
                                              sound_name_comment(record, soundnum)));
    node_list_push(children, vector_field(KW_ORIGIN, origin, HINT_COORD));
    return node_list_release(children);
}

node* particle(message_buffer& b, dem_record&) {
    float origin[3], velocity[3];
    read_coord_vector(b, origin);
    for (float& v : velocity) v = static_cast<float>(read_char(b) / 16.0);
    int count = read_byte(b);
    int color = read_byte(b);
    node_list children;
    node_list_push(children, vector_field(KW_ORIGIN, origin, HINT_COORD));
    node_list_push(children, vector_field(KW_VEL, velocity, HINT_CHAR16));
    node_list_push(children, int_field(KW_COUNT, count, HINT_BYTE));
    node_list_push(children, int_field(KW_COLOR, color, HINT_BYTE));
    return node_list_release(children);
}

// The last damage before a clientdata is what that clientdata is checked
// against (decode_clientdata).
node* damage(message_buffer& b, dem_record& record) {
    int save = read_byte(b);
    int take = read_byte(b);
    float origin[3];
    read_coord_vector(b, origin);
    record.pending_save = save;
    record.pending_take = take;
    node_list children;
    node_list_push(children, int_field(KW_SAVE, save, HINT_BYTE));
    node_list_push(children, int_field(KW_TAKE, take, HINT_BYTE));
    node_list_push(children, vector_field(KW_ORIGIN, origin, HINT_COORD));
    return node_list_release(children);
}

// The entity defaults of spawnstatic and spawnbaseline: model, frame,
// colormap, skin, then each origin coordinate with its angle.
node* entity_defaults(message_buffer& b, dem_record& record) {
    int modelindex = read_byte(b);
    int frame = read_byte(b);
    int colormap = read_byte(b);
    int skin = read_byte(b);
    float origin[3], angles[3];
    for (int i = 0; i < 3; ++i) {
        origin[i] = read_coord(b);
        angles[i] = read_angle(b);
    }
    node_list children;
    node_list_push(children, node_set_comment(int_field(KW_DEFAULT_MODELINDEX, modelindex, HINT_BYTE),
                                              model_name_comment(record, modelindex)));
    node_list_push(children, int_field(KW_DEFAULT_FRAME, frame, HINT_BYTE));
    node_list_push(children, int_field(KW_DEFAULT_COLORMAP, colormap, HINT_BYTE));
    node_list_push(children, int_field(KW_DEFAULT_SKIN, skin, HINT_BYTE));
    node_list_push(children, vector_field(KW_DEFAULT_ORIGIN, origin, HINT_COORD));
    node_list_push(children, vector_field(KW_DEFAULT_ANGLES, angles, HINT_ANGLE));
    return node_list_release(children);
}

node* spawnbaseline(message_buffer& b, dem_record& record) {
    int entity = read_short(b);
    node* defaults = entity_defaults(b, record);
    return node_append(int_field(KW_ENTITY, entity, HINT_SHORT), defaults);
}

node* temp_entity(message_buffer& b, dem_record&) {
    int type = read_byte(b);
    node_list children;
    node_list_push(children, int_field(KW_ENTITYTYPE, type, HINT_BYTE));
    float origin[3], end[3];
    switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 7: case 8: case 10: case 11:
        read_coord_vector(b, origin);
        node_list_push(children, vector_field(KW_ORIGIN, origin, HINT_COORD));
        break;
    case 5: case 6: case 9: case 13: {
        int entity = read_short(b);
        read_coord_vector(b, origin);
        read_coord_vector(b, end);
        node_list_push(children, int_field(KW_ENTITY, entity, HINT_SHORT));
        node_list_push(children, vector_field(KW_ORIGIN, origin, HINT_COORD));
        node_list_push(children, vector_field(KW_TRACE_ENDPOS, end, HINT_COORD));
        break;
    }
    case 12: {
        read_coord_vector(b, origin);
        int color = read_byte(b);
        int range = read_byte(b);
        node_list_push(children, vector_field(KW_ORIGIN, origin, HINT_COORD));
        node_list_push(children, int_field(KW_COLOR, color, HINT_BYTE));
        node_list_push(children, int_field(KW_RANGE, range, HINT_BYTE));
        break;
    }
    default:  // 14 and above carry nothing more
        break;
    }
    return node_list_release(children);
}

node* cdtrack(message_buffer& b, dem_record&) {
    int from = read_byte(b);
    int to = read_byte(b);
    node_list children;
    node_list_push(children, int_field(KW_FROMTRACK, from, HINT_BYTE));
    node_list_push(children, int_field(KW_TOTRACK, to, HINT_BYTE));
    return node_list_release(children);
}

node* spawnstaticsound(message_buffer& b, dem_record& record) {
    float origin[3];
    read_coord_vector(b, origin);
    int soundnum = read_byte(b);
    int volume = read_byte(b);
    int attenuation = read_byte(b);
    node_list children;
    node_list_push(children, vector_field(KW_ORIGIN, origin, HINT_COORD));
    node_list_push(children, node_set_comment(int_field(KW_SOUNDNUM, soundnum, HINT_BYTE),
                                              sound_name_comment(record, soundnum)));
    node_list_push(children, float_field(KW_VOL, static_cast<float>(volume / 255.0), HINT_BYTE255R));
    node_list_push(children, float_field(KW_ATTENUATION, static_cast<float>(attenuation / 64.0), HINT_BYTE64));
    return node_list_release(children);
}

// --- The message table ----------------------------------------------------------

using field_decoder = node* (*)(message_buffer&, dem_record&);

struct message_kind {
    int keyword;
    int hint;
    field_decoder fields;
    const char* comment;
};

// Indexed by message id.
constexpr message_kind message_kinds[] = {
    {KW_BAD, HINT_MESSAGE, no_fields, SOMETHING_WRONG},
    {KW_NOP, HINT_MESSAGE, no_fields, nullptr},
    {KW_DISCONNECT, HINT_MESSAGE, no_fields, nullptr},
    {KW_UPDATESTAT, HINT_MESSAGE, updatestat, nullptr},
    {KW_VERSION, HINT_MESSAGE, long_value, nullptr},
    {KW_SETVIEW, HINT_MESSAGE, short_value, nullptr},
    {KW_SOUND, HINT_DEM_SOUND, sound, nullptr},
    {KW_TIME, HINT_MESSAGE, time_value, nullptr},
    {KW_PRINT, HINT_MESSAGE, string_value, nullptr},
    {KW_STUFFTEXT, HINT_MESSAGE, string_value, nullptr},
    {KW_SETANGLE, HINT_MESSAGE, angle_values, nullptr},
    {KW_SERVERINFO, HINT_MESSAGE, decode_serverinfo, nullptr},
    {KW_LIGHTSTYLE, HINT_MESSAGE, lightstyle, nullptr},
    {KW_UPDATENAME, HINT_MESSAGE, updatename, nullptr},
    {KW_UPDATEFRAGS, HINT_MESSAGE, updatefrags, nullptr},
    {KW_CLIENTDATA, HINT_DEM_CLIENTDATA, decode_clientdata, nullptr},
    {KW_STOPSOUND, HINT_DEM_STOPSOUND, stopsound, nullptr},
    {KW_UPDATECOLORS, HINT_DEM_UPDATECOLORS, updatecolors, nullptr},
    {KW_PARTICLE, HINT_MESSAGE, particle, nullptr},
    {KW_DAMAGE, HINT_MESSAGE, damage, nullptr},
    {KW_SPAWNSTATIC, HINT_DEM_SPAWNSTATIC, entity_defaults, nullptr},
    {KW_SPAWNBINARY, HINT_MESSAGE, no_fields, "Illegible server message"},
    {KW_SPAWNBASELINE, HINT_DEM_SPAWNBASELINE, spawnbaseline, nullptr},
    {KW_TEMP_ENTITY, HINT_MESSAGE, temp_entity, nullptr},
    {KW_SETPAUSE, HINT_MESSAGE, byte_value, nullptr},
    {KW_SIGNONNUM, HINT_MESSAGE, byte_value, nullptr},
    {KW_CENTERPRINT, HINT_MESSAGE, string_value, nullptr},
    {KW_KILLEDMONSTER, HINT_MESSAGE, no_fields, nullptr},
    {KW_FOUNDSECRET, HINT_MESSAGE, no_fields, nullptr},
    {KW_SPAWNSTATICSOUND, HINT_MESSAGE, spawnstaticsound, nullptr},
    {KW_INTERMISSION, HINT_MESSAGE, no_fields, nullptr},
    {KW_FINALE, HINT_MESSAGE, string_value, nullptr},
    {KW_CDTRACK, HINT_MESSAGE, cdtrack, nullptr},
    {KW_SELLSCREEN, HINT_MESSAGE, no_fields, nullptr},
    {KW_CUTSCENE, HINT_MESSAGE, string_value, nullptr},
};
constexpr int MESSAGE_KIND_COUNT = static_cast<int>(sizeof message_kinds / sizeof message_kinds[0]);
static_assert(MESSAGE_KIND_COUNT == 35);

// Row i decodes the message the vocabulary gives id i (which the writers
// write), and the parser gives that message the hint the decoder gives it
// (which selects its writer): the three tables cannot drift apart.
constexpr bool rows_are_message_ids() {
    for (int id = 0; id < MESSAGE_KIND_COUNT; ++id)
        if (dem_message_id(message_kinds[id].keyword) != id) return false;
    return true;
}
static_assert(rows_are_message_ids());

constexpr bool parser_gives_decoder_hints() {
    for (const message_kind& kind : message_kinds) {
        bool found = false;
        for (const statement_form& form : grammar::dem_messages)
            if (form.keyword == kind.keyword) found = found || form.keyword_hint == kind.hint;
        if (!found) return false;
    }
    return true;
}
static_assert(parser_gives_decoder_hints());

}  // namespace

char* model_name_comment(const dem_record& record, int n) {
    if (n < 1 || n > record.model_count) return nullptr;
    const std::string& name = record.precache_models[static_cast<std::size_t>(n)];
    if (!name.empty() && name[0] == '*') return nullptr;
    return node_comment_dup(name.c_str());
}

char* sound_name_comment(const dem_record& record, int n) {
    if (n < 1 || n > record.sound_count) return nullptr;
    return node_comment_dup(record.precache_sounds[static_cast<std::size_t>(n)].c_str());
}

node* dem_decode_message(message_buffer& buffer, dem_record& record) {
    int id = read_byte(buffer);
    if (id >= 128) return decode_updateentity(buffer, record, id & 127);
    if (id >= MESSAGE_KIND_COUNT) return unknown_message(buffer, id, HINT_NONE);
    const message_kind& kind = message_kinds[id];
    node_ptr children(kind.fields(buffer, record));
    node* message = message_node(kind.keyword, kind.hint, children.release());
    if (kind.comment != nullptr) node_set_comment(message, node_comment_dup(kind.comment));
    return message;
}

node* dem_decode_block(message_buffer& buffer, dem_record& record, bool with_offsets) {
    buffer.position = 0;
    read_long(buffer);  // the message length; the buffer's end already says it
    node_list values;
    for (int i = 0; i < 3; ++i) node_list_push(values, node_float_value(read_float(buffer), HINT_FLOAT));

    node_list children;
    node_list_push(children, message_node(KW_CAMERA, 0, node_list_release(values)));
    while (buffer.position < buffer.end) {
        if (with_offsets) node_list_push(children, offset_comment(buffer));
        node_list_push(children, dem_decode_message(buffer, record));
    }
    node* block = message_node(KW_BLOCK, HINT_NONE, node_list_release(children));
    if (with_offsets) node_set_comment(block, node_comment_printf("%li", record.block_number));
    return block;
}
