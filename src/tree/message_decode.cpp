// The message decoders the Quake and QuakeWorld streams share.
#include "tree/message_decode.h"

char* name_list_comment(const std::vector<std::string>& names, int count, int n, bool skip_brush_models) {
    // Both `count` and the vector's size bound `n`, so a count larger than the list cannot index
    // past it; index 0 is never named, so a zero model or sound number gets no comment.
    if (n < 1 || n > count || static_cast<std::size_t>(n) >= names.size()) return nullptr;
    const std::string& name = names[static_cast<std::size_t>(n)];
    // Only a leading '*' is skipped; an empty name still passes through to node_comment_dup.
    if (skip_brush_models && !name.empty() && name[0] == '*') return nullptr;
    return node_comment_dup(name.c_str());
}

// Any hint other than HINT_SHORT or HINT_LONG, HINT_NONE included, reads a single byte.
int read_int_of_hint(message_buffer& b, int hint) {
    switch (hint) {
    case HINT_SHORT: return read_short(b);
    case HINT_LONG: return read_long(b);
    default: return read_byte(b);
    }
}

node* decode_no_fields() { return nullptr; }
// Each value keeps the hint of the width it was read with, so the tree records that width
// alongside the number.
node* decode_byte_value(message_buffer& b) { return node_int_value(read_byte(b), HINT_BYTE); }
node* decode_short_value(message_buffer& b) { return node_int_value(read_short(b), HINT_SHORT); }
node* decode_long_value(message_buffer& b) { return node_int_value(read_long(b), HINT_LONG); }
node* decode_float_value(message_buffer& b) { return node_float_value(read_float(b), HINT_FLOAT); }

node* decode_string_value(message_buffer& b) {
    // The string buffer lives only for this call; read_string fills it and its result goes
    // straight into the value node.
    char text[MESSAGE_STRING_SIZE];
    return node_string_value(read_string(b, text), HINT_STRING);
}

node* decode_time_value(message_buffer& b) {
    // The time float is tagged HINT_MESSAGE rather than HINT_FLOAT, unlike decode_float_value.
    return node_new_hint(NODE_VALUE_TIME, HINT_MESSAGE, NODE_VALUE_TIME_dup(read_float(b)), 0);
}

node* decode_angle_values(message_buffer& b) {
    node_list values;
    // The three angles are read in stream order and returned as bare values, not wrapped in a
    // keyword field.
    for (int i = 0; i < 3; ++i) node_list_push(values, node_float_value(read_angle(b), HINT_ANGLE));
    return node_list_release(values);
}

node* decode_coord_vector_field(message_buffer& b, int keyword) {
    float v[3];
    read_coord_vector(b, v);
    return vector_field(keyword, v, HINT_COORD);
}

// Stream order is one short, three start coords, then three end coords; the pushes follow that
// order because each push performs its own reads.
void push_beam_fields(node_list& children, message_buffer& b) {
    node_list_push(children, int_field(KW_ENTITY, read_short(b), HINT_SHORT));
    node_list_push(children, decode_coord_vector_field(b, KW_ORIGIN));
    node_list_push(children, decode_coord_vector_field(b, KW_TRACE_ENDPOS));
}

// Both integers are read into constants before any node is built, so the stream order is fixed
// regardless of how the node calls evaluate their arguments.
node* decode_int_pair(message_buffer& b, int first_keyword, int first_hint, int second_keyword, int second_hint) {
    const int first = read_int_of_hint(b, first_hint);
    const int second = read_int_of_hint(b, second_hint);
    node_list children;
    node_list_push(children, int_field(first_keyword, first, first_hint));
    node_list_push(children, int_field(second_keyword, second, second_hint));
    return node_list_release(children);
}

node* decode_byte_and_string(message_buffer& b, int byte_keyword, int string_keyword) {
    // The byte is read before the string, matching the binary order; the string read can stay
    // inside the push because nothing else is read after it.
    const int number = read_byte(b);
    char text[MESSAGE_STRING_SIZE];
    node_list children;
    node_list_push(children, int_field(byte_keyword, number, HINT_BYTE));
    node_list_push(children, string_field(string_keyword, read_string(b, text)));
    return node_list_release(children);
}

