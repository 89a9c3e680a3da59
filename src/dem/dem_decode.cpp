// The DEM message decoder: one block of a DEM file into a `block` tree.
//
// Each message decoder reads its fields in binary order through the buffer's
// codecs and then builds its children in tree order. The codecs own the
// bounds: a message that runs past the block's end reads zeros and sets the
// buffer's overrun flag, which the conversion driver turns into "bad DEM file".
#include <cstdio>
#include <iterator>

#include "common/runtime.h"
#include "dem/dem_decode_fields.h"
#include "dem/dem_grammar.h"

namespace {

using dem_kind = message_kind<dem_record>;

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
    // Protocols 666 and 999 (any protocol, as the engines read it): bit 3
    // gives the entity and channel their own short and byte, bit 4 makes
    // the sound number a short.
    bool large_entity = mask & 8;
    bool large_sound = mask & 16;
    int volume = has_volume ? read_byte(b) : 0;
    int attenuation = has_attenuation ? read_byte(b) : 0;
    int entity = 0, channel = 0, packed = 0;
    if (large_entity) {
        entity = read_short(b) & 0xFFFF;
        channel = read_byte(b);
    } else {
        packed = read_short(b);
    }
    int soundnum = large_sound ? read_short(b) & 0xFFFF : read_byte(b);
    float origin[3];
    read_coord_vector(b, origin);

    node_list children;
    if (has_volume) node_list_push(children, float_field(KW_VOL, static_cast<float>(volume / 255.0), HINT_BYTE255R));
    if (has_attenuation)
        node_list_push(children, float_field(KW_ATTENUATION, static_cast<float>(attenuation / 64.0), HINT_BYTE64));
    if (large_entity) {
        node_list_push(children, int_field(KW_CHANNEL, channel, HINT_NONE));
        node_list_push(children, int_field(KW_ENTITY, entity, HINT_NONE));
    } else {
        push_channel_and_entity(children, packed, 8191);
    }
    node_list_push(children, node_set_comment(int_field(KW_SOUNDNUM, soundnum, large_sound ? HINT_SHORT : HINT_BYTE),
                                              sound_name_comment(record, soundnum)));
    node_list_push(children, vector_field(KW_ORIGIN, origin, HINT_COORD));
    // Bits 3 and 4 set for numbers that fit the narrow forms (and bits
    // without a field) are kept as recorded.
    const int derived = (mask & 3) | (entity > 8191 || channel > 7 ? 8 : 0) | (soundnum > 255 ? 16 : 0);
    if (derived != mask) node_list_push(children, int_field(KW_MASK, mask, HINT_LONG));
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
    return decode_damage(b, record.pending_save, record.pending_take);
}

node* temp_entity(message_buffer& b, dem_record&) {
    int type = read_byte(b);
    node_list children;
    node_list_push(children, int_field(KW_ENTITYTYPE, type, HINT_BYTE));
    switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 7: case 8: case 10: case 11:
        node_list_push(children, decode_coord_vector_field(b, KW_ORIGIN));
        break;
    case 5: case 6: case 9: case 13:
        push_beam_fields(children, b);
        break;
    case 12: {
        node_list_push(children, decode_coord_vector_field(b, KW_ORIGIN));
        int color = read_byte(b);
        int range = read_byte(b);
        node_list_push(children, int_field(KW_COLOR, color, HINT_BYTE));
        node_list_push(children, int_field(KW_RANGE, range, HINT_BYTE));
        break;
    }
    default:  // 14 and above carry nothing more
        break;
    }
    return node_list_release(children);
}

// A version of a known protocol changes the layouts as a serverinfo does,
// but keeps the flags.
node* version(message_buffer& b, dem_record& record) {
    const std::size_t start = b.position;
    const int protocol = read_long(b);
    if (protocol == 15 || dem_extended_protocol(protocol)) {
        record.protocol = dem_protocol(protocol, record.protocol.flags);
        dem_set_number_forms(record.protocol, b);
    }
    b.position = start;
    return decode_long_value(b);
}

node* fog(message_buffer& b, dem_record&) {
    constexpr int keywords[] = {KW_DENSITY, KW_RED, KW_GREEN, KW_BLUE};
    int bytes[4];
    for (int& v : bytes) v = read_byte(b);
    int fadetime = read_short(b);
    node_list children;
    for (int i = 0; i < 4; ++i) node_list_push(children, int_field(keywords[i], bytes[i], HINT_BYTE));
    node_list_push(children, int_field(KW_FADETIME, fadetime, HINT_SHORT));
    return node_list_release(children);
}

