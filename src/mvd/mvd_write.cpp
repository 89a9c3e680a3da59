// The MVD block writer: the block header, MVD's own messages, and the QWD
// writers for the rest.
#include "mvd/mvd_write.h"

#include "common/runtime.h"
#include "mvd/mvd.h"
#include "mvd/mvd_hints.h"
#include "qwd/qwd_write.h"
#include "tree/binary_output.h"
#include "tree/encode.h"
#include "tree/field_values.h"

namespace {

int int_value(const node* field) {
    return field_values::int_of(field_values::first_value(field, ERR_MVD_INTERNAL), ERR_MVD_INTERNAL);
}

void write_values(const node* field, message_buffer& b) { write_arguments(node_children(field), b); }

// The child after `*cursor` when it has `keyword` (the cursor moves on), else null.
node* take_field(node*& cursor, int keyword) {
    if (cursor == nullptr || cursor->type != keyword) return nullptr;
    node* field = cursor;
    cursor = cursor->next;
    return field;
}

// serverdata: QWD's tag pairs and protocol number, then the fields in
// binary order; the words and the number set the layout of what follows.
void write_serverdata(node* message, message_buffer& b, protocol_state& written) {
    protocol_state protocol;
    node* next = write_qwd_serverdata_start(message, b, mvd_protocol_words, protocol);
    for (; next != nullptr; next = next->next) {
        if (next->type == KW_DATA && protocol.has(QWD_CAP_KNOWN_LAYOUTS))
            refuse_unreadable(next, ERR_MVD_INTERNAL, "serverdata of known extensions takes time, not data");
        if (next->type != KW_DATA && next->type != KW_AGE && next->type != KW_GAME &&
            !protocol.has(QWD_CAP_KNOWN_LAYOUTS))
            refuse_unreadable(next, ERR_MVD_INTERNAL,
                              "serverdata of these extensions keeps its fields after game as data");
        write_values(next, b);
    }
    written = protocol;
}

// playerinfo: the player, the flag word the fields give (with the bits
// `flag` names), the frame, then the fields in binary order.
void write_playerinfo(node* message, message_buffer& b, const protocol_state& protocol) {
    static constexpr int field_keywords[] = {KW_ORIGIN_X, KW_ORIGIN_Y,  KW_ORIGIN_Z, KW_ANGLES_1, KW_ANGLES_2,
                                             KW_ANGLES_3, KW_MODELINDEX, KW_SKIN,     KW_EFFECTS,  KW_WEAPONFRAME};
    static constexpr int field_bits[] = {MVD_DF_ORIGIN,      MVD_DF_ORIGIN << 1, MVD_DF_ORIGIN << 2, MVD_DF_ANGLES,
                                         MVD_DF_ANGLES << 1, MVD_DF_ANGLES << 2, MVD_DF_MODEL,       MVD_DF_SKINNUM,
                                         MVD_DF_EFFECTS,     MVD_DF_WEAPONFRAME};
    node* cursor = node_children(message);
    node* player = take_field(cursor, KW_PLAYER);
    if (player == nullptr) refuse_unreadable(message, ERR_MVD_INTERNAL, "playerinfo without player");
    int flags = 0;
    if (node* states = take_field(cursor, KW_FLAG)) {
        for (const node* value = node_children(states); value != nullptr; value = value->next) {
            const int bit = field_values::int_of(value, ERR_MVD_INTERNAL);
            if (bit < 0 || bit > 15 || ((1 << bit) & MVD_DF_STATE_BITS) == 0)
                refuse_unreadable(states, ERR_MVD_INTERNAL, "playerinfo flag %d carries a field", bit);
            flags |= 1 << bit;
        }
    }
    node* frame = take_field(cursor, KW_FRAME);
    if (frame == nullptr) refuse_unreadable(message, ERR_MVD_INTERNAL, "playerinfo without frame");
    node* fields[std::size(field_keywords)] = {};
    for (std::size_t i = 0; i < std::size(field_keywords); ++i)
        if ((fields[i] = take_field(cursor, field_keywords[i])) != nullptr) flags |= field_bits[i];
    if (cursor != nullptr) refuse_unreadable(cursor, ERR_MVD_INTERNAL, "playerinfo field out of order");
    write_byte(b, vocabulary_message_id(KW_PLAYERINFO));
    write_values(player, b);
    write_short(b, flags);
    write_values(frame, b);
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (fields[i] == nullptr) continue;
        // Floats with the MVD1 float origins too, as the decoder reads them.
        coord_form_scope origins(b, i < 3 && protocol.has(QWD_CAP_FLOAT_ORIGINS) ? std::uint8_t{COORD_FLOAT}
                                                                                : b.coord_form);
        write_values(fields[i], b);
    }
}