// Example: packed 25 (binary 11001) gives channel 25 & 7 = 1 and entity 25 >> 3 = 3. Both fields
// carry HINT_NONE.
void push_channel_and_entity(node_list& children, int packed, int entity_mask) {
    node_list_push(children, int_field(KW_CHANNEL, packed & 7, HINT_NONE));
    node_list_push(children, int_field(KW_ENTITY, (packed >> 3) & entity_mask, HINT_NONE));
}

node* decode_stopsound(message_buffer& b) {
    node_list children;
    // The mask 8191 keeps the 13 bits above the 3 channel bits, which together span the whole
    // short.
    push_channel_and_entity(children, read_short(b), 8191);
    return node_list_release(children);
}

// save and take are written through the references before any node is built, so the caller has
// them even though they also appear in the tree.
node* decode_damage(message_buffer& b, int& save, int& take) {
    save = read_byte(b);
    take = read_byte(b);
    float origin[3];
    read_coord_vector(b, origin);
    node_list children;
    node_list_push(children, int_field(KW_SAVE, save, HINT_BYTE));
    node_list_push(children, int_field(KW_TAKE, take, HINT_BYTE));
    node_list_push(children, vector_field(KW_ORIGIN, origin, HINT_COORD));
    return node_list_release(children);
}

int entity_defaults_bits(int modelindex, int frame, int alpha_and_scale) {
    // Example: modelindex 300, frame 10 and alpha_and_scale 4 give 1 | 0 | 4 = 5.
    return (modelindex > 255 || modelindex < 0 ? 1 : 0) | (frame > 255 || frame < 0 ? 2 : 0) | alpha_and_scale;
}

node* decode_entity_defaults(message_buffer& b, const std::vector<std::string>& models, int model_count,
                             int extension_bits) {
    constexpr int LARGE_MODEL = 1, LARGE_FRAME = 2, ALPHA = 4, SCALE = 8;
    // The model and frame widths depend only on bits 0 and 1; without extension bits both are
    // single bytes.
    const int modelindex = (extension_bits & LARGE_MODEL) ? read_short(b) : read_byte(b);
    const int frame = (extension_bits & LARGE_FRAME) ? read_short(b) : read_byte(b);
    const int colormap = read_byte(b);
    const int skin = read_byte(b);
    float origin[3], angles[3];
    // Coords and angles are interleaved per axis in the stream (x coord, x angle, y coord, ...),
    // but the tree gathers them into two vectors.
    for (int i = 0; i < 3; ++i) {
        origin[i] = read_coord(b);
        angles[i] = read_angle(b);
    }
    // An absent alpha or scale stays 0 and is not pushed; the 0 only feeds the mask check below.
    const int alpha = (extension_bits & ALPHA) ? read_byte(b) : 0;
    const int scale = (extension_bits & SCALE) ? read_byte(b) : 0;
    node_list children;
    // The hint follows the width actually read, so a short recorded for a small model number stays
    // a short; brush models (names starting with '*') get no name comment.
    node_list_push(children, node_set_comment(int_field(KW_DEFAULT_MODELINDEX, modelindex,
                                                        (extension_bits & LARGE_MODEL) ? HINT_SHORT : HINT_BYTE),
                                              name_list_comment(models, model_count, modelindex, true)));
    node_list_push(children,
                   int_field(KW_DEFAULT_FRAME, frame, (extension_bits & LARGE_FRAME) ? HINT_SHORT : HINT_BYTE));
    node_list_push(children, int_field(KW_DEFAULT_COLORMAP, colormap, HINT_BYTE));
    node_list_push(children, int_field(KW_DEFAULT_SKIN, skin, HINT_BYTE));
    node_list_push(children, vector_field(KW_DEFAULT_ORIGIN, origin, HINT_COORD));
    node_list_push(children, vector_field(KW_DEFAULT_ANGLES, angles, HINT_ANGLE));
    if (extension_bits & ALPHA) node_list_push(children, int_field(KW_ALPHA, alpha, HINT_BYTE));
    if (extension_bits & SCALE) node_list_push(children, int_field(KW_SCALE, scale, HINT_BYTE));
    // Bits the writer would not give these values (a short for a model or
    // frame below 256, bits 4 to 7) are kept as recorded.
    if (extension_bits != entity_defaults_bits(modelindex, frame, extension_bits & (ALPHA | SCALE)))
        node_list_push(children, int_field(KW_MASK, extension_bits, HINT_BYTE));
    return node_list_release(children);
}