// The mask byte's bit 4 makes the sound number a short; the tree keeps
// the number (a byte up to 255, else a short), and after it the mask byte
// when that is not what the writer gives the number.
node* localsound(message_buffer& b, dem_record&) {
    int mask = read_byte(b);
    int soundnum = (mask & 16) ? read_short(b) : read_byte(b);
    node* values = node_int_value(soundnum, HINT_BYTESHORT);
    if (mask != dem_localsound_mask(soundnum)) values->next = node_int_value(mask, HINT_BYTESHORT);
    return values;
}

// --- The message table ----------------------------------------------------------

constexpr dem_kind message_kinds[] = {
    {KW_BAD, HINT_MESSAGE, [](message_buffer&, dem_record&) { return decode_no_fields(); }, SOMETHING_IS_WRONG},
    {KW_NOP, HINT_MESSAGE, [](message_buffer&, dem_record&) { return decode_no_fields(); }},
    {KW_DISCONNECT, HINT_MESSAGE, [](message_buffer&, dem_record&) { return decode_no_fields(); }},
    {KW_UPDATESTAT, HINT_MESSAGE,
     [](message_buffer& b, dem_record&) { return decode_int_pair(b, KW_INDEX, HINT_BYTE, KW_VALUE, HINT_LONG); }},
    {KW_VERSION, HINT_MESSAGE, version},
    {KW_SETVIEW, HINT_MESSAGE, [](message_buffer& b, dem_record&) { return decode_short_value(b); }},
    {KW_SOUND, HINT_DEM_SOUND, sound},
    {KW_TIME, HINT_MESSAGE, [](message_buffer& b, dem_record&) { return decode_time_value(b); }},
    {KW_PRINT, HINT_MESSAGE, [](message_buffer& b, dem_record&) { return decode_string_value(b); }},
    {KW_STUFFTEXT, HINT_MESSAGE, [](message_buffer& b, dem_record&) { return decode_string_value(b); }},
    {KW_SETANGLE, HINT_MESSAGE, [](message_buffer& b, dem_record&) { return decode_angle_values(b); }},
    {KW_SERVERINFO, HINT_MESSAGE, decode_serverinfo},
    {KW_LIGHTSTYLE, HINT_MESSAGE,
     [](message_buffer& b, dem_record&) { return decode_byte_and_string(b, KW_STYLE, KW_STRING); }},
    {KW_UPDATENAME, HINT_MESSAGE,
     [](message_buffer& b, dem_record&) { return decode_byte_and_string(b, KW_PLAYER, KW_NETNAME); }},
    {KW_UPDATEFRAGS, HINT_MESSAGE,
     [](message_buffer& b, dem_record&) { return decode_int_pair(b, KW_PLAYER, HINT_BYTE, KW_FRAGS, HINT_SHORT); }},
    {KW_CLIENTDATA, HINT_DEM_CLIENTDATA, decode_clientdata},
    {KW_STOPSOUND, HINT_DEM_STOPSOUND, [](message_buffer& b, dem_record&) { return decode_stopsound(b); }},
    {KW_UPDATECOLORS, HINT_DEM_UPDATECOLORS, updatecolors},
    {KW_PARTICLE, HINT_MESSAGE, particle},
    {KW_DAMAGE, HINT_MESSAGE, damage},
    {KW_SPAWNSTATIC, HINT_DEM_SPAWNSTATIC,
     [](message_buffer& b, dem_record& r) { return decode_entity_defaults(b, r.precache_models, r.model_count); }},
    {KW_SPAWNBINARY, HINT_MESSAGE, [](message_buffer&, dem_record&) { return decode_no_fields(); },
     "Illegible server message"},
    {KW_SPAWNBASELINE, HINT_DEM_SPAWNBASELINE,
     [](message_buffer& b, dem_record& r) { return decode_spawnbaseline(b, r.precache_models, r.model_count); }},
    {KW_TEMP_ENTITY, HINT_MESSAGE, temp_entity},
    {KW_SETPAUSE, HINT_MESSAGE, [](message_buffer& b, dem_record&) { return decode_byte_value(b); }},
    {KW_SIGNONNUM, HINT_MESSAGE, [](message_buffer& b, dem_record&) { return decode_byte_value(b); }},
    {KW_CENTERPRINT, HINT_MESSAGE, [](message_buffer& b, dem_record&) { return decode_string_value(b); }},
    {KW_KILLEDMONSTER, HINT_MESSAGE, [](message_buffer&, dem_record&) { return decode_no_fields(); }},
    {KW_FOUNDSECRET, HINT_MESSAGE, [](message_buffer&, dem_record&) { return decode_no_fields(); }},
    {KW_SPAWNSTATICSOUND, HINT_MESSAGE,
     [](message_buffer& b, dem_record& r) { return decode_spawnstaticsound(b, r.precache_sounds, r.sound_count); }},
    {KW_INTERMISSION, HINT_MESSAGE, [](message_buffer&, dem_record&) { return decode_no_fields(); }},
    {KW_FINALE, HINT_MESSAGE, [](message_buffer& b, dem_record&) { return decode_string_value(b); }},
    {KW_CDTRACK, HINT_MESSAGE,
     [](message_buffer& b, dem_record&) { return decode_int_pair(b, KW_FROMTRACK, HINT_BYTE, KW_TOTRACK, HINT_BYTE); }},
    {KW_SELLSCREEN, HINT_MESSAGE, [](message_buffer&, dem_record&) { return decode_no_fields(); }},
    {KW_CUTSCENE, HINT_MESSAGE, [](message_buffer& b, dem_record&) { return decode_string_value(b); }},
    // Protocols 666 and 999 and the 2021 re-release; the engines read these
    // ids in any protocol.
    {}, {},
    {KW_SKYBOX, HINT_MESSAGE, [](message_buffer& b, dem_record&) { return decode_string_value(b); }},
    {}, {},
    {KW_BF, HINT_MESSAGE, [](message_buffer&, dem_record&) { return decode_no_fields(); }},
    {KW_FOG, HINT_MESSAGE, fog},
    {KW_SPAWNBASELINE2, HINT_DEM_SPAWNBASELINE,
     [](message_buffer& b, dem_record& r) { return decode_spawnbaseline(b, r.precache_models, r.model_count, true); }},
    {KW_SPAWNSTATIC2, HINT_DEM_SPAWNSTATIC,
     [](message_buffer& b, dem_record& r) {
         return decode_entity_defaults(b, r.precache_models, r.model_count, read_byte(b));
     }},
    {KW_SPAWNSTATICSOUND2, HINT_MESSAGE,
     [](message_buffer& b, dem_record& r) {
         return decode_spawnstaticsound(b, r.precache_sounds, r.sound_count, true);
     }},
    {}, {}, {}, {}, {}, {}, {},
    {KW_ACHIEVEMENT, HINT_MESSAGE, [](message_buffer& b, dem_record&) { return decode_string_value(b); }},
    {}, {}, {},
    {KW_LOCALSOUND, HINT_MESSAGE, localsound},
};
constexpr int MESSAGE_KIND_COUNT = static_cast<int>(std::size(message_kinds));
static_assert(MESSAGE_KIND_COUNT == 57);

