// The MVD2 block writer: `mvd2block` trees back to blocks, `mvd2end` to
// the length 0, and the magic before the first of them.
//
// The trees come from the decoder (mvd2_decode_block) or from text_parse
// and have the decoder's child order. The bits of a player state and the
// flags of a sound follow from their fields (a sound's recorded flags are
// kept in `mask` where they differ); the payload of a unicast or multicast
// is written by the DM2 writer, and its length goes into the length byte
// and the operation's extra bits.
#include "mvd2/mvd2_write.h"

#include "dm2/dm2_write.h"
#include "dm2/dm2_write_fields.h"
#include "mvd2/mvd2.h"
#include "mvd2/mvd2_hints.h"
#include "tree/binary_output.h"

using namespace dm2_fields;

namespace {

// Set in the conversion's `written` capabilities once the magic is out.
constexpr std::uint32_t MAGIC_WRITTEN = 1u << 31;

// The op goes in the low 5 bits and the extra bits in the top 3: op 1 with extra 2 gives 1 | 64 =
// 65.
void write_op(message_buffer& buffer, int op, int extra_bits) { write_byte(buffer, op | (extra_bits << 5)); }

void write_field(node* field, message_buffer& buffer) { write_arguments(node_children(field), buffer); }

// The children of a statement from `cursor` on, by their order: a field
// that is missing where the writer needs it ends the run.
node* need(node*& cursor, int keyword, node* message) {
    node* field = take(cursor, keyword);
    if (field == nullptr)
        refuse_unreadable(message, ERR_DM2_INTERNAL, "%s needs %s", vocabulary_keyword(message->type),
                          vocabulary_keyword(keyword));
    return field;
}

// A field's presence sets its bit in the player's bit word.
struct player_field {
    int keyword;
    int bit;
};
// In the order of their bytes.
constexpr player_field player_fields[] = {
    {KW_PM_TYPE, 1 << 0},    {KW_ORIGIN, 1 << 1},     {KW_ORIGIN_Z, 1 << 2},   {KW_VIEWOFFSET, 1 << 3},
    {KW_VIEWANGLES, 1 << 4}, {KW_ANGLES_3, 1 << 5},   {KW_KICK_ANGLES, 1 << 6}, {KW_GUNINDEX, 1 << 9},
    {KW_GUNFRAME, 1 << 10},  {KW_GUNOFFSET, 1 << 11}, {KW_GUNANGLES, 1 << 12}, {KW_BLEND, 1 << 7},
    {KW_FOV, 1 << 8},        {KW_RDFLAGS, 1 << 13},   {KW_STATS, 1 << 14},
};
constexpr int PPS_REMOVE = 1 << 15;

// The client comes first. The bit word is built from every child after it before any of them is
// taken, then the fields are written in table order. A child still left after that is out of place
// and is refused.
void write_player(node* player, message_buffer& buffer) {
    node* cursor = node_children(player);
    write_field(need(cursor, KW_CLIENT, player), buffer);
    int bits = 0;
    for (node* child = cursor; child != nullptr; child = child->next) {
        if (child->type == KW_REMOVE) bits |= PPS_REMOVE;
        for (const player_field& field : player_fields)
            if (child->type == field.keyword) bits |= field.bit;
    }
    write_short(buffer, bits);
    // `remove` has no bytes of its own, only bit 15.
    take(cursor, KW_REMOVE);
    for (const player_field& field : player_fields) {
        node* found = take(cursor, field.keyword);
        if (found == nullptr) continue;
        if (field.keyword == KW_STATS)
            write_dm2_stats(found, buffer);
        else
            write_field(found, buffer);
    }
    if (cursor != nullptr)
        refuse_unreadable(cursor, ERR_DM2_INTERNAL, "%s is out of its place in a player", vocabulary_keyword(cursor->type));
}

constexpr int NO_MORE_PLAYERS = 255;

void write_frame_body(node* frame, message_buffer& buffer) {
    node* cursor = node_children(frame);
    node* areas = need(cursor, KW_AREAS, frame);
    // The area count is written as one byte, so a count above 255 wraps.
    write_byte(buffer, node_count(node_children(areas)) & 0xFF);
    for (node* value = node_children(areas); value != nullptr; value = value->next) write_byte(buffer, int_of(value) & 0xFF);
    while (node* player = take(cursor, KW_PLAYER)) write_player(player, buffer);
    // 255 ends the player list in place of a client byte.
    write_byte(buffer, NO_MORE_PLAYERS);
    write_dm2_entity_list(need(cursor, KW_PACKETENTITIES, frame), buffer);
}

// The payload's messages after their length byte (and what follows it);
// the length's high bits go into the operation byte at `op_at`.
void write_payload(node* messages, message_buffer& buffer, std::size_t op_at, std::size_t length_at, node* message) {
    const std::size_t start = buffer.position;
    // Each payload starts from a fresh DM2 state, so it does not depend on earlier payloads.
    protocol_state payload = dm2_protocol(DM2_LAST_KNOWN_PROTOCOL, 0);
    dm2_encode_messages(messages, buffer, payload, MVD2_MAX_PAYLOAD);
    const std::size_t length = buffer.position - start;
    if (length > MVD2_MAX_PAYLOAD)
        refuse_unreadable(message, ERR_DM2_INTERNAL, "a payload of %zu bytes passes 2047", length);
    // The low 8 bits of the length go into the length byte and bits 8 to 10 go into the op byte's
    // extra bits. For example, 700 bytes (0x2BC) give a length byte of 0xBC and extra bits of 2.
    buffer.data[length_at] = static_cast<std::uint8_t>(length & 0xFF);
    buffer.data[op_at] = static_cast<std::uint8_t>(buffer.data[op_at] | ((length >> 8) << 5));
}

// The op byte and the length byte are written as placeholders first, so write_payload can patch
// both once the payload length is known.
void write_unicast(node* message, message_buffer& buffer) {
    node* cursor = node_children(message);
    node* client = need(cursor, KW_CLIENT, message);
    const bool reliable = take(cursor, KW_RELIABLE) != nullptr;
    const std::size_t op_at = buffer.position;
    write_op(buffer, reliable ? MVD2_OP_UNICAST_R : MVD2_OP_UNICAST, 0);
    const std::size_t length_at = buffer.position;
    write_byte(buffer, 0);
    write_field(client, buffer);
    write_payload(cursor, buffer, op_at, length_at, message);
}

void write_multicast(node* message, message_buffer& buffer) {
    node* cursor = node_children(message);
    const int kind = int_field(need(cursor, KW_TYPE, message));
    if (kind < 0 || kind > 2) refuse_unreadable(message, ERR_DM2_INTERNAL, "multicast type %d is not 0 to 2", kind);
    const bool reliable = take(cursor, KW_RELIABLE) != nullptr;
    const std::size_t op_at = buffer.position;
    // Ops follow MVD2_OP_MULTICAST_ALL in order: type 0 to 2, then the reliable ones 3 further on.
    // Type 1 reliable gives MVD2_OP_MULTICAST_ALL + 4.
    write_op(buffer, MVD2_OP_MULTICAST_ALL + kind + (reliable ? 3 : 0), 0);
    const std::size_t length_at = buffer.position;
    write_byte(buffer, 0);
    if (kind != 0) write_field(need(cursor, KW_LEAF, message), buffer);
    write_payload(cursor, buffer, op_at, length_at, message);
}


// The mask starts with SND_ENT and gains a bit for each optional field present. A recorded mask
// replaces it whole, but only if its volume, attenuation and offset bits agree with the fields.
// The flag's low 3 bits go in the op's extra bits.
void write_sound(node* message, message_buffer& buffer) {
    node* cursor = node_children(message);
    node* mask_field = take(cursor, KW_MASK);
    node* flag = take(cursor, KW_FLAG);
    int mask = SND_ENT;
    for (node* child = cursor; child != nullptr; child = child->next) {
        if (child->type == KW_VOL) mask |= SND_VOLUME;
        if (child->type == KW_ATTENUATION) mask |= SND_ATTENUATION;
        if (child->type == KW_TIMEOFS) mask |= SND_OFFSET;
    }
    if (mask_field != nullptr) {
        const int recorded = int_field(mask_field);
        if ((recorded & (SND_VOLUME | SND_ATTENUATION | SND_OFFSET)) != (mask & ~SND_ENT))
            refuse_unreadable(mask_field, ERR_DM2_INTERNAL, "sound mask %d does not match its fields", recorded);
        mask = recorded;
    }
    write_op(buffer, MVD2_OP_SOUND, flag != nullptr ? int_field(flag) & 7 : 0);
    write_byte(buffer, mask);
    write_field(need(cursor, KW_SOUNDNUM, message), buffer);
    for (int keyword : {KW_VOL, KW_ATTENUATION, KW_TIMEOFS})
        if (node* field = take(cursor, keyword)) write_field(field, buffer);
    const int channel = int_field(need(cursor, KW_CHANNEL, message)) & 7;
    const int entity = int_field(need(cursor, KW_ENTITY, message)) & 8191;
    // The entity takes 13 bits above a 3-bit channel: entity 5 on channel 2 gives 42.
    write_short(buffer, (entity << 3) | channel);
}

// Before MVD2_FLAGS_WORD_MINOR the flags travel in the op's 3 extra bits, and values above 7 are
// refused; from that minor on they follow the minor as a word.
void write_serverdata(node* message, message_buffer& buffer, protocol_state& written) {
    node* cursor = node_children(message);
    const int major = int_field(need(cursor, KW_SERVERVERSION, message));
    const int minor = int_field(need(cursor, KW_VERSION, message)) & 0xFFFF;
    node* flags_field = take(cursor, KW_PROTOCOLFLAGS);
    const int flags = flags_field != nullptr ? int_field(flags_field) & 0xFFFF : 0;
    const bool flags_word = minor >= MVD2_FLAGS_WORD_MINOR;
    if (!flags_word && flags > 7)
        refuse_unreadable(flags_field, ERR_DM2_INTERNAL, "protocolflags %d does not fit 3 bits before version 2012",
                          flags);
    written = mvd2_protocol(major, static_cast<std::uint32_t>(flags));
    // `written` is replaced here, so the magic bit is set again; mvd2_write_block has already put
    // the magic out before any block is encoded.
    written.capabilities |= MAGIC_WRITTEN;
    write_op(buffer, MVD2_OP_SERVERDATA, flags_word ? 0 : flags);
    write_long(buffer, major);
    write_short(buffer, minor);
    if (flags_word) write_short(buffer, flags);
    write_field(need(cursor, KW_KEY, message), buffer);
    write_field(need(cursor, KW_GAME, message), buffer);
    write_field(need(cursor, KW_CLIENT, message), buffer);
    while (node* configstring = take(cursor, KW_CONFIGSTRING)) write_arguments_of_pair(configstring, buffer);
    // The configstring list ends with MVD2_CONFIGSTRING_END; the frame body follows with no op
    // byte.
    write_short(buffer, MVD2_CONFIGSTRING_END);
    write_frame_body(need(cursor, KW_FRAME, message), buffer);
}

// Dispatches on the hint that the decoder or the parser set. A configstring or a print is its op
// followed by the values of its children.
void write_message(node* message, message_buffer& buffer, protocol_state& written) {
    switch (message->hint) {
    case HINT_MVD2_NOP: write_op(buffer, MVD2_OP_NOP, 0); return;
    case HINT_MVD2_SERVERDATA: write_serverdata(message, buffer, written); return;
    case HINT_MVD2_CONFIGSTRING:
        write_op(buffer, MVD2_OP_CONFIGSTRING, 0);
        write_arguments_of_pair(message, buffer);
        return;
    case HINT_MVD2_FRAME:
        write_op(buffer, MVD2_OP_FRAME, 0);
        write_frame_body(message, buffer);
        return;
    case HINT_MVD2_UNICAST: write_unicast(message, buffer); return;
    case HINT_MVD2_MULTICAST: write_multicast(message, buffer); return;
    case HINT_MVD2_SOUND: write_sound(message, buffer); return;
    case HINT_MVD2_PRINT:
        write_op(buffer, MVD2_OP_PRINT, 0);
        write_arguments_of_pair(message, buffer);
        return;
    default: refuse_unreadable(message, ERR_DM2_INTERNAL, "%s is no MVD2 message", vocabulary_keyword(message->type));
    }
}

void write_bytes(const void* bytes, std::size_t count) { binary_output_write(static_cast<const std::uint8_t*>(bytes), count); }

}  // namespace

