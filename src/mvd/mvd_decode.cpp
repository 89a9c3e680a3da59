// The MVD block decoder: one block of an MVD file into an `mblock` tree,
// and the decoders of the messages whose MVD layout differs from QWD's.
// Every other message is decoded by the QWD decoder (qwd_decode_message),
// which reads the shared name lists and protocol of the record.
#include <iterator>

#include "common/little_endian.h"
#include "mvd/mvd.h"
#include "mvd/mvd_grammar.h"
#include "mvd/mvd_vocabulary.h"
#include "qwd/qwd_decode_fields.h"

namespace {

using mvd_kind = message_kind<mvd_record>;

constexpr int MVD_SERVERDATA_ID = 11;

// The tag pairs and the protocol number (as QWD's), the server count, the
// game directory, the server's game time at the start of the recording,
// the map's title and, from protocol 25 on, the ten movement variables.
// Words with a bit of unknown layouts keep the bytes after the game
// directory, as QWD's serverdata does.
node* serverdata(message_buffer& b, mvd_record& record) {
    node_list children;
    if (!decode_qwd_serverdata_start(b, children, record.protocol, mvd_protocol_words))
        return node_list_release(children);
    node_list_push(children, message_node(KW_TIME, HINT_MESSAGE, node_float_value(read_float(b), HINT_FLOAT)));
    return decode_qwd_serverdata_end(b, children, record.protocol);
}

// The player slot, the flag word, the frame, then the fields the flags
// announce: the origin axes, the angles (16 bits each), model, skin,
// effects and weapon frame. The flags with no field (dead, gibbed and the
// unused bits) are kept as the numbers of their bits in `flag`.
node* playerinfo(message_buffer& b, mvd_record& record) {
    const int player = read_byte(b);
    const int flags = read_short(b) & 0xFFFF;
    const int frame = read_byte(b);
    float origin[3] = {};
    {
        // Floats with the MVD1 float origins too, as the client that reads
        // them (the other reads coords) and as QWD's playerinfo.
        coord_form_scope origins(b, record.protocol.has(QWD_CAP_FLOAT_ORIGINS) ? std::uint8_t{COORD_FLOAT}
                                                                               : b.coord_form);
        for (int i = 0; i < 3; ++i)
            if (flags & (MVD_DF_ORIGIN << i)) origin[i] = read_coord(b);
    }
    float angles[3] = {};
    for (int i = 0; i < 3; ++i)
        if (flags & (MVD_DF_ANGLES << i)) angles[i] = read_angle16(b);
    int bytes[4] = {};
    for (int i = 0; i < 4; ++i)
        if (flags & mvd_playerinfo_byte_bits[i]) bytes[i] = read_byte(b);

    node_list children;
    node_list_push(children, int_field(KW_PLAYER, player, HINT_BYTE));
    if (node* states = bit_number_values(static_cast<std::uint32_t>(flags & MVD_DF_STATE_BITS), 8, 15, 0, HINT_BYTE))
        node_list_push(children, message_node(KW_FLAG, 0, states));
    node_list_push(children, int_field(KW_FRAME, frame, HINT_BYTE));
    constexpr int origin_keywords[] = {KW_ORIGIN_X, KW_ORIGIN_Y, KW_ORIGIN_Z};
    for (int i = 0; i < 3; ++i)
        if (flags & (MVD_DF_ORIGIN << i)) node_list_push(children, float_field(origin_keywords[i], origin[i], HINT_COORD));
    constexpr int angle_keywords[] = {KW_ANGLES_1, KW_ANGLES_2, KW_ANGLES_3};
    for (int i = 0; i < 3; ++i)
        if (flags & (MVD_DF_ANGLES << i)) node_list_push(children, float_field(angle_keywords[i], angles[i], HINT_ANGLE16));
    for (int i = 0; i < 4; ++i)
        if (flags & mvd_playerinfo_byte_bits[i])
            node_list_push(children, int_field(mvd_playerinfo_byte_keywords[i], bytes[i], HINT_BYTE));
    return node_list_release(children);
}

// The player whose view turns, then the angles.
node* setangle(message_buffer& b, mvd_record&) { return decode_qwd_byte_and_angles(b, KW_PLAYER); }

// The count, then per projectile its id and QWD's packed nail; the id is
// kept last in the tree, as the text gives it.
node* nails2(message_buffer& b, mvd_record&) {
    const int count = read_byte(b);
    node_list nails;
    for (int n = 0; n < count && !b.overrun; ++n) {
        const int id = read_byte(b);
        node* fields = decode_qwd_nail_fields(b);
        node_append(fields, int_field(KW_ID, id, HINT_BYTE));
        node_list_push(nails, message_node(KW_NAIL, HINT_NONE, fields));
    }
    return node_list_release(nails);
}

constexpr mvd_kind shared = {0, 0, nullptr};

// Indexed by message id; the rows without a keyword are QWD's.
constexpr mvd_kind message_kinds[] = {
    shared,                                                                                 // 0
    shared,                                                                                 // 1
    {KW_DISCONNECT, HINT_MESSAGE, [](message_buffer& b, mvd_record&) { return decode_string_value(b); }},
    shared, shared, shared, shared, shared, shared, shared,                                // 3-9
    {KW_SETANGLE, HINT_MESSAGE, setangle},                                                  // 10
    {KW_SERVERDATA, HINT_MVD_SERVERDATA, serverdata},                                       // 11
    shared, shared, shared, shared, shared, shared, shared, shared, shared, shared,        // 12-21
    shared, shared, shared, shared, shared, shared, shared, shared, shared, shared,        // 22-31
    shared, shared, shared, shared, shared, shared, shared, shared, shared, shared,        // 32-41
    {KW_PLAYERINFO, HINT_MVD_PLAYERINFO, playerinfo},                                       // 42
    shared, shared, shared, shared, shared, shared, shared, shared, shared, shared, shared, // 43-53
    {KW_NAILS2, HINT_MVD_NAILS2, nails2},                                                   // 54
};
static_assert(std::size(message_kinds) == 55);
// Row i decodes the message the vocabulary gives id i, and the parser
// gives MVD's own messages the hints the decoder gives them.
static_assert(rows_are_message_ids(message_kinds, mvd_vocabulary));
static_assert(parser_gives_decoder_hints(message_kinds, grammar::mvd_messages));

// --- Hidden messages ----------------------------------------------------------------

constexpr std::size_t HIDDEN_HEADER_SIZE = 6;  // length and type

// True when the bytes from the position to the end are hidden messages
// back to back: a length (of the data after the type), a type, the data.
bool hidden_messages_frame(const message_buffer& b) {
    std::size_t position = b.position;
    while (position < b.end) {
        if (b.end - position < HIDDEN_HEADER_SIZE) return false;
        const std::uint32_t length = load_le32(b.data + position);
        if (length > b.end - position - HIDDEN_HEADER_SIZE) return false;
        position += HIDDEN_HEADER_SIZE + length;
    }
    return true;
}

node* hidden_message(message_buffer& b) {
    const std::uint32_t length = read_u32(b);
    const int type = read_short(b) & 0xFFFF;
    node_list children;
    node_list_push(children, int_field(KW_TYPE, type, HINT_SHORT));
    if (node* data = byte_values(b, length, HINT_MESSAGE)) node_list_push(children, message_node(KW_DATA, 0, data));
    node* message = message_node(KW_HIDDEN, HINT_MVD_HIDDEN, node_list_release(children));
    if (const char* name = mvd_hidden_type_name(type)) node_set_comment(message, node_comment_dup(name));
    return message;
}

// The payload of a block sent to no player: hidden messages when the
// protocol has them and they frame the payload, else its bytes as they are.
void hidden_payload(node_list& children, message_buffer& b, const mvd_record& record, bool with_offsets) {
    if (record.protocol.has(MVD_CAP_HIDDEN_MESSAGES) && hidden_messages_frame(b)) {
        while (b.position < b.end) {
            if (with_offsets) node_list_push(children, offset_comment_node(b));
            node_list_push(children, hidden_message(b));
        }
        return;
    }
    if (node* data = rest_of_block(b, HINT_MESSAGE)) node_list_push(children, message_node(KW_DATA, 0, data));
}

const char* const block_type_names[] = {"cmd", "read", "set", "multiple", "single", "stats", "all", "?"};

}  // namespace