// Row i decodes the message the vocabulary gives id i (which the writers
// write), and the parser gives that message the hint the decoder gives it
// (which selects its writer): the three tables cannot drift apart.
static_assert(rows_are_message_ids(message_kinds, dem_vocabulary));
static_assert(parser_gives_decoder_hints(message_kinds, grammar::dem_messages));

}  // namespace

char* model_name_comment(const dem_record& record, int n) {
    return name_list_comment(record.precache_models, record.model_count, n, true);
}

char* sound_name_comment(const dem_record& record, int n) {
    return name_list_comment(record.precache_sounds, record.sound_count, n, false);
}

bool dem_id_is_unknown(int id) {
    return id >= 0 && id < 128 && (id >= MESSAGE_KIND_COUNT || message_kinds[id].keyword == 0);
}

node* dem_decode_message(message_buffer& buffer, dem_record& record) {
    int id = read_byte(buffer);
    if (id >= 128) return decode_updateentity(buffer, record, id & 127);
    return decode_message_of_table(buffer, record, id, message_kinds);
}

node* dem_decode_block(message_buffer& buffer, dem_record& record, bool with_offsets) {
    dem_set_number_forms(record.protocol, buffer);
    buffer.position = 0;
    read_long(buffer);  // the message length; the buffer's end already says it
    node_list values;
    for (int i = 0; i < 3; ++i) node_list_push(values, node_float_value(read_float(buffer), HINT_FLOAT));

    node_list children;
    node_list_push(children, message_node(KW_CAMERA, 0, node_list_release(values)));
    decode_messages_to_end(children, buffer, record, with_offsets, dem_decode_message);
    node* block = message_node(KW_BLOCK, HINT_NONE, node_list_release(children));
    if (with_offsets) node_set_comment(block, node_comment_printf("%li", record.block_number));
    return block;
}
