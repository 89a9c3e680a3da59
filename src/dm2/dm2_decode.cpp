// The DM2 message decoder: one block of a DM2 file into a `block` tree (or a
// `betweenblock` or `endblock` node for the lengths 0 and -1).
//
// Each message decoder reads its fields in binary order through the buffer's
// codecs and then builds its children in tree order. The codecs own the
// bounds: a message that runs past the block's end reads zeros and sets the
// buffer's overrun flag, which the conversion driver turns into "bad DM2
// file". A message byte with its high bit set is followed by a unicast byte
// (the client the server meant the message for), kept as a `unicast` node.
#include "common/little_endian.h"
#include "dm2/dm2_decode_fields.h"
#include "dm2/dm2_grammar.h"
#include "tree/message_decode.h"

namespace {

// --- Small messages -----------------------------------------------------------

node* no_fields(message_buffer&, dm2_record&) { return decode_no_fields(); }
node* string_value(message_buffer& b, dm2_record&) { return decode_string_value(b); }

node* muzzleflash(message_buffer& b, dm2_record&) {
    const int entity = read_short(b);
    const int value = read_byte(b);
    node_list children;
    node_list_push(children, int_field(KW_ENTITY, entity, HINT_SHORT));
    node_list_push(children, int_field(KW_VALUE, value, HINT_BYTE));
    return node_list_release(children);
}

node* temp_entity(message_buffer& b, dm2_record& record) { return dm2_decode_temp_entity(b, record); }

constexpr int INVENTORY_SIZE = 256;

node* inventory(message_buffer& b, dm2_record&) {
    node_list values;
    for (int i = 0; i < INVENTORY_SIZE; ++i) node_list_push(values, node_int_value(read_short(b), HINT_SHORT));
    return node_list_release(values);
}

// Mask bits no field answers to: kept in `unknown_mask_bits`.
constexpr int UNKNOWN_SOUND_BITS = 0xE0;

node* sound(message_buffer& b, dm2_record& record) {
    const int mask = read_byte(b);
    const int soundnum = read_byte(b);
    const float volume = (mask & SND_VOLUME) ? read_byte255(b) : 0.0f;
    const float attenuation = (mask & SND_ATTENUATION) ? static_cast<float>(read_byte(b) / 64.0) : 0.0f;
    const float time_offset = (mask & SND_OFFSET) ? static_cast<float>(read_byte(b) * 0.001) : 0.0f;
    const int packed = (mask & SND_ENT) ? read_short(b) : 0;
    float origin[3] = {};
    if (mask & SND_POS) read_coord_vector(b, origin);

    node_list children;
    if (mask & UNKNOWN_SOUND_BITS)
        node_list_push(children, message_node(KW_UNKNOWN_MASK_BITS, HINT_NONE,
                                              node_bits_to_list(static_cast<std::uint32_t>(mask & UNKNOWN_SOUND_BITS))));
    node_list_push(children, node_set_comment(int_field(KW_SOUNDNUM, soundnum, HINT_BYTE),
                                              dm2_numbered_name(record, DM2_CS_SOUNDS, soundnum)));
    if (mask & SND_VOLUME) node_list_push(children, float_field(KW_VOL, volume, HINT_BYTE255R));
    if (mask & SND_ATTENUATION) node_list_push(children, float_field(KW_ATTENUATION, attenuation, HINT_BYTE64));
    if (mask & SND_OFFSET) node_list_push(children, float_field(KW_TIMEOFS, time_offset, HINT_BYTE1000));
    if (mask & SND_ENT) {
        node_list_push(children, int_field(KW_CHANNEL, packed & 7, HINT_NONE));
        node_list_push(children, int_field(KW_ENTITY, packed >> 3, HINT_NONE));
    }
    if (mask & SND_POS) node_list_push(children, vector_field(KW_ORIGIN, origin, HINT_COORD));
    return node_list_release(children);
}

node* print(message_buffer& b, dm2_record&) { return decode_byte_and_string(b, KW_LEVEL, KW_STRING); }

// A new server: its protocol chooses between message layouts from here on,
// its demo flag says which frame layout the recorder wrote, and the
// configstrings of the last server are gone.
node* serverdata(message_buffer& b, dm2_record& record) {
    const int version = read_long(b);
    const int key = read_long(b);
    const int demo_flag = read_byte(b);
    char game[MESSAGE_STRING_SIZE];
    read_string(b, game);
    const int client = read_short(b);
    char map[MESSAGE_STRING_SIZE];
    read_string(b, map);

    record.protocol = dm2_protocol(version, 0);
    record.frame_layouts = demo_flag != 0 ? demo_flag : DM2_FRAME_CLIENT;
    for (std::string& text : record.configstrings) std::string().swap(text);

    node_list children;
    node_list_push(children, int_field(KW_SERVERVERSION, version, HINT_LONG));
    node_list_push(children, int_field(KW_KEY, key, HINT_LONG));
    node_list_push(children, int_field(KW_ISDEMO, demo_flag, HINT_BYTE));
    node_list_push(children, string_field(KW_GAME, game));
    node_list_push(children, int_field(KW_CLIENT, client, HINT_SHORT));
    node_list_push(children, string_field(KW_MAPNAME, map));
    return node_list_release(children);
}

node* configstring(message_buffer& b, dm2_record& record) {
    const int index = read_short(b);
    char text[MESSAGE_STRING_SIZE];
    read_string(b, text);
    if (index >= 1 && index < DM2_CONFIGSTRING_COUNT) record.configstrings[static_cast<std::size_t>(index)] = text;

    node* index_node = int_field(KW_INDEX, index, HINT_SHORT);
    if (const char* name = dm2_configstring_name(index)) node_set_comment(index_node, node_comment_dup(name));
    return node_append(index_node, string_field(KW_STRING, text));
}

node* spawnbaseline(message_buffer& b, dm2_record& record) { return dm2_decode_spawnbaseline(b, record); }

// The data bytes follow only in a protocol that has them.
node* download(message_buffer& b, dm2_record& record) {
    const int size = read_short(b);
    const int percent = read_byte(b);
    node* data = nullptr;
    if (record.protocol.has(DM2_CAP_DOWNLOAD_DATA) && size > 0)
        data = byte_values(b, static_cast<std::size_t>(size), HINT_NONE);
    node_list children;
    node_list_push(children, int_field(KW_SIZE, size, HINT_SHORT));
    node_list_push(children, int_field(KW_PERCENT, percent, HINT_BYTE));
    if (data != nullptr) node_list_push(children, message_node(KW_DATA, HINT_NONE, data));
    return node_list_release(children);
}

node* playerinfo(message_buffer& b, dm2_record& record) { return dm2_decode_playerinfo(b, record); }
node* packetentities(message_buffer& b, dm2_record& record) { return dm2_decode_packetentities(b, record); }

// Not decoded: the rest of the block, kept as bytes.
node* deltapacketentities(message_buffer& b, dm2_record&) {
    node* data = rest_of_block(b, HINT_MESSAGE);
    return data != nullptr ? message_node(KW_DATA, HINT_MESSAGE, data) : nullptr;
}

// --- The message table ----------------------------------------------------------

// A row's `needs`: the layout of a byte-free message or of strings that no
// later protocol changed is read whatever the protocol; the others only for
// the protocols this decoder knows.
using dm2_kind = message_kind<dm2_record>;
constexpr std::uint32_t KNOWN = DM2_CAP_KNOWN_LAYOUTS;

constexpr int FRAME_ID = 20;
constexpr int TEMP_ENTITY_ID = 3;

// Indexed by message id; `frame` (20) is decoded apart, its hint depends on
// its layout.
constexpr dm2_kind message_kinds[] = {
    {KW_BAD, HINT_MESSAGE, no_fields, SOMETHING_IS_WRONG},
    {KW_MUZZLEFLASH, HINT_MESSAGE, muzzleflash, nullptr, KNOWN},
    {KW_MUZZLFLASH2, HINT_MESSAGE, muzzleflash, nullptr, KNOWN},
    {KW_TEMP_ENTITY, HINT_MESSAGE, temp_entity, nullptr, KNOWN},
    {KW_LAYOUT, HINT_MESSAGE, string_value, nullptr},
    {KW_INVENTORY, HINT_MESSAGE, inventory, nullptr, KNOWN},
    {KW_NOP, HINT_MESSAGE, no_fields, nullptr},
    {KW_DISCONNECT, HINT_MESSAGE, no_fields, nullptr},
    {KW_RECONNECT, HINT_MESSAGE, no_fields, nullptr},
    {KW_SOUND, HINT_DM2_SOUND, sound, nullptr, KNOWN},
    {KW_PRINT, HINT_MESSAGE, print, nullptr},
    {KW_STUFFTEXT, HINT_MESSAGE, string_value, nullptr},
    {KW_SERVERDATA, HINT_MESSAGE, serverdata, nullptr},
    {KW_CONFIGSTRING, HINT_MESSAGE, configstring, nullptr},
    {KW_SPAWNBASELINE, HINT_DM2_ENTITY, spawnbaseline, nullptr, KNOWN},
    {KW_CENTERPRINT, HINT_MESSAGE, string_value, nullptr},
    {KW_DOWNLOAD, HINT_MESSAGE, download, nullptr, KNOWN},
    {KW_PLAYERINFO, HINT_DM2_PLAYERINFO, playerinfo, nullptr, KNOWN},
    {KW_PACKETENTITIES, HINT_DM2_PACKETENTITIES, packetentities, nullptr, KNOWN},
    {KW_DELTAPACKETENTITIES, HINT_MESSAGE, deltapacketentities, nullptr, KNOWN},
};
constexpr int MESSAGE_KIND_COUNT = static_cast<int>(std::size(message_kinds));
static_assert(MESSAGE_KIND_COUNT == FRAME_ID);
// Row i decodes the message the vocabulary gives id i (which the writers
// write), and the parser gives that message the hint the decoder gives it
// (which selects its writer): the three tables cannot drift apart. `frame`
// is checked apart: its hint follows its layout.
static_assert(rows_are_message_ids(message_kinds, dm2_vocabulary));
static_assert(parser_gives_decoder_hints(message_kinds, grammar::dm2_messages));
static_assert(message_id_in(dm2_vocabulary, KW_FRAME) == FRAME_ID);

// Protocol 25's serverdata: id 7 as the first message of the recording,
// then the protocol number (below 26). The number is read without moving.
int early_protocol(const message_buffer& buffer, const dm2_record& record, int id) {
    if (id != DM2_EARLY_SERVERDATA_ID || record.protocol.version != 0) return 0;
    if (buffer.position + 4 > buffer.end) return 0;
    const std::int32_t version = load_le32_signed(buffer.data + buffer.position);
    return version > 0 && version < DM2_FIRST_KNOWN_PROTOCOL ? version : 0;
}

}  // namespace

