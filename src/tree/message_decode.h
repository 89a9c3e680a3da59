// Field and message decoders that the Quake and QuakeWorld streams share.
// Each reads its fields in binary order through the buffer's codecs (which
// own the bounds, see message_buffer.h) and builds its tree in tree order;
// it gives the children of the message node, which the format's message
// table makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tree/node.h"

// The comment every message of an id no vocabulary knows carries.
inline constexpr const char* SOMETHING_IS_WRONG = "something is wrong";

// The name `names[n]` as a comment when 1 <= n <= count, else null. With
// `skip_brush_models`, names beginning with "*" (the map's own brush
// models) give null as well.
char* name_list_comment(const std::vector<std::string>& names, int count, int n, bool skip_brush_models);

// An integer of the width a value hint names: HINT_BYTE, HINT_SHORT or
// HINT_LONG.
int read_int_of_hint(message_buffer& b, int hint);

// Values directly.
node* decode_no_fields();
node* decode_byte_value(message_buffer& b);
node* decode_short_value(message_buffer& b);
node* decode_long_value(message_buffer& b);
node* decode_float_value(message_buffer& b);
node* decode_string_value(message_buffer& b);
node* decode_time_value(message_buffer& b);  // a float of seconds
node* decode_angle_values(message_buffer& b);  // three angles

// A keyword node over three coords read from the buffer.
node* decode_coord_vector_field(message_buffer& b, int keyword);
// The fields of a beam of temp_entity: the short entity, then its start
// and end as `origin` and `trace_endpos`.
void push_beam_fields(node_list& children, message_buffer& b);

// Two integer fields, each read with the width its hint names
// (updatestat, updatefrags, cdtrack, ...).
node* decode_int_pair(message_buffer& b, int first_keyword, int first_hint, int second_keyword, int second_hint);
// A byte field, then a string field.
node* decode_byte_and_string(message_buffer& b, int byte_keyword, int string_keyword);
// A short holding a sound's channel in its low 3 bits and its entity above.
void push_channel_and_entity(node_list& children, int packed, int entity_mask);
node* decode_stopsound(message_buffer& b);
// save, take, origin; the two amounts are handed back for trackers.
node* decode_damage(message_buffer& b, int& save, int& take);
// spawnstatic: model (named from `models`), frame, colormap, skin, then
// each origin coordinate with its angle. The extension bits of the DEM
// spawnstatic2 and spawnbaseline2 make the model (bit 0) and the frame
// (bit 1) shorts and add an alpha (bit 2) and a scale (bit 3) byte.
// A bits byte the extension bits differ from is kept as a `mask` field.
node* decode_entity_defaults(message_buffer& b, const std::vector<std::string>& models, int model_count,
                             int extension_bits = 0);
// The extension bits a writer gives a model and a frame: a short for a
// number outside 0..255; `alpha_and_scale` (bits 2 and 3) as they are.
int entity_defaults_bits(int modelindex, int frame, int alpha_and_scale);
// spawnbaseline: a short entity number, then (for spawnbaseline2) the
// extension bits byte, then the defaults.
node* decode_spawnbaseline(message_buffer& b, const std::vector<std::string>& models, int model_count,
                           bool with_extension_bits = false);
// spawnstaticsound: origin, sound (named from `sounds`; a short for
// spawnstaticsound2), volume, attenuation.
node* decode_spawnstaticsound(message_buffer& b, const std::vector<std::string>& sounds, int sound_count,
                              bool short_sound = false);

// Where the bit field of an entity update announces each optional field.
// Both streams send the fields in one order: model, frame, colormap, skin,
// effects, then the origin coordinate and the angle of each axis in turn.
struct entity_update_layout {
    int byte_bits[5];  // model, frame, colormap, skin, effects
    int origin_bits[3];
    int angle_bits[3];
};
struct entity_update_values {
    int bytes[5];
    float origin[3];
    float angles[3];
};
// Reads the fields whose bits are set; the others stay 0.
entity_update_values read_entity_update_fields(message_buffer& b, int bits, const entity_update_layout& layout);
// In tree order, each when its bit is set: `modelindex` (named from
// `models`), `frame`, `colormap`, `skin`, `effects` (bytes), `origin_x` to
// `origin_z` (coords), `angles_1` to `angles_3` (angles).
void push_entity_update_fields(node_list& children, int bits, const entity_update_layout& layout,
                               const entity_update_values& values, const std::vector<std::string>& models,
                               int model_count);

// Up to `count` bytes from the buffer's position as a list of BYTEHEX values
// of `hint` (null for none); stops at a read past the block's end.
node* byte_values(message_buffer& b, std::size_t count, int hint);
// Every byte from the position to the block's end, as byte_values.
node* rest_of_block(message_buffer& b, int hint);

