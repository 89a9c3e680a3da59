// The DEM block writer and text writer: the block outputs of the DEM
// conversions (and the block writer of the cutter).
#include "dem/dem_write.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "dem/dem.h"
#include "dem/dem_hints.h"
#include "dem/dem_vocabulary.h"
#include "dem/dem_write_fields.h"
#include "tree/binary_output.h"
#include "tree/encode.h"
#include "tree/message_decode.h"
#include "tree/tree_write.h"

using namespace dem_fields;

namespace {

// An `unknown` message whose id the reader knows would come back as that
// message, or as an entity update.
void write_unknown(node* message, message_buffer& buffer) {
    const int id = unknown_message_id(message);
    if (id >= 0 && !dem_id_is_unknown(id))
        refuse_unreadable(message, ERR_DEM_INTERNAL, "unknown message id %d is read back as another message", id);
    write_unknown_statement(message, buffer);
}

// A temp_entity whose fields are not those its type gives the reader
// would come back as other messages: the reader's own decoding of the type
// from zero bytes gives the fields it takes.
void write_plain(node* message, message_buffer& buffer) {
    if (message->type == KW_TEMP_ENTITY && node_children(message) != nullptr &&
        node_children(message)->type == KW_ENTITYTYPE) {
        static message_buffer zeros;
        static dem_record reader;
        const int type = int_field(node_children(message)) & 0xFF;
        message_buffer_load(zeros, 64, 0);
        std::memset(zeros.data, 0, 64);
        zeros.data[0] = static_cast<std::uint8_t>(message_id_in(dem_vocabulary, KW_TEMP_ENTITY));
        zeros.data[1] = static_cast<std::uint8_t>(type);
        node_ptr expected(dem_decode_message(zeros, reader));
        check_temp_entity_fields(message, node_children(expected.get()), type, ERR_DEM_INTERNAL);
    }
    write_statement_plain(message, buffer);
}

constexpr message_writer_row message_writers[] = {
    {HINT_MESSAGE, write_plain},
    {HINT_UNKNOWN_MESSAGE, write_unknown},
    {HINT_DEM_SOUND, write_dem_sound},
    {HINT_DEM_CLIENTDATA, write_dem_clientdata},
    {HINT_DEM_STOPSOUND, write_dem_stopsound},
    {HINT_DEM_UPDATECOLORS, write_dem_updatecolors},
    {HINT_DEM_SPAWNSTATIC, write_dem_spawnstatic},
    {HINT_DEM_SPAWNBASELINE, write_dem_spawnbaseline},
};

// The protocol of the last serverinfo (or version of a known protocol)
// written to the output decides whether bit 15 of updateentity chains a
// byte. As the decoder: a serverinfo sets its protocol whatever the number
// (one it does not know has the layouts of protocol 15), a version message
// only a protocol it knows. The sizes of coords and angles are the
// buffer's, which the serverinfo writer sets.
void note_protocol(node* message, protocol_state& written) {
    const bool serverinfo = message->type == KW_SERVERINFO;
    const int protocol = int_field(serverinfo ? find(message, KW_SERVERVERSION) : message);
    if (serverinfo) {
        node* flags = find(message, KW_PROTOCOLFLAGS);
        written = dem_protocol(protocol, flags != nullptr ? static_cast<std::uint32_t>(int_field(flags)) : 0);
    } else if (protocol == 15 || dem_extended_protocol(protocol)) {
        written = dem_protocol(protocol, written.flags);
    }
}

void write_message(node* message, message_buffer& buffer, protocol_state& written) {
    if (message->hint == HINT_DIR_PART) return;  // a comment node
    if (message->hint == HINT_MESSAGE && message->type == KW_SERVERINFO) {
        write_dem_serverinfo(message, buffer);
        note_protocol(message, written);
        return;
    }
    if (message->hint == HINT_MESSAGE && message->type == KW_VERSION) note_protocol(message, written);
    if (message->hint == HINT_DEM_UPDATEENTITY) {
        write_dem_updateentity(message, buffer, written.has(DEM_EXTENDED_MESSAGES));
        return;
    }
    if (message->hint == HINT_MESSAGE && message->type == KW_LOCALSOUND) {
        // The mask byte: bit 4 makes the sound number a short. A recorded
        // mask after the number gives the other bits, and may ask for the
        // short form of a small number.
        node* sound_value = first_value(message);
        const int sound = int_of(sound_value);
        int mask = dem_localsound_mask(sound);
        if (const node* recorded = sound_value->next) {
            const int bits = int_of(recorded);
            if (bits < 0 || bits > 255) {
                char text[96];
                std::snprintf(text, sizeof text, "%d does not fit the byte field localsound", bits);
                syntax_error(recorded->line, text);
            }
            mask |= bits;
        }
        write_byte(buffer, vocabulary_message_id(message->type));
        write_byte(buffer, mask);
        if (mask & 16)
            write_short(buffer, sound & 0xFFFF);
        else
            write_byte(buffer, sound);
        return;
    }
    if (const auto write = find_message_writer(message_writers, message->hint))
        write(message, buffer);
    else
        write_byte(buffer, 0);  // no writer: a `bad` message
}

}  // namespace

bool dem_encode_block(node* block, message_buffer& buffer, protocol_state& written) {
    node* camera = node_children(block);
    if (camera == nullptr || camera->type != KW_CAMERA)
        fatal_error(ERR_DEM_INTERNAL, "block doesn't start with camera");
    if (camera->next == nullptr) return false;

    block_start(buffer);
    // The coord and angle sizes the last serverinfo written chose; they last
    // from block to block of one output.
    dem_set_number_forms(written, buffer);
    node* angles[3];
    vector_values(camera, angles);
    for (node* angle : angles) write_float(buffer, float_of(angle));
    for (node* message = camera->next; message != nullptr; message = message->next) {
        write_message(message, buffer, written);
        if (buffer.overrun) block_too_long(message, ERR_DEM_INTERNAL);
    }
    written.forms = {buffer.coord_form, buffer.angle_form};
    block_finish(buffer, DEM_BLOCK_HEADER_SIZE);
    return true;
}

void dem_write_binary(node* tree, protocol_state& written) {
    if (tree == nullptr) return;
    if (tree->type == KW_TRACK) {
        node* text = node_children(tree);
        if (text != nullptr && text->type == NODE_VALUE_STRING && text->down != nullptr) {
            const char* track = node_string(text);
            const std::size_t length = std::strlen(track);
            // The reader looks for the blocks within the first 9 bytes: a
            // longer CD track text of a text makes a file it cannot read.
            if (length > DEM_MAX_TRACK_LENGTH && tree->line > 0)
                refuse_unreadable(tree, ERR_DEM_INTERNAL, "a CD track text of %zu bytes, more than %d", length,
                                  DEM_MAX_TRACK_LENGTH);
            if (length != 0) binary_output_write(track, length);
        }
        return;
    }
    if (tree->type != KW_BLOCK) fatal_error(ERR_DEM_INTERNAL, "bad block type");
    message_buffer& buffer = binary_output_buffer();
    if (dem_encode_block(tree, buffer, written)) binary_output_write(buffer.data, buffer.size);
}

void dem_write_block(node* tree, conversion& run) { dem_write_binary(tree, run.written); }

void dem_write_text(node* tree, conversion& run) {
    if (tree == nullptr) return;
    const node* first = node_children(tree);
    if (tree->type == KW_TRACK || (tree->type == KW_BLOCK && first != nullptr && first->next != nullptr))
        tree_write(run.text, tree, 0);
}