char* dm2_numbered_name(const dm2_record& record, int base, int n) {
    if (n < 1 || n > 255) return nullptr;
    const std::string& text = record.configstrings[static_cast<std::size_t>(base + n)];
    return text.empty() ? nullptr : node_comment_dup(text.c_str());
}

bool dm2_id_is_unknown(const protocol_state& protocol, int id) {
    if (id < 0 || id > FRAME_ID) return true;
    if (id == FRAME_ID) return !protocol.has(DM2_CAP_KNOWN_LAYOUTS);
    const dm2_kind& kind = message_kinds[id];
    return kind.keyword == 0 || (protocol.capabilities & kind.needs) != kind.needs;
}

bool dm2_message_decodable(message_buffer& buffer, const dm2_record& record, int id) {
    if (dm2_id_is_unknown(record.protocol, id)) return true;
    if (id == TEMP_ENTITY_ID)
        return buffer.position >= buffer.end || dm2_temp_entity_type_known(buffer.data[buffer.position]);
    if (id == FRAME_ID) return (record.frame_layouts & DM2_FRAME_ALL) != 0 && dm2_frame_decidable(buffer, record);
    return true;
}

// A recording of a later protocol than this decoder knows keeps the
// messages whose layouts changed as `unknown` messages with the rest of the
// block: their bytes are kept, and nothing is misread after them.
node* dm2_decode_message(message_buffer& buffer, dm2_record& record, int id) {
    // An early protocol's recording: its layouts are not known, so the rest
    // of the block is kept as bytes (and every later message whose layout
    // may differ).
    if (const int early = early_protocol(buffer, record, id)) {
        record.protocol = dm2_protocol(early, 0);
        return decode_unknown_kept(buffer, id, HINT_MESSAGE);
    }
    if (id != FRAME_ID) return decode_message_of_table(buffer, record, id, message_kinds, HINT_MESSAGE);
    if (!record.protocol.has(DM2_CAP_KNOWN_LAYOUTS)) return decode_unknown_kept(buffer, id, HINT_MESSAGE);
    return dm2_decode_frame(buffer, record);
}

