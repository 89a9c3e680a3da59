// The DM2 block writer and the writers of `sound`, `playerinfo` and the
// block form of `frame`.
#include "dm2/dm2_write.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "dm2/dm2.h"
#include "dm2/dm2_decode_fields.h"
#include "dm2/dm2_hints.h"
#include "dm2/dm2_write_fields.h"
#include "tree/text_parse.h"
#include "tree/binary_output.h"

using namespace dm2_fields;

namespace {

using message_writer = void (*)(node*, message_buffer&, statement_prefix);

struct writer_row {
    int hint;
    message_writer write;
};

// An `unknown` message keeps the id byte it was read with; after a
// `unicast` that byte had its high bit set and the unicast byte followed.
void write_unknown(node* message, message_buffer& buffer, statement_prefix prefix) {
    if (prefix.flag != 1) {
        write_unknown_statement(message, buffer);
        return;
    }
    node* id = node_children(message);
    if (id == nullptr || node_is_value(id)) fatal_error(ERR_DM2_INTERNAL, "unknown without id");
    write_message_id(buffer, int_field(id) & 0x7F, prefix);
    node* data = id->next;
    if (data != nullptr && !node_is_value(data)) write_arguments(node_children(data), buffer);
}

constexpr writer_row message_writers[] = {
    {HINT_MESSAGE, write_statement},
    {HINT_UNKNOWN_MESSAGE, write_unknown},
    {HINT_DM2_SOUND, write_dm2_sound},
    {HINT_DM2_PLAYERINFO, write_dm2_playerinfo},
    {HINT_DM2_ENTITY, write_dm2_spawnbaseline},
    {HINT_DM2_PACKETENTITIES, write_dm2_packetentities},
    {HINT_DM2_FRAME, write_dm2_frame},
};

void write_message(node* message, message_buffer& buffer, statement_prefix prefix) {
    for (const writer_row& row : message_writers) {
        if (row.hint == message->hint) {
            row.write(message, buffer, prefix);
            return;
        }
    }
    write_byte(buffer, 0);  // no writer: a `bad` message
}

void write_long_alone(std::int32_t value) {
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    const unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                    static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
    binary_output_write(bytes, sizeof bytes);
}

// The fields of `table` whose bits `mask` holds, each taken from the walk
// in table order and written by its values' hints.
template <std::size_t N>
void write_masked(node*& cursor, int mask, const keyword_bit (&table)[N], message_buffer& buffer) {
    for (const keyword_bit& field : table)
        if (mask & field.bit)
            if (node* found = take(cursor, field.keyword)) write_arguments(node_children(found), buffer);
}

// The message byte and the field mask of a message (one byte or a short),
// then the walk over its children from the first, past the
// `unknown_mask_bits` that the mask already holds.
node* start_masked(node* message, message_buffer& buffer, statement_prefix prefix, int mask, bool short_mask) {
    write_message_byte(message, buffer, prefix);
    if (short_mask)
        write_short(buffer, mask);
    else
        write_byte(buffer, mask);
    node* cursor = node_children(message);
    take(cursor, KW_UNKNOWN_MASK_BITS);
    return cursor;
}

// --- sound -----------------------------------------------------------------------


// The 16 bits after the sound number: the channel in the low 3, the
// entity in the 13 above them (the whole field, so that every entity the
// decoder reads comes back).
constexpr int SOUND_ENTITY_MASK = 8191;

int sound_mask(node* message) {
    int mask = 0;
    for (node* child = node_children(message); child != nullptr; child = child->next) {
        switch (child->type) {
        case KW_VOL: mask |= SND_VOLUME; break;
        case KW_ATTENUATION: mask |= SND_ATTENUATION; break;
        case KW_ORIGIN: mask |= SND_POS; break;
        case KW_CHANNEL:
        case KW_ENTITY: mask |= SND_ENT; break;
        case KW_TIMEOFS: mask |= SND_OFFSET; break;
        case KW_UNKNOWN_MASK_BITS: mask |= static_cast<int>(node_list_to_bits(node_children(child))); break;
        default: break;
        }
    }
    return mask;
}

// --- playerinfo ------------------------------------------------------------------

using player_field = keyword_bit;
// The fields before the gun, in the order of their bytes.
constexpr player_field player_fields[] = {
    {KW_PM_TYPE, 0x1},      {KW_ORIGIN, 0x2},     {KW_VELOCITY, 0x4},    {KW_PM_TIME, 0x8},
    {KW_PM_FLAGS, 0x10},    {KW_GRAVITY, 0x20},   {KW_DELTA_ANGLES, 0x40}, {KW_VIEWOFFSET, 0x80},
    {KW_VIEWANGLES, 0x100}, {KW_KICK_ANGLES, 0x200}, {KW_GUNINDEX, 0x1000},
};
constexpr int PS_WEAPONFRAME = 0x2000;
// The fields after the gun.
constexpr player_field player_late_fields[] = {{KW_BLEND, 0x400}, {KW_FOV, 0x800}, {KW_RDFLAGS, 0x4000}};
// The one mask bit no field answers to; the decoder keeps it in
// `unknown_mask_bits` (as 15).
constexpr int PS_UNUSED_BIT = 0x8000;

int player_mask(node* message) {
    int mask = 0;
    for (node* child = node_children(message); child != nullptr; child = child->next) {
        for (const player_field& field : player_fields)
            if (child->type == field.keyword) mask |= field.bit;
        for (const player_field& field : player_late_fields)
            if (child->type == field.keyword) mask |= field.bit;
        if (child->type == KW_GUNFRAME || child->type == KW_GUNOFFSET || child->type == KW_GUNANGLES)
            mask |= PS_WEAPONFRAME;
        if (child->type == KW_UNKNOWN_MASK_BITS)
            mask |= static_cast<int>(node_list_to_bits(node_children(child))) & PS_UNUSED_BIT;
    }
    return mask;
}

// A gun field, or `count` zero bytes in its place.
void write_or_zeros(node*& cursor, int keyword, int count, message_buffer& buffer) {
    if (node* field = take(cursor, keyword)) {
        write_arguments(node_children(field), buffer);
        return;
    }
    for (int i = 0; i < count; ++i) write_byte(buffer, 0);
}

// The reader takes the values in rising index order, one for each bit of
// the mask: a list in another order, or with an index twice, would come
// back with other values under its indexes.
}  // namespace