const char* mvd_hidden_type_name(int type) {
    static const char* const names[] = {
        "antilag_position", "usercmd", "usercmd_weapons", "demoinfo", "commentary_track", "commentary_data",
        "commentary_text_segment", "dmgdone", "usercmd_weapons_ss", "usercmd_weapon_instruction",
        "paused_duration", "demo_start_timestamp_ms",
    };
    if (type >= 0 && type < static_cast<int>(std::size(names))) return names[type];
    return type == 0xFFFF ? "extended" : nullptr;
}

bool mvd_id_is_own(int id) {
    return id >= 0 && static_cast<std::size_t>(id) < std::size(message_kinds) && message_kinds[id].keyword != 0;
}

node* mvd_decode_message(message_buffer& buffer, mvd_record& record) {
    const int id = buffer.position < buffer.end ? buffer.data[buffer.position] : -1;
    if (mvd_id_is_own(id)) {
        // A serverdata earlier in the block may have changed the sizes.
        buffer.coord_form = record.protocol.forms.coord_form;
        buffer.angle_form = record.protocol.forms.angle_form;
        read_byte(buffer);
        // Words with a bit of unknown layouts: nothing after serverdata is read.
        if (id != MVD_SERVERDATA_ID && !record.protocol.has(QWD_CAP_KNOWN_LAYOUTS))
            return decode_unknown_kept(buffer, id);
        return decode_message_of_table(buffer, record, id, message_kinds);
    }
    return qwd_decode_message(buffer, record);
}