void write_arguments_of_pair(node* message, message_buffer& buffer) {
    for (node* field = node_children(message); field != nullptr; field = field->next) write_field(field, buffer);
}

// Two placeholder bytes go first. After each message the buffer is checked for overrun and for the
// block limit. At the end the message length is patched into the front: 100 bytes of messages give
// a size of 102 and a length word of 100.
void mvd2_encode_block(node* block, message_buffer& buffer, protocol_state& written) {
    message_buffer_start_writing(buffer);
    write_short(buffer, 0);
    for (node* child = node_children(block); child != nullptr; child = child->next) {
        // A node with the HINT_DIR_PART hint adds no bytes to the block.
        if (child->hint == HINT_DIR_PART) continue;  // an offset comment
        write_message(child, buffer, written);
        if (buffer.overrun || buffer.position - MVD2_BLOCK_HEADER_SIZE > MVD2_MAX_BLOCK_LENGTH)
            refuse_unreadable(child, ERR_DM2_INTERNAL, "block longer than 32768 bytes");
    }
    buffer.size = buffer.position;
    buffer.position = 0;
    write_short(buffer, static_cast<int>(buffer.size - MVD2_BLOCK_HEADER_SIZE));
    // Position is put back at the end so the caller sees the whole block as written.
    buffer.position = buffer.size;
}

// A null tree or an empty node writes nothing. Any other type than mvd2block or mvd2end is fatal.
void mvd2_write_block(node* tree, conversion& run) {
    if (tree == nullptr || tree->type == NODE_EMPTY) return;
    if (tree->type != KW_MVD2BLOCK && tree->type != KW_MVD2END)
        fatal_error(ERR_DM2_INTERNAL, "bad block type %d", tree->type);
    // A block with no messages would encode a length of 0, which reads back as the end, so it is
    // skipped before even the magic is written.
    if (tree->type == KW_MVD2BLOCK && node_children(tree) == nullptr) return;
    // The magic goes out once per run, marked by bit 31 of the written capabilities.
    if (!run.written.has(MAGIC_WRITTEN)) {
        write_bytes("MVD2", MVD2_MAGIC_SIZE);
        run.written.capabilities |= MAGIC_WRITTEN;
    }
    if (tree->type == KW_MVD2END) {
        const std::uint8_t end[MVD2_BLOCK_HEADER_SIZE] = {0, 0};
        write_bytes(end, sizeof end);
        return;
    }
    message_buffer& buffer = binary_output_buffer();
    mvd2_encode_block(tree, buffer, run.written);
    binary_output_write(buffer.data, buffer.size);
}