// The children of the `unknown` message of id `id`: its id and, when bytes
// remain, every remaining byte of the block as `data` (of hint `data_hint`),
// so that nothing after it is misread as messages. The comment is the
// caller's.
node* decode_unknown_message(message_buffer& b, int id, int data_hint = 0);

// A direction byte read from the buffer as a keyword node over its three
// floats: HINT_DIR on the first (which writes the byte), HINT_DIR_PART on
// the other two.
node* direction_field(int keyword, message_buffer& b);

// One INT value of `hint` per set bit k of `bits` from first_bit to
// last_bit, holding k - base; null when none is set.
node* bit_number_values(std::uint32_t bits, int first_bit, int last_bit, int base, int hint);
// The active weapon byte as weapon numbers: 0 is weapon 1, bit k weapon k + 2.
node* active_weapon_field(int active);

// The comment node that marks a message with its file offset (the block's
// offset plus the buffer's position).
node* offset_comment_node(const message_buffer& b);

// One row of a format's table of messages, indexed by message id.
template <class Record>
struct message_kind {
    int keyword;  // 0: an id the format does not know
    int hint;
    node* (*fields)(message_buffer&, Record&);
    const char* comment = nullptr;
    // The capabilities (of the record's protocol) the message's layout
    // needs; without them it is kept as `unknown` with the rest of the
    // block, so that nothing after it is misread.
    std::uint32_t needs = 0;
};

// An `unknown` message commented "something is wrong": the id just read
// and the rest of the block (decode_unknown_message).
inline node* decode_unknown_kept(message_buffer& b, int id, int data_hint = 0) {
    node* message = message_node(KW_UNKNOWN, HINT_UNKNOWN_MESSAGE, decode_unknown_message(b, id, data_hint));
    return node_set_comment(message, node_comment_dup(SOMETHING_IS_WRONG));
}

// --- Checks of a format's tables when they are compiled ---------------------

// The message id of a keyword in a vocabulary: that of the first row with
// the keyword (0 for no message), -1 for a keyword the vocabulary lacks.
template <std::size_t V>
constexpr int message_id_in(const vocabulary_row (&vocabulary)[V], int keyword) {
    for (const vocabulary_row& row : vocabulary)
        if (row.keyword != nullptr && row.id == keyword) return row.message_id;
    return -1;
}

// Row i of a decoder's table (rows with `keyword`, 0 for an id it does not
// know) decodes the message the vocabulary gives id i, which the writers
// write.
template <class Row, std::size_t N, std::size_t V>
constexpr bool rows_are_message_ids(const Row (&rows)[N], const vocabulary_row (&vocabulary)[V]) {
    for (std::size_t id = 0; id < N; ++id)
        if (rows[id].keyword != 0 && message_id_in(vocabulary, rows[id].keyword) != static_cast<int>(id)) return false;
    return true;
}

// The parser gives every message of the decoder's table the hint the
// decoder gives it (which selects its writer): `forms` are the grammar's
// statement forms of the format's messages (with `keyword` and
// `keyword_hint`).
template <class Row, std::size_t N, class Forms>
constexpr bool parser_gives_decoder_hints(const Row (&rows)[N], const Forms& forms) {
    for (const Row& row : rows) {
        if (row.keyword == 0) continue;
        bool found = false;
        for (const auto& form : forms)
            if (form.keyword == row.keyword) found = found || form.keyword_hint == row.hint;
        if (!found) return false;
    }
    return true;
}

// Decodes the message of the id just read with the row of the table, or as
// `unknown` (decode_unknown_kept, its data of `unknown_data_hint`) for an id
// outside it or a message whose layout needs what the record's protocol
// lacks.
template <class Record, std::size_t N>
node* decode_message_of_table(message_buffer& b, Record& record, int id, const message_kind<Record> (&kinds)[N],
                              int unknown_data_hint = 0) {
    if (id < 0 || static_cast<std::size_t>(id) >= N || kinds[id].keyword == 0 ||
        (record.protocol.capabilities & kinds[id].needs) != kinds[id].needs)
        return decode_unknown_kept(b, id, unknown_data_hint);
    const message_kind<Record>& kind = kinds[id];
    node_ptr children(kind.fields(b, record));
    node* message = message_node(kind.keyword, kind.hint, children.release());
    if (kind.comment != nullptr) node_set_comment(message, node_comment_dup(kind.comment));
    return message;
}

// The messages from the buffer's position to the block's end, each after
// its offset comment when asked for.
template <class Record>
void decode_messages_to_end(node_list& children, message_buffer& b, Record& record, bool with_offsets,
                            node* (*decode_message)(message_buffer&, Record&)) {
    while (b.position < b.end) {
        if (with_offsets) node_list_push(children, offset_comment_node(b));
        node_list_push(children, decode_message(b, record));
    }
}