// A hidden message: the length of its data, its type, the data.
void write_hidden(node* message, message_buffer& b) {
    node* cursor = node_children(message);
    node* type = take_field(cursor, KW_TYPE);
    if (type == nullptr) refuse_unreadable(message, ERR_MVD_INTERNAL, "hidden message without type");
    node* data = take_field(cursor, KW_DATA);
    if (cursor != nullptr) refuse_unreadable(cursor, ERR_MVD_INTERNAL, "too many fields in hidden");
    write_u32(b, static_cast<std::uint32_t>(data != nullptr ? node_count(node_children(data)) : 0));
    write_short(b, int_value(type));
    if (data != nullptr) write_values(data, b);
}

// nails2: the count, then per projectile its id and QWD's nail.
void write_nails2(node* message, message_buffer& b) {
    write_byte(b, vocabulary_message_id(KW_NAILS2));
    const int count = node_count(node_children(message));
    if (count > 255) refuse_unreadable(message, ERR_MVD_INTERNAL, "more than 255 nails");
    write_byte(b, count);
    for (node* nail = node_children(message); nail != nullptr; nail = nail->next) {
        if (nail->type != KW_NAIL) refuse_unreadable(nail, ERR_MVD_INTERNAL, "nails2 holds other than nail");
        node* id = nullptr;
        node* last_before_id = nullptr;
        for (node* field = node_children(nail); field != nullptr; field = field->next) {
            if (field->next != nullptr && field->next->type == KW_ID) last_before_id = field;
            if (field->type == KW_ID) id = field;
        }
        if (id == nullptr || last_before_id == nullptr || id->next != nullptr)
            refuse_unreadable(nail, ERR_MVD_INTERNAL, "a nail of nails2 ends with its id");
        write_values(id, b);
        // QWD's nail without the id: the fields before it.
        last_before_id->next = nullptr;
        write_qwd_nail(nail, b);
        last_before_id->next = id;
    }
}

void write_payload_item(node* item, message_buffer& b, protocol_state& written) {
    if (item->type == KW_DATA) {
        write_values(item, b);
        return;
    }
    // The sizes of coords and angles of the output's protocol so far.
    b.coord_form = written.forms.coord_form;
    b.angle_form = written.forms.angle_form;
    const bool known = written.has(QWD_CAP_KNOWN_LAYOUTS);
    if (!known && mvd_id_is_own(vocabulary_message_id(item->type)) && item->type != KW_SERVERDATA &&
        item->type != KW_HIDDEN && item->type != KW_UNKNOWN)
        refuse_unreadable(item, ERR_MVD_INTERNAL, "%s is kept as unknown bytes in this protocol",
                          keyword_text(item->type));
    if (known && item->type == KW_UNKNOWN && mvd_id_is_own(unknown_message_id(item)))
        refuse_unreadable(item, ERR_MVD_INTERNAL, "unknown message id %d is read back as another message",
                          unknown_message_id(item));
    switch (item->hint) {
    case HINT_MVD_SERVERDATA: write_serverdata(item, b, written); return;
    case HINT_MVD_PLAYERINFO: write_playerinfo(item, b, written); return;
    case HINT_MVD_HIDDEN: write_hidden(item, b); return;
    case HINT_MVD_NAILS2: write_nails2(item, b); return;
    default: break;
    }
    // MVD's setangle (its player byte, then the angles) is laid out by its
    // statement alone; QWD's carries a reason byte in some protocols.
    if (item->type == KW_SETANGLE) {
        write_statement_plain(item, b);
        return;
    }
    qwd_write_message(item, b, written);
}

