// The QWD messages whose bytes pack several fields together: sound,
// stopsound, spawnstatic and spawnbaseline, nails, and the model and sound
// name lists.
#include <algorithm>

#include "qwd/qwd.h"
#include "qwd/qwd_write.h"
#include "qwd/qwd_write_fields.h"

using namespace qwd_fields;

namespace {

void write_message_id(const node* message, message_buffer& b) {
    write_byte(b, vocabulary_message_id(message->type));
}

// The short of sound and stopsound: the channel in the low 3 bits, the
// entity above.
constexpr int SOUND_VOLUME = 1 << 15;
constexpr int SOUND_ATTENUATION = 1 << 14;

// spawnstatic and spawnbaseline: `leading` fields by their hints, then
// origin and angles interleaved (origin 1, angle 1, origin 2, ...).
void write_spawn(node* message, message_buffer& b, int leading, const char* name) {
    write_message_id(message, b);
    node* child = node_children(message);
    for (int i = 0; i < leading; ++i, child = child->next) {
        if (child == nullptr) structure_error("%s without its fields", name);
        write_values(child, b);
    }
    node* origin = child;
    node* angles = origin != nullptr ? origin->next : nullptr;
    if (angles == nullptr) structure_error("%s without origin and angles", name);
    node* origin_value = node_children(origin);
    node* angle_value = node_children(angles);
    for (int axis = 0; axis < 3; ++axis) {
        if (origin_value == nullptr || angle_value == nullptr) structure_error("%s without three values", name);
        write_argument(origin_value, b);
        write_argument(angle_value, b);
        origin_value = origin_value->next;
        angle_value = angle_value->next;
    }
    if (angles->next != nullptr) structure_error("additional command %d in %s", angles->next->type, name);
}

// One projectile: 12 bits per origin axis (2 units a step from -4096), 4
// bits of pitch (22.5 degrees a step), then the yaw by its hint.
void write_nail(node* nail, message_buffer& b) {
    node* origin = checked(node_children(nail), KW_ORIGIN, "nail");
    int packed[3];
    const node* value = node_children(origin);
    for (int& axis : packed) {
        if (value == nullptr) structure_error("nail without three origin values");
        axis = int_of(value) / 2 + 2048;
        value = value->next;
    }
    node* pitch_field = checked(origin->next, KW_ANGLES_1, "nail");
    double pitch = static_cast<double>(float_value(pitch_field)) * 16.0 / 360.0;
    if (pitch < 0) pitch += 16.0;
    const int p = static_cast<int>(truncate_scaled(pitch));
    const auto [x, y, z] = packed;
    write_byte(b, x & 255);
    write_byte(b, ((x >> 8) & 15) | ((y & 15) << 4));
    write_byte(b, (y >> 4) & 255);
    write_byte(b, z & 255);
    write_byte(b, ((z >> 8) & 15) | ((p & 15) << 4));
    node* yaw = checked(pitch_field->next, KW_ANGLES_2, "nail");
    write_values(yaw, b);
    if (yaw->next != nullptr) structure_error("additional command %d in nail", yaw->next->type);
}

// The names of a list, each a string, and the empty one that ends the
// list. A chunk starting after index `first` has no ending when its last
// name took index 256: the reader stops there.
void write_names(const node* names, bool chunk, int first, message_buffer& b) {
    // The reader stores names at indices up to 256 and reads no further.
    if (first + node_count(names) > QWD_MAX_NAMES) structure_error("names past index %d", QWD_MAX_NAMES);
    int index = first;
    for (const node* name = names; name != nullptr; name = name->next, ++index) {
        if (name->type != NODE_VALUE_STRING || name->down == nullptr) structure_error("name list without a name");
        write_string(b, node_string(name));
    }
    if (!chunk || index < QWD_MAX_NAMES) write_byte(b, 0);
}

}  // namespace