void write_dm2_stats(node* stats, message_buffer& buffer) {
    std::uint32_t mask = 0;
    int last = -1;
    for (node* stat = node_children(stats); stat != nullptr; stat = stat->next) {
        if (stat->type != KW_STAT) fatal_error(ERR_DM2_INTERNAL, "no stat token in stats");
        node* index = find(stat, KW_INDEX);
        if (index == nullptr) fatal_error(ERR_DM2_INTERNAL, "stat without index");
        const std::int32_t number = int_field(index);
        if (number < 0 || number > 31) refuse_unreadable(index, ERR_DM2_INTERNAL, "stat index %d is not 0 to 31", number);
        if (number <= last)
            refuse_unreadable(index, ERR_DM2_INTERNAL, "stat index %d after %d: stats must be in rising order", number,
                              last);
        last = number;
        mask |= 1u << number;
    }
    write_u32(buffer, mask);
    for (node* stat = node_children(stats); stat != nullptr; stat = stat->next) {
        node* value = find(stat, KW_VALUE);
        if (value == nullptr) fatal_error(ERR_DM2_INTERNAL, "stat without value");
        write_short(buffer, int_field(value) & 0xFFFF);
    }
}

namespace {

// --- frame -----------------------------------------------------------------------

// A counted list of bytes: the count as one byte, then the values.
void write_counted(node* field, message_buffer& buffer) {
    write_byte(buffer, node_count(node_children(field)) & 0xFF);
    for (node* value = node_children(field); value != nullptr; value = value->next)
        write_byte(buffer, int_of(value) & 0xFF);
}

}  // namespace

void write_dm2_sound(node* message, message_buffer& buffer, statement_prefix prefix) {
    const int mask = sound_mask(message);
    node* cursor = start_masked(message, buffer, prefix, mask, false);
    if (cursor == nullptr) return;
    write_arguments(node_children(cursor), buffer);  // soundnum
    cursor = cursor->next;
    constexpr keyword_bit scaled[] = {{KW_VOL, SND_VOLUME}, {KW_ATTENUATION, SND_ATTENUATION}, {KW_TIMEOFS, SND_OFFSET}};
    write_masked(cursor, mask, scaled, buffer);
    if (mask & SND_ENT) {
        int packed = 0;
        if (node* channel = take(cursor, KW_CHANNEL)) packed = int_field(channel) & 7;
        if (node* entity = take(cursor, KW_ENTITY)) packed |= (int_field(entity) & SOUND_ENTITY_MASK) << 3;
        write_short(buffer, packed);
    }
    if ((mask & SND_POS) && cursor != nullptr) write_arguments(node_children(cursor), buffer);
}