node* decode_spawnbaseline(message_buffer& b, const std::vector<std::string>& models, int model_count,
                           bool with_extension_bits) {
    const int entity = read_short(b);
    // Without extension bits, 0 selects byte widths and no alpha or scale, so a mask field appears
    // only if a byte value falls outside 0..255.
    const int extension_bits = with_extension_bits ? read_byte(b) : 0;
    node* defaults = decode_entity_defaults(b, models, model_count, extension_bits);
    // The entity field comes first and the defaults list is appended after it, so the entity
    // precedes the defaults in the children.
    return node_append(int_field(KW_ENTITY, entity, HINT_SHORT), defaults);
}

node* decode_spawnstaticsound(message_buffer& b, const std::vector<std::string>& sounds, int sound_count,
                              bool short_sound) {
    float origin[3];
    read_coord_vector(b, origin);
    const int soundnum = short_sound ? read_short(b) : read_byte(b);
    const int volume = read_byte(b);
    const int attenuation = read_byte(b);
    node_list children;
    node_list_push(children, vector_field(KW_ORIGIN, origin, HINT_COORD));
    node_list_push(children, node_set_comment(int_field(KW_SOUNDNUM, soundnum, short_sound ? HINT_SHORT : HINT_BYTE),
                                              name_list_comment(sounds, sound_count, soundnum, false)));
    // Volume is scaled by 255 and attenuation by 64, so a volume byte of 255 gives 1.0 and an
    // attenuation byte of 128 gives 2.0; the hints record these scales.
    node_list_push(children, float_field(KW_VOL, static_cast<float>(volume / 255.0), HINT_BYTE255R));
    node_list_push(children, float_field(KW_ATTENUATION, static_cast<float>(attenuation / 64.0), HINT_BYTE64));
    return node_list_release(children);
}

entity_update_values read_entity_update_fields(message_buffer& b, int bits, const entity_update_layout& layout) {
    // Value-initialisation zeroes every field, so any field whose bit is clear reads back as 0.
    entity_update_values v{};
    for (int i = 0; i < 5; ++i)
        if (bits & layout.byte_bits[i]) v.bytes[i] = read_byte(b);
    // Origin and angle reads alternate per axis to match the stream; reading all origins first
    // would misplace every later field.
    for (int i = 0; i < 3; ++i) {
        if (bits & layout.origin_bits[i]) v.origin[i] = read_coord(b);
        if (bits & layout.angle_bits[i]) v.angles[i] = read_angle(b);
    }
    return v;
}

void push_entity_update_fields(node_list& children, int bits, const entity_update_layout& layout,
                               const entity_update_values& values, const std::vector<std::string>& models,
                               int model_count) {
    constexpr int byte_keywords[] = {KW_MODELINDEX, KW_FRAME, KW_COLORMAP, KW_SKIN, KW_EFFECTS};
    constexpr int origin_keywords[] = {KW_ORIGIN_X, KW_ORIGIN_Y, KW_ORIGIN_Z};
    constexpr int angle_keywords[] = {KW_ANGLES_1, KW_ANGLES_2, KW_ANGLES_3};
    // The tree order differs from the read order: the bytes come first, then all three origins,
    // then all three angles.
    for (int i = 0; i < 5; ++i) {
        if (!(bits & layout.byte_bits[i])) continue;
        node* field = int_field(byte_keywords[i], values.bytes[i], HINT_BYTE);
        // Only the model byte (index 0) is looked up in `models`.
        if (i == 0) node_set_comment(field, name_list_comment(models, model_count, values.bytes[i], true));
        node_list_push(children, field);
    }
    for (int i = 0; i < 3; ++i)
        if (bits & layout.origin_bits[i])
            node_list_push(children, float_field(origin_keywords[i], values.origin[i], HINT_COORD));
    for (int i = 0; i < 3; ++i)
        if (bits & layout.angle_bits[i])
            node_list_push(children, float_field(angle_keywords[i], values.angles[i], HINT_ANGLE));
}