void write_qwd_sound(node* message, message_buffer& b) {
    write_message_id(message, b);
    int packed = 0;
    for (const node* child = node_children(message); child != nullptr; child = child->next) {
        switch (child->type) {
        case KW_CHANNEL: packed += int_value(child) & 7; break;
        case KW_ENTITY: packed += (int_value(child) & 1023) << 3; break;
        case KW_VOL: packed |= SOUND_VOLUME; break;
        case KW_ATTENUATION: packed |= SOUND_ATTENUATION; break;
        case KW_SOUNDNUM:
        case KW_ORIGIN: break;
        default: structure_error("unknown sound command value %d", child->type);
        }
    }
    write_short(b, packed);
    node* channel = checked(node_children(message), KW_CHANNEL, "sound");
    node* cursor = checked(channel->next, KW_ENTITY, "sound")->next;
    for (int optional : {KW_VOL, KW_ATTENUATION}) {
        if (cursor == nullptr || cursor->type != optional) continue;
        write_values(cursor, b);
        cursor = cursor->next;
    }
    node* soundnum = checked(cursor, KW_SOUNDNUM, "sound");
    write_values(soundnum, b);
    node* origin = checked(soundnum->next, KW_ORIGIN, "sound");
    write_values(origin, b);
    if (origin->next != nullptr) structure_error("additional command %d in sound", origin->next->type);
}

void write_qwd_stopsound(node* message, message_buffer& b) {
    write_message_id(message, b);
    node* channel = checked(node_children(message), KW_CHANNEL, "stopsound");
    node* entity = checked(channel->next, KW_ENTITY, "stopsound");
    write_short(b, (int_value(channel) & 7) | ((int_value(entity) & 8191) << 3));
    if (entity->next != nullptr) structure_error("additional command %d in stopsound", entity->next->type);
}

void write_qwd_spawnstatic(node* message, message_buffer& b) { write_spawn(message, b, 4, "spawnstatic"); }

void write_qwd_spawnbaseline(node* message, message_buffer& b) { write_spawn(message, b, 5, "spawnbaseline"); }

void write_qwd_nail(node* nail, message_buffer& b) { write_nail(nail, b); }

void write_qwd_nails(node* message, message_buffer& b) {
    write_message_id(message, b);
    int count = 0;
    for (const node* nail = node_children(message); nail != nullptr; nail = nail->next, ++count)
        if (nail->type != KW_NAIL) structure_error("expected %s, found %d in %s", "nail", nail->type, "nails");
    if (count > 255) structure_error("more than 255 nails");
    write_byte(b, count);
    for (node* nail = node_children(message); nail != nullptr; nail = nail->next) write_nail(nail, b);
}

void write_qwd_download(node* message, message_buffer& b) {
    const node* size = checked(node_children(message), KW_SIZE, "download");
    const node* percent = checked(size->next, KW_PERCENT, "download");
    const node* data = percent->next;
    // The reader takes as many bytes as the size says (none for 0 or -1).
    const int count = data != nullptr ? node_count(node_children(data)) : 0;
    const int expected = std::max(int_value(size), 0);
    if (count != expected) structure_error("download of size %d with %d bytes", int_value(size), count);
    write_statement_plain(message, b);
}

void write_qwd_name_list(node* message, message_buffer& b) {
    write_message_id(message, b);
    node* first = node_children(message);
    if (first == nullptr || node_is_value(first)) {
        write_names(first, false, 0, b);  // the older layout: the whole list
        return;
    }
    checked(first, KW_FIRST, keyword_text(message->type));
    write_values(first, b);
    const int list_keyword = message->type == KW_MODELLIST ? KW_MODELS : KW_SOUNDS;
    node* names = checked(first->next, list_keyword, keyword_text(message->type));
    write_names(node_children(names), true, int_value(first), b);
    if (node* next = names->next) {
        checked(next, KW_NEXT, keyword_text(message->type));
        write_values(next, b);
        if (next->next != nullptr)
            structure_error("additional command %d in %s", next->next->type, keyword_text(message->type));
    }
}