void write_dm2_playerinfo(node* message, message_buffer& buffer, statement_prefix prefix) {
    const int mask = player_mask(message);
    node* cursor = start_masked(message, buffer, prefix, mask, true);
    write_masked(cursor, mask, player_fields, buffer);
    if (mask & PS_WEAPONFRAME) {
        write_or_zeros(cursor, KW_GUNFRAME, 1, buffer);
        write_or_zeros(cursor, KW_GUNOFFSET, 3, buffer);
        write_or_zeros(cursor, KW_GUNANGLES, 3, buffer);
    }
    write_masked(cursor, mask, player_late_fields, buffer);
    if (node* stats = take(cursor, KW_STATS))
        write_dm2_stats(stats, buffer);
    else
        write_long(buffer, 0);
}

void write_dm2_frame(node* message, message_buffer& buffer, statement_prefix prefix) {
    write_message_byte(message, buffer, prefix);
    node* cursor = node_children(message);
    for (int i = 0; i < 2 && cursor != nullptr; ++i, cursor = cursor->next)
        write_arguments(node_children(cursor), buffer);  // seq1, seq2
    if (node* uk_b1 = take(cursor, KW_UK_B1)) write_arguments(node_children(uk_b1), buffer);
    if (cursor == nullptr) return;
    if (node* areas = take(cursor, KW_AREAS))
        write_counted(areas, buffer);
    else
        write_byte(buffer, 0);
    if (cursor == nullptr) return;
    if (node* connected = take(cursor, KW_CONNECTED))
        write_counted(connected, buffer);
    else
        write_byte(buffer, 0);
}

namespace {

// --- What the reader would refuse or read as another message ---------------------

// A demo flag the frame messages after it can be read with: one layout
// (0 stands for the client's). With more than one, a frame that fits two of
// them ends the reading, or is read in the other layout.
bool demo_flag_decides_layout(int flag) {
    const int layouts = (flag != 0 ? flag : DM2_FRAME_CLIENT) & DM2_FRAME_ALL;
    return layouts == DM2_FRAME_CLIENT || layouts == DM2_FRAME_SERVER || layouts == DM2_FRAME_RELAY;
}

// A temp_entity's fields must be those its type gives the reader, in
// that order: the reader's own decoding of the type from zero bytes gives
// them (a `nextid` of -1 leaves out `wait`).
void check_dm2_temp_entity(node* message, int type, const protocol_state& protocol) {
    static message_buffer zeros;
    static dm2_record reader;
    reader.protocol = protocol;
    zeros.position = 0;
    zeros.end = zeros.size = 64;
    zeros.overrun = false;
    std::memset(zeros.data, 0, 64);
    zeros.data[0] = static_cast<std::uint8_t>(type);
    if (node* nextid = find(message, KW_NEXTID); nextid != nullptr && int_field(nextid) == -1)
        zeros.data[1] = zeros.data[2] = 0xFF;
    node_ptr expected(dm2_decode_temp_entity(zeros, reader));
    ::check_temp_entity_fields(message, expected.get(), type, ERR_DM2_INTERNAL);
}

// The data bytes of a download: the reader takes `size` of them from
// protocol 32 on, none before.
void check_download_data(node* message, const protocol_state& protocol) {
    node* size = find(message, KW_SIZE);
    if (size == nullptr) return;
    node* data = find(message, KW_DATA);
    const int count = data != nullptr ? node_count(node_children(data)) : 0;
    const int expected = protocol.has(DM2_CAP_DOWNLOAD_DATA) ? std::max(int_field(size), 0) : 0;
    if (count != expected)
        refuse_unreadable(data != nullptr ? data : message, ERR_DM2_INTERNAL,
                          "download of size %d with %d data bytes is read with %d at protocol %d", int_field(size),
                          count, expected, protocol.version);
}

// Checks the message against the protocol the reader will read it with:
// that of the last `serverdata` written before it (`written`, which a
// serverdata updates).
void check_readable(node* message, statement_prefix prefix, protocol_state& written) {
    // A protocol later than the reader knows makes it read the messages
    // whose layouts may have changed as `unknown` ones.
    if (message->type == KW_SERVERDATA)
        if (node* version = find(message, KW_SERVERVERSION)) written = dm2_protocol(int_field(version), 0);
    const protocol_state& protocol = written;
    if (message->type != KW_UNKNOWN && dm2_id_is_unknown(protocol, vocabulary_message_id(message->type)))
        refuse_unreadable(message, ERR_DM2_INTERNAL, "%s is read back as an unknown message at protocol %d",
                          vocabulary_keyword(message->type), protocol.version);
    switch (message->type) {
    case KW_UNKNOWN: {
        // Without a unicast prefix an id of 128 or more is read as one.
        const int id = unknown_message_id(message);
        if (id >= 0 && ((prefix.flag != 1 && id >= 128) || !dm2_id_is_unknown(protocol, id & 0x7F)))
            refuse_unreadable(message, ERR_DM2_INTERNAL, "unknown message id %d is read back as another message", id);
        break;
    }
    case KW_TEMP_ENTITY: {
        node* type = find(message, KW_ENTITYTYPE);
        if (type == nullptr) break;
        const int number = int_field(type) & 0xFF;
        if (!dm2_temp_entity_type_known(number))
            refuse_unreadable(type, ERR_DM2_INTERNAL, "temp_entity type %d has no layout the reader knows", number);
        check_dm2_temp_entity(message, number, protocol);
        break;
    }
    case KW_DOWNLOAD:
        check_download_data(message, protocol);
        break;
    case KW_FRAME: {
        if (message->hint != HINT_DM2_FRAME) break;
        // The reader takes up to 32 area and connected bytes, and the byte
        // after the sequence numbers in every protocol but 26.
        for (int keyword : {KW_AREAS, KW_CONNECTED})
            if (node* bytes = find(message, keyword); bytes != nullptr && node_count(node_children(bytes)) > 32)
                refuse_unreadable(bytes, ERR_DM2_INTERNAL, "%s holds %d bytes, more than 32", vocabulary_keyword(keyword),
                                  node_count(node_children(bytes)));
        const bool has_uk_b1 = find(message, KW_UK_B1) != nullptr;
        if (has_uk_b1 != protocol.has(DM2_CAP_FRAME_SUPPRESS_COUNT))
            refuse_unreadable(message, ERR_DM2_INTERNAL, "frame %s uk_b1 is read %s it at protocol %d",
                              has_uk_b1 ? "with" : "without", has_uk_b1 ? "without" : "with", protocol.version);
        break;
    }
    case KW_SERVERDATA: {
        node* flag = find(message, KW_ISDEMO);
        if (flag == nullptr) break;
        const int number = int_field(flag) & 0xFF;
        if (!demo_flag_decides_layout(number))
            refuse_unreadable(flag, ERR_DM2_INTERNAL, "isdemo %d names no single frame layout", number);
        break;
    }
    default: break;
    }
}

}  // namespace