node* byte_values(message_buffer& b, std::size_t count, int hint) {
    node_list values;
    for (std::size_t i = 0; i < count; ++i) {
        const int value = read_byte(b);
        // Overrun is checked after each read, so the byte that failed is not pushed; a count of 0
        // yields an empty list.
        if (b.overrun) break;
        node_list_push(values, node_new_hint(NODE_VALUE_BYTEHEX, hint, NODE_VALUE_BYTEHEX_dup(value), 0));
    }
    return node_list_release(values);
}

node* rest_of_block(message_buffer& b, int hint) {
    // The guard gives 0 when the position is at or past the end, where end - position would
    // otherwise wrap as a size_t.
    return byte_values(b, b.position < b.end ? b.end - b.position : 0, hint);
}

node* decode_unknown_message(message_buffer& b, int id, int data_hint) {
    // The remaining bytes are taken as HINT_MESSAGE data; the id itself was already consumed by
    // the caller.
    node* data = rest_of_block(b, HINT_MESSAGE);
    node_list children;
    node_list_push(children, node_statement1(KW_ID, NODE_VALUE_BYTEHEX, HINT_MESSAGE, NODE_VALUE_BYTEHEX_dup(id), 0));
    // With no bytes left, data is null and the message holds only its id.
    if (data != nullptr) node_list_push(children, message_node(KW_DATA, data_hint, data));
    return node_list_release(children);
}

node* direction_field(int keyword, message_buffer& b) {
    float v[3];
    // read_dir fills all three floats from the one direction byte; only the first float's hint
    // causes that byte to be written.
    read_dir(b, v);
    node_list values;
    node_list_push(values, node_float_value(v[0], HINT_DIR));
    node_list_push(values, node_float_value(v[1], HINT_DIR_PART));
    node_list_push(values, node_float_value(v[2], HINT_DIR_PART));
    return message_node(keyword, HINT_NONE, node_list_release(values));
}

// Example: bits 5 (binary 101), bits 0 to 7, base -2 give the values 2 and 4.
node* bit_number_values(std::uint32_t bits, int first_bit, int last_bit, int base, int hint) {
    node_list values;
    for (int k = first_bit; k <= last_bit; ++k)
        if ((bits >> k) & 1u) node_list_push(values, node_int_value(k - base, hint));
    return node_list_release(values);
}

node* active_weapon_field(int active) {
    // Zero stands for weapon 1; otherwise each set bit k of the low byte yields k + 2, so active 3
    // gives weapons 2 and 3.
    node* values = active == 0 ? node_int_value(1, HINT_BYTE)
                               : bit_number_values(static_cast<std::uint32_t>(active), 0, 7, -2, HINT_BYTE);
    return message_node(KW_WEAPON, 0, values);
}

node* offset_comment_node(const message_buffer& b) {
    // The sum is widened to unsigned long before printing; for example, block_offset 0x100 at
    // position 5 prints "0x00000105".
    const unsigned long offset = static_cast<unsigned long>(b.block_offset) + b.position;
    // The mark is an empty node whose only content is the offset comment.
    node* mark = node_new_hint(NODE_EMPTY, HINT_DIR_PART, nullptr, 0);
    return node_set_comment(mark, node_comment_printf("0x%08lX", offset));
}