void dm2_refuse_unsupported(const protocol_state& protocol, const char* name) {
    if (protocol.version != 0 && !dm2_protocol_supported(protocol.version))
        fatal_message(ERR_UNSUPPORTED_PROTOCOL, "%s: protocol %d is not supported", name, protocol.version);
}

node* dm2_decode_messages(message_buffer& buffer, dm2_record& record, bool with_offsets) {
    node_list children;
    while (buffer.position < buffer.end) {
        if (with_offsets) node_list_push(children, offset_comment_node(buffer));
        int id = read_byte(buffer);
        if (id >= 128) {
            node_list_push(children, message_node(KW_UNICAST, HINT_UNICAST,
                                                  node_int_value(read_byte(buffer), HINT_BYTE)));
            id -= 128;
        }
        node_list_push(children, dm2_decode_message(buffer, record, id));
    }
    return node_list_release(children);
}

node* dm2_decode_block(message_buffer& buffer, dm2_record& record, bool with_offsets) {
    buffer.position = 0;
    const std::int32_t length = read_long(buffer);
    if (length == 0) return message_node(KW_BETWEENBLOCK, HINT_NONE, nullptr);
    if (length == DM2_END_MARKER) return message_node(KW_ENDBLOCK, HINT_NONE, nullptr);

    node* block = message_node(KW_BLOCK, HINT_NONE, dm2_decode_messages(buffer, record, with_offsets));
    if (with_offsets) node_set_comment(block, node_comment_printf("%li", record.block_number));
    return block;
}