// What a block with its own target holds must be what the reader takes
// from it: hidden messages (where the output announced them) or raw bytes
// in a block to no player, server messages in any other. A read block
// takes the target of the block before, which its text does not show.
void check_payload_kind(node* items, int type, int mask, const protocol_state& written) {
    if (type == MVD_READ_BLOCK) return;
    const bool to_no_player = type == MVD_MULTIPLE_BLOCK && mask == 0;
    for (node* item = items; item != nullptr; item = item->next) {
        if (item->type == NODE_EMPTY) continue;
        const bool raw = item->type == KW_DATA;
        const bool hidden = item->type == KW_HIDDEN;
        if (!to_no_player && (raw || hidden))
            refuse_unreadable(item, ERR_MVD_INTERNAL, "%s belongs to a block to no player (type 3, mask 0)",
                              keyword_text(item->type));
        if (to_no_player && !raw && !hidden)
            refuse_unreadable(item, ERR_MVD_INTERNAL, "a block to no player holds hidden messages or data alone");
        if (hidden && !written.has(MVD_CAP_HIDDEN_MESSAGES))
            refuse_unreadable(item, ERR_MVD_INTERNAL, "hidden messages need the MVD1 word 32 in the serverdata");
    }
}

}  // namespace

void mvd_encode_block(node* block, message_buffer& b, protocol_state& written) {
    message_buffer_start_writing(b);
    if (block->type != KW_MBLOCK) refuse_unreadable(block, ERR_MVD_INTERNAL, "bad block type %d", block->type);
    node* cursor = node_children(block);
    node* time = take_field(cursor, KW_TIME);
    node* type_field = take_field(cursor, KW_TYPE);
    if (time == nullptr || type_field == nullptr) refuse_unreadable(block, ERR_MVD_INTERNAL, "mblock without time or type");
    const int type = int_value(type_field);
    if (type <= MVD_CMD_BLOCK || type > MVD_ALL_BLOCK)
        refuse_unreadable(type_field, ERR_MVD_INTERNAL, "block type %d is refused by the reader", type);
    node* player = take_field(cursor, KW_PLAYER);
    node* mask = take_field(cursor, KW_MASK);
    node* seq1 = take_field(cursor, KW_SEQ1);
    node* seq2 = take_field(cursor, KW_SEQ2);
    if ((mask != nullptr) != (type == MVD_MULTIPLE_BLOCK))
        refuse_unreadable(block, ERR_MVD_INTERNAL, "a mask belongs to a block of type 3 alone");
    if ((seq1 != nullptr || seq2 != nullptr) != (type == MVD_SET_BLOCK) || (seq1 == nullptr) != (seq2 == nullptr))
        refuse_unreadable(block, ERR_MVD_INTERNAL, "seq1 and seq2 belong to a block of type 2 alone");
    write_byte(b, int_value(time));
    write_byte(b, type | ((player != nullptr ? int_value(player) : 0) << 3));
    if (type == MVD_SET_BLOCK) {
        if (cursor != nullptr) refuse_unreadable(cursor, ERR_MVD_INTERNAL, "a block of type 2 carries no messages");
        write_values(seq1, b);
        write_values(seq2, b);
        b.size = b.position;
        return;
    }
    if (mask != nullptr) write_values(mask, b);
    check_payload_kind(cursor, type, mask != nullptr ? int_value(mask) : -1, written);
    const std::size_t length_at = b.position;
    write_long(b, 0);  // the payload length, filled in at the end
    for (node* item = cursor; item != nullptr; item = item->next) {
        write_payload_item(item, b, written);
        if (b.overrun || b.position - length_at - 4 > static_cast<std::size_t>(MVD_MAX_PAYLOAD_LENGTH))
            block_too_long(item, ERR_MVD_INTERNAL);
    }
    const std::size_t end = b.position;
    b.position = length_at;
    write_long(b, static_cast<std::int32_t>(end - length_at - 4));
    b.position = end;
    b.size = end;
}

void mvd_write_block(node* tree, conversion& run) {
    if (tree == nullptr) return;
    message_buffer& buffer = binary_output_buffer();
    mvd_encode_block(tree, buffer, run.written);
    binary_output_write(buffer.data, buffer.size);
}