node* mvd_decode_block(message_buffer& buffer, mvd_record& record, bool with_offsets) {
    buffer.position = 0;
    const int time = read_byte(buffer);
    const int command = read_byte(buffer);
    const int type = command & 7;
    const int player = command >> 3;
    // The reader refuses these; a buffer filled otherwise is no MVD block.
    if (type == MVD_CMD_BLOCK || type == 7) fatal_error(ERR_BAD_MVD, "%s", record.name.c_str());
    node_list children;
    node_list_push(children, message_node(KW_TIME, HINT_MESSAGE, node_int_value(time, HINT_BYTE)));
    node_list_push(children,
                   node_set_comment(int_field(KW_TYPE, type, HINT_BYTE), node_comment_dup(block_type_names[type])));
    if (player != 0 || type == MVD_SINGLE_BLOCK || type == MVD_STATS_BLOCK)
        node_list_push(children, int_field(KW_PLAYER, player, HINT_BYTE));
    std::uint32_t mask = 0;
    if (type == MVD_MULTIPLE_BLOCK) {
        mask = read_u32(buffer);
        node_list_push(children, int_field(KW_MASK, static_cast<std::int32_t>(mask), HINT_LONG));
    }
    if (type == MVD_SET_BLOCK) {
        node_list_push(children, int_field(KW_SEQ1, read_long(buffer), HINT_LONG));
        node_list_push(children, int_field(KW_SEQ2, read_long(buffer), HINT_LONG));
    } else {
        read_long(buffer);  // the payload length; the buffer's end already says it
        if (type != MVD_READ_BLOCK) {
            record.last_type = type;
            record.last_mask = mask;
        }
        if (mvd_is_hidden_target(record.last_type, record.last_mask))
            hidden_payload(children, buffer, record, with_offsets);
        else
            decode_messages_to_end(children, buffer, record, with_offsets, mvd_decode_message);
    }
    node* block = message_node(KW_MBLOCK, HINT_NONE, node_list_release(children));
    if (with_offsets) node_set_comment(block, node_comment_printf("%li", record.block_number));
    return block;
}