void dm2_encode_messages(node* messages, message_buffer& buffer, protocol_state& written, std::size_t limit) {
    statement_prefix armed = {0, 0};
    const std::size_t start = buffer.position;
    for (node* child = messages; child != nullptr; child = child->next) {
        // A `unicast` arms the prefix for the very next node, which spends it.
        const statement_prefix live = armed;
        armed = {0, 0};
        if (child->hint == HINT_UNICAST) {
            armed = {1, int_field(child) & 0xFF};
        } else if (child->hint != HINT_DIR_PART) {
            check_readable(child, live, written);
            write_message(child, buffer, live);
        }
        if (buffer.overrun || buffer.position - start > limit) block_too_long(child, ERR_DM2_INTERNAL);
    }
}

void dm2_encode_block(node* block, message_buffer& buffer, protocol_state& written) {
    block_start(buffer);
    // The reader takes at most 65536 message bytes, less than the buffer holds.
    dm2_encode_messages(node_children(block), buffer, written, DM2_MAX_MESSAGE_LENGTH);
    block_finish(buffer, DM2_BLOCK_HEADER_SIZE);
}

void dm2_write_block(node* tree, conversion& run) {
    if (tree == nullptr || tree->type == NODE_EMPTY) return;
    switch (tree->type) {
    case KW_BETWEENBLOCK: write_long_alone(0); return;
    case KW_ENDBLOCK: write_long_alone(DM2_END_MARKER); return;
    case KW_BLOCK: break;
    default: fatal_error(ERR_DM2_INTERNAL, "bad block type %d", tree->type);
    }
    if (node_children(tree) == nullptr) return;
    message_buffer& buffer = binary_output_buffer();
    dm2_encode_block(tree, buffer, run.written);
    binary_output_write(buffer.data, buffer.size);
}
