// The MVD2 message decoder: one block of an MVD2 file into an `mvd2block`
// tree (or `mvd2end` for the length 0).
//
// The operations of the stream have trees of their own; the payload of a
// `unicast` or `multicast` is a list of protocol-34 DM2 messages, decoded
// by the DM2 decoder with the record's DM2 state (whose configstrings the
// stream's fill, for the names in comments). As in every decoder here, a
// read past the block's end (or past a payload's end) leaves the buffer's
// overrun flag, which the conversion driver turns into "bad MVD2 file".
#include "dm2/dm2_decode_fields.h"
#include "mvd2/mvd2.h"
#include "mvd2/mvd2_hints.h"
#include "tree/message_decode.h"

namespace {

// The player state bits of a frame (the classic layouts).
enum player_bit : int {
    PPS_M_TYPE = 1 << 0,
    PPS_M_ORIGIN = 1 << 1,
    PPS_M_ORIGIN2 = 1 << 2,
    PPS_VIEWOFFSET = 1 << 3,
    PPS_VIEWANGLES = 1 << 4,
    PPS_VIEWANGLE2 = 1 << 5,
    PPS_KICKANGLES = 1 << 6,
    PPS_BLEND = 1 << 7,
    PPS_FOV = 1 << 8,
    PPS_WEAPONINDEX = 1 << 9,
    PPS_WEAPONFRAME = 1 << 10,
    PPS_GUNOFFSET = 1 << 11,
    PPS_GUNANGLES = 1 << 12,
    PPS_RDFLAGS = 1 << 13,
    PPS_STATS = 1 << 14,
    PPS_REMOVE = 1 << 15,  // the player leaves; the fields before it are still read
};
constexpr int NO_MORE_PLAYERS = 255;


[[noreturn]] void bad_file(const mvd2_record& record) { fatal_error(ERR_BAD_MVD2, "%s", record.name.c_str()); }

// Extra bits on an operation that has no use for them are not kept: such
// a file is refused rather than written back changed.
void refuse_extra_bits(int extra_bits, const mvd2_record& record) {
    if (extra_bits != 0) bad_file(record);
}

node* floats_field(int keyword, const float* values, int count, int hint) {
    node_list list;
    for (int i = 0; i < count; ++i) node_list_push(list, node_float_value(values[i], hint));
    return message_node(keyword, HINT_NONE, node_list_release(list));
}

node* char4_field(int keyword, message_buffer& b) {
    float v[3];
    read_char4_vector(b, v);
    return vector_field(keyword, v, HINT_CHAR4);
}

node* coords_field(int keyword, message_buffer& b, int count) {
    float v[3];
    for (int i = 0; i < count; ++i) v[i] = read_coord(b);
    return floats_field(keyword, v, count, HINT_COORD);
}

node* angles16_field(int keyword, message_buffer& b, int count) {
    float v[3];
    for (int i = 0; i < count; ++i) v[i] = read_angle16(b);
    return floats_field(keyword, v, count, HINT_ANGLE16);
}

// One player of a frame after its number: the bits word, then the fields
// in the order of their bytes.
node* player_state(message_buffer& b, const mvd2_record& record, int number) {
    const int bits = read_short(b) & 0xFFFF;
    node_list children;
    node_list_push(children, int_field(KW_CLIENT, number, HINT_BYTE));
    if (bits & PPS_REMOVE) node_list_push(children, flag_field(KW_REMOVE));
    if (bits & PPS_M_TYPE) node_list_push(children, int_field(KW_PM_TYPE, read_byte(b), HINT_BYTE));
    if (bits & PPS_M_ORIGIN) node_list_push(children, coords_field(KW_ORIGIN, b, 2));
    if (bits & PPS_M_ORIGIN2) node_list_push(children, float_field(KW_ORIGIN_Z, read_coord(b), HINT_COORD));
    if (bits & PPS_VIEWOFFSET) node_list_push(children, char4_field(KW_VIEWOFFSET, b));
    if (bits & PPS_VIEWANGLES) node_list_push(children, angles16_field(KW_VIEWANGLES, b, 2));
    if (bits & PPS_VIEWANGLE2) node_list_push(children, float_field(KW_ANGLES_3, read_angle16(b), HINT_ANGLE16));
    if (bits & PPS_KICKANGLES) node_list_push(children, char4_field(KW_KICK_ANGLES, b));
    if (bits & PPS_WEAPONINDEX) node_list_push(children, int_field(KW_GUNINDEX, read_byte(b), HINT_BYTE));
    if (bits & PPS_WEAPONFRAME) node_list_push(children, int_field(KW_GUNFRAME, read_byte(b), HINT_BYTE));
    if (bits & PPS_GUNOFFSET) node_list_push(children, char4_field(KW_GUNOFFSET, b));
    if (bits & PPS_GUNANGLES) node_list_push(children, char4_field(KW_GUNANGLES, b));
    if (bits & PPS_BLEND) {
        float blend[4];
        for (float& value : blend) value = read_byte255(b);
        node_list_push(children, floats_field(KW_BLEND, blend, 4, HINT_BYTE255));
    }
    if (bits & PPS_FOV) node_list_push(children, int_field(KW_FOV, read_byte(b), HINT_BYTE));
    if (bits & PPS_RDFLAGS) node_list_push(children, int_field(KW_RDFLAGS, read_byte(b), HINT_BYTE));
    if (bits & PPS_STATS) {
        node* stats = dm2_decode_stats(b, record.payload);
        node_list_push(children, stats != nullptr ? stats : message_node(KW_STATS, HINT_NONE, nullptr));
    }
    return message_node(KW_PLAYER, HINT_NONE, node_list_release(children));
}

// A frame's body: the area portal bytes, the players that changed (to the
// number 255) and the entity deltas (to a zero header). Nothing refers to
// an earlier frame: what is not mentioned keeps its state.
node* frame_body(message_buffer& b, mvd2_record& record) {
    node_list children;
    const int portal_count = read_byte(b);
    node_list_push(children, message_node(KW_AREAS, HINT_MESSAGE,
                                          byte_values(b, static_cast<std::size_t>(portal_count), HINT_MESSAGE)));
    for (;;) {
        const int number = read_byte(b);
        if (number == NO_MORE_PLAYERS || b.overrun) break;
        node_list_push(children, player_state(b, record, number));
    }
    node_list_push(children, message_node(KW_PACKETENTITIES, HINT_NONE, dm2_decode_packetentities(b, record.payload)));
    return message_node(KW_FRAME, HINT_MVD2_FRAME, node_list_release(children));
}

// A stream of a protocol or layout this program does not know ends the
// run, naming what it is.
void refuse_unsupported(const mvd2_record& record, int major, int minor, std::uint32_t flags) {
    const char* name = record.name.c_str();
    if (major != MVD2_PROTOCOL)
        fatal_message(ERR_UNSUPPORTED_PROTOCOL, "%s: protocol %d is not supported", name, major);
    if (minor < MVD2_FIRST_MINOR || minor > MVD2_LAST_MINOR)
        fatal_message(ERR_UNSUPPORTED_PROTOCOL, "%s: protocol %d version %d is not supported", name, major, minor);
    if (flags & (MVD2_FLAG_EXTENDED_LIMITS | MVD2_FLAG_EXTENDED_LIMITS_2))
        fatal_message(ERR_UNSUPPORTED_PROTOCOL, "%s: protocol %d version %d with extended limits is not supported",
                      name, major, minor);
}

// The stream's header: protocol, minor version, stream flags (in the extra
// bits before minor 2012, a word from it on), the server's count, game
// directory and own client slot, the configstrings and the first frame.
node* serverdata(message_buffer& b, mvd2_record& record, int extra_bits) {
    const int major = read_long(b);
    const int minor = read_short(b) & 0xFFFF;
    if (b.overrun) return nullptr;
    const bool flags_word = minor >= MVD2_FLAGS_WORD_MINOR;
    if (flags_word) refuse_extra_bits(extra_bits, record);
    const std::uint32_t flags = flags_word ? static_cast<std::uint32_t>(read_short(b) & 0xFFFF)
                                           : static_cast<std::uint32_t>(extra_bits);
    refuse_unsupported(record, major, minor, flags);
    record.protocol = mvd2_protocol(major, flags);
    record.minor = minor;
    for (std::string& text : record.payload.configstrings) std::string().swap(text);

    node_list children;
    node_list_push(children, int_field(KW_SERVERVERSION, major, HINT_LONG));
    node_list_push(children, int_field(KW_VERSION, minor, HINT_SHORT));
    if (flags_word || flags != 0)
        node_list_push(children, int_field(KW_PROTOCOLFLAGS, static_cast<int>(flags), HINT_SHORT));
    node_list_push(children, int_field(KW_KEY, read_long(b), HINT_LONG));
    char text[MESSAGE_STRING_SIZE];
    node_list_push(children, string_field(KW_GAME, read_string(b, text)));
    node_list_push(children, int_field(KW_CLIENT, read_short(b), HINT_SHORT));
    for (;;) {
        const int index = read_short(b) & 0xFFFF;
        if (b.overrun || index == MVD2_CONFIGSTRING_END) break;
        if (index > MVD2_CONFIGSTRING_END) bad_file(record);
        read_string(b, text);
        if (index >= 1 && index < DM2_CONFIGSTRING_COUNT)
            record.payload.configstrings[static_cast<std::size_t>(index)] = text;
        node* index_node = int_field(KW_INDEX, index, HINT_SHORT);
        if (const char* name = dm2_configstring_name(index)) node_set_comment(index_node, node_comment_dup(name));
        node_list_push(children, message_node(KW_CONFIGSTRING, HINT_NONE, node_append(index_node, string_field(KW_STRING, text))));
    }
    node_list_push(children, frame_body(b, record));
    return message_node(KW_SERVERDATA, HINT_MVD2_SERVERDATA, node_list_release(children));
}

node* configstring(message_buffer& b, mvd2_record& record) {
    const int index = read_short(b) & 0xFFFF;
    char text[MESSAGE_STRING_SIZE];
    read_string(b, text);
    if (index >= 1 && index < DM2_CONFIGSTRING_COUNT) record.payload.configstrings[static_cast<std::size_t>(index)] = text;
    node* index_node = int_field(KW_INDEX, index, HINT_SHORT);
    if (const char* name = dm2_configstring_name(index)) node_set_comment(index_node, node_comment_dup(name));
    return message_node(KW_CONFIGSTRING, HINT_MVD2_CONFIGSTRING, node_append(index_node, string_field(KW_STRING, text)));
}

// The payload of `length` bytes at the buffer's position as DM2 messages,
// read with the payload's end as the buffer's end.
node* payload_messages(message_buffer& b, mvd2_record& record, int length, bool with_offsets) {
    const std::size_t end = b.end;
    const std::size_t payload_end = b.position + static_cast<std::size_t>(length);
    if (payload_end > end) {
        message_buffer_read_overrun(b);
        b.position = end;
        return nullptr;
    }
    b.end = payload_end;
    node* messages = dm2_decode_messages(b, record.payload, with_offsets);
    b.end = end;
    return messages;
}

node* unicast(message_buffer& b, mvd2_record& record, int op, int extra_bits, bool with_offsets) {
    const int length = read_byte(b) | (extra_bits << 8);
    const int client = read_byte(b);
    node_list children;
    node_list_push(children, int_field(KW_CLIENT, client, HINT_BYTE));
    if (op == MVD2_OP_UNICAST_R) node_list_push(children, flag_field(KW_RELIABLE));
    node* messages = payload_messages(b, record, length, with_offsets);
    return message_node(KW_UNICAST, HINT_MVD2_UNICAST, node_append(node_list_release(children), messages));
}

// `type`: 0 to all clients, 1 to those that may hear, 2 to those that may
// see the `leaf` (absent for 0).
node* multicast(message_buffer& b, mvd2_record& record, int op, int extra_bits, bool with_offsets) {
    const int kind = (op - MVD2_OP_MULTICAST_ALL) % 3;
    const bool reliable = op - MVD2_OP_MULTICAST_ALL >= 3;
    const int length = read_byte(b) | (extra_bits << 8);
    node_list children;
    node_list_push(children, int_field(KW_TYPE, kind, HINT_NONE));
    if (reliable) node_list_push(children, flag_field(KW_RELIABLE));
    if (kind != 0) node_list_push(children, int_field(KW_LEAF, read_short(b) & 0xFFFF, HINT_SHORT));
    node* messages = payload_messages(b, record, length, with_offsets);
    return message_node(KW_MULTICAST, HINT_MVD2_MULTICAST, node_append(node_list_release(children), messages));
}

// A sound the server started: its flags (with the extra bits: 1, not
// heard beyond the entity's area; 2, sent reliably), sound number, the
// optional volume, attenuation and offset, and the entity and channel.
node* sound(message_buffer& b, mvd2_record& record, int extra_bits) {
    const int mask = read_byte(b);
    const int soundnum = read_byte(b);
    const float volume = (mask & SND_VOLUME) ? read_byte255(b) : 0.0f;
    const float attenuation = (mask & SND_ATTENUATION) ? static_cast<float>(read_byte(b) / 64.0) : 0.0f;
    const float time_offset = (mask & SND_OFFSET) ? static_cast<float>(read_byte(b) * 0.001) : 0.0f;
    const int packed = read_short(b) & 0xFFFF;

    node_list children;
    const int fields_mask = (mask & (SND_VOLUME | SND_ATTENUATION | SND_OFFSET)) | SND_ENT;
    if (mask != fields_mask) node_list_push(children, int_field(KW_MASK, mask, HINT_BYTE));
    if (extra_bits != 0) node_list_push(children, int_field(KW_FLAG, extra_bits, HINT_NONE));
    node_list_push(children, node_set_comment(int_field(KW_SOUNDNUM, soundnum, HINT_BYTE),
                                              dm2_numbered_name(record.payload, DM2_CS_SOUNDS, soundnum)));
    if (mask & SND_VOLUME) node_list_push(children, float_field(KW_VOL, volume, HINT_BYTE255R));
    if (mask & SND_ATTENUATION) node_list_push(children, float_field(KW_ATTENUATION, attenuation, HINT_BYTE64));
    if (mask & SND_OFFSET) node_list_push(children, float_field(KW_TIMEOFS, time_offset, HINT_BYTE1000));
    node_list_push(children, int_field(KW_CHANNEL, packed & 7, HINT_NONE));
    node_list_push(children, int_field(KW_ENTITY, packed >> 3, HINT_NONE));
    return message_node(KW_SOUND, HINT_MVD2_SOUND, node_list_release(children));
}

node* decode_message(message_buffer& b, mvd2_record& record, bool with_offsets) {
    const int byte = read_byte(b);
    const int op = byte & 0x1F;
    const int extra_bits = byte >> 5;
    switch (op) {
    case MVD2_OP_NOP: refuse_extra_bits(extra_bits, record); return message_node(KW_NOP, HINT_MVD2_NOP, nullptr);
    case MVD2_OP_SERVERDATA: return serverdata(b, record, extra_bits);
    case MVD2_OP_CONFIGSTRING: refuse_extra_bits(extra_bits, record); return configstring(b, record);
    case MVD2_OP_FRAME: refuse_extra_bits(extra_bits, record); return frame_body(b, record);
    case MVD2_OP_UNICAST:
    case MVD2_OP_UNICAST_R: return unicast(b, record, op, extra_bits, with_offsets);
    case MVD2_OP_SOUND: return sound(b, record, extra_bits);
    case MVD2_OP_PRINT:
        refuse_extra_bits(extra_bits, record);
        return message_node(KW_PRINT, HINT_MVD2_PRINT, decode_byte_and_string(b, KW_LEVEL, KW_STRING));
    default:
        if (op >= MVD2_OP_MULTICAST_ALL && op <= MVD2_OP_MULTICAST_PVS_R)
            return multicast(b, record, op, extra_bits, with_offsets);
        bad_file(record);  // an operation no reader takes
    }
}

}  // namespace

node* mvd2_decode_block(message_buffer& buffer, mvd2_record& record, bool with_offsets) {
    buffer.position = 0;
    const int length = read_short(buffer) & 0xFFFF;
    if (length == 0) return message_node(KW_MVD2END, HINT_NONE, nullptr);
    node_list children;
    while (buffer.position < buffer.end && !buffer.overrun) {
        if (with_offsets) node_list_push(children, offset_comment_node(buffer));
        // Every stream starts with its serverdata: no layout is known before it.
        if (record.protocol.version == 0 && (buffer.data[buffer.position] & 0x1F) != MVD2_OP_SERVERDATA)
            bad_file(record);
        node_list_push(children, decode_message(buffer, record, with_offsets));
    }
    node* block = message_node(KW_MVD2BLOCK, HINT_NONE, node_list_release(children));
    if (with_offsets) node_set_comment(block, node_comment_printf("%li", record.block_number));
    return block;
}
