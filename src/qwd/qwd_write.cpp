// The QWD block writer: client, server and frame blocks from their trees,
// the connectionless packets, and the table that picks each server
// message's writer by its hint.
#include "qwd/qwd_write.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qwd/qwd.h"
#include "qwd/qwd_hints.h"
#include "qwd/qwd_write_fields.h"
#include "tree/binary_output.h"
#include "tree/field_values.h"

namespace qwd_fields {

// The detail is formatted into 256 bytes, so vsnprintf truncates a longer text, and it is reported
// with the internal error code.
void structure_error(const char* format, ...) {
    char detail[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(detail, sizeof detail, format, arguments);
    va_end(arguments);
    fatal_error(ERR_QWD_INTERNAL, "%s", detail);
}

// A missing child and a child of another keyword give different messages; the wrong type is
// printed as its number, not its keyword.
node* checked(node* child, int keyword, const char* message) {
    const char* expected = keyword_text(keyword);
    if (child == nullptr) structure_error("expected %s, found NULL in %s", expected, message);
    if (child->type != keyword) structure_error("expected %s, found %d in %s", expected, child->type, message);
    return child;
}

int int_of(const node* value) { return field_values::int_of(value, ERR_QWD_INTERNAL); }

constexpr std::uint8_t QWD_TEMP_ENTITY_ID = 23;

int int_value(const node* field) { return int_of(field_values::first_value(field, ERR_QWD_INTERNAL)); }

float float_value(const node* field) {
    return field_values::float_of(field_values::first_value(field, ERR_QWD_INTERNAL), ERR_QWD_INTERNAL);
}

// Fire sets bit 0 and jump bit 1, and each value of a flag field sets that bit number, e.g. fire
// with flag 3 gives 1 | 8 = 9. Every sibling from `children` on is scanned, so the order of the
// fields does not change the result. A flag value outside 0..7 is an error formatted with
// `flag_error` and the value.
int buttons_of(node* children, const char* flag_error) {
    int buttons = 0;
    for (const node* child = children; child != nullptr; child = child->next) {
        if (child->type == KW_FIRE) buttons |= 1;
        if (child->type == KW_JUMP) buttons |= 2;
        if (child->type != KW_FLAG) continue;
        for (const node* value = node_children(child); value != nullptr; value = value->next) {
            const int bit = int_of(value);
            if (bit < 0 || bit > 7) structure_error(flag_error, bit);
            buttons |= 1 << bit;
        }
    }
    return buttons;
}

}  // namespace qwd_fields

using namespace qwd_fields;

namespace {

// The long the packet's first word (or second) takes: the sequence number
// with its top bit set when `reliable` names it.
constexpr std::uint32_t RELIABLE_BIT = 0x80000000u;
// Written as the packet's first long in place of the sequence numbers, marking a connectionless
// packet.
constexpr std::int32_t CONNECTIONLESS = -1;

// The `reliable` values: 1 marks seq1, 2 seq2.
void mark_reliable(const node* reliable, std::uint32_t& seq1, std::uint32_t& seq2, bool with_value) {
    // Each value sets the top bit of its sequence, so seq1 5 with `reliable 1` becomes 0x80000005;
    // a repeated value only sets the bit again. `with_value` only selects whether the wrong value
    // appears in the error text.
    for (const node* value = node_children(reliable); value != nullptr; value = value->next) {
        const int which = int_of(value);
        if (which == 1)
            seq1 |= RELIABLE_BIT;
        else if (which == 2)
            seq2 |= RELIABLE_BIT;
        else if (with_value)
            structure_error("wrong reliable value %d", which);
        else
            structure_error("wrong reliable value");
    }
}

// The int is cast to unsigned, so a negative number keeps its two's-complement bits.
std::uint32_t sequence_of(const node* field) { return static_cast<std::uint32_t>(int_value(field)); }

// seq1 and seq2 must follow the time in that order; a `reliable` field may come only after them.
void frame_block(node* time, message_buffer& b) {
    write_byte(b, QWD_FRAME_BLOCK);
    node* seq1 = time->next;
    if (seq1 == nullptr || seq1->type != KW_SEQ1) structure_error("no seq1 token");
    node* seq2 = seq1->next;
    if (seq2 == nullptr || seq2->type != KW_SEQ2) structure_error("no seq2 token");
    std::uint32_t first = sequence_of(seq1), second = sequence_of(seq2);
    if (node* reliable = seq2->next) {
        if (reliable->type != KW_RELIABLE) structure_error("no reliable token");
        mark_reliable(reliable, first, second, false);
    }
    write_u32(b, first);
    write_u32(b, second);
}

// A field of the movement command at `cursor`, or the error `missing`.
node* command_field(node*& cursor, int keyword, const char* missing) {
    // Advances the cursor past the field it returns, so the fields must appear in the order the
    // calls ask for them.
    node* field = cursor;
    if (field == nullptr || field->type != keyword) structure_error("%s", missing);
    cursor = field->next;
    return field;
}

// The buttons are gathered from every field first because their byte goes after speed. The byte
// order is load, angles, speed, buttons, impulse or a 0 byte, the optional impulse_pred, then
// uk_angles. Fire, jump and flag are skipped only in that order and at most once each; anything
// else left over ends in an error, at uk_angles or after it.
void client_block(node* time, message_buffer& b) {
    write_byte(b, QWD_CLIENT_BLOCK);
    const int buttons = buttons_of(time->next, "wrong flag bit value");
    node* cursor = time->next;
    write_values(command_field(cursor, KW_LOAD, "no load token"), b);
    write_values(command_field(cursor, KW_ANGLES, "no angles token"), b);
    write_values(command_field(cursor, KW_SPEED, "no speed token"), b);
    for (int keyword : {KW_FIRE, KW_JUMP, KW_FLAG})
        if (cursor != nullptr && cursor->type == keyword) cursor = cursor->next;
    write_byte(b, buttons);
    if (cursor != nullptr && cursor->type == KW_IMPULSE) {
        write_values(cursor, b);
        cursor = cursor->next;
    } else {
        write_byte(b, 0);
    }
    if (cursor != nullptr && cursor->type == KW_IMPULSE_PRED) {
        write_values(cursor, b);
        cursor = cursor->next;
    }
    write_values(command_field(cursor, KW_UK_ANGLES, "no uk_angles token"), b);
    if (cursor != nullptr) structure_error("too many tokens in cblock");
}

// The string of a connectionless message.
void write_text_of(const node* message, message_buffer& b) {
    // The first child must be a string value that has content; otherwise the message keyword is
    // named in the error.
    const node* value = node_children(message);
    if (value == nullptr || value->type != NODE_VALUE_STRING || value->down == nullptr)
        structure_error("no string in %s", keyword_text(message->type));
    write_string(b, node_string(value));
}

// The connless node must be the block's last child and hold exactly one message. The long -1 comes
// first, then the id byte and, for the kinds marked text, a string.
void connectionless_packet(node* connless, message_buffer& b) {
    if (connless->next != nullptr) structure_error("too many connectionless frames");
    write_long(b, CONNECTIONLESS);
    node* message = node_children(connless);
    if (message == nullptr || message->next != nullptr) structure_error("too many connectionless messages");
    struct kind {
        int keyword;
        int id;
        bool text;
    };
    // Maps each keyword to its id byte and to whether a string follows the id.
    static constexpr kind kinds[] = {
        {KW_CHALLENGE, 'c', true}, {KW_CONNECT, 'j', false},       {KW_PING, 'k', false},
        {KW_CONSOLE, 'n', true},   {KW_CLIENT_COMMAND, 'B', true}, {KW_DISCONNECT, 2, true},
    };
    // An unknown message whose id the reader takes as a known connectionless kind is refused,
    // since it would be read back as that kind.
    if (message->type == KW_UNKNOWN) {
        const int id = unknown_message_id(message);
        if (id >= 0 && !qwd_connectionless_kind_is_unknown(id))
            refuse_unreadable(message, ERR_QWD_INTERNAL, "unknown message id %d is read back as another message", id);
        write_unknown_statement(message, b);
        return;
    }
    for (const kind& k : kinds) {
        if (k.keyword != message->type) continue;
        write_byte(b, k.id);
        if (k.text) write_text_of(message, b);
        return;
    }
    structure_error("wrong connectionless message type");
}

// An `unknown` message whose id the reader knows in the output's protocol
// would come back as that message.
void write_unknown(node* message, message_buffer& b, const protocol_state& written) {
    // Whether an id is unknown may depend on the message's first data byte, so that byte is
    // passed, or -1 when there is no data.
    const int id = unknown_message_id(message);
    const node* data = node_children(message) != nullptr ? node_children(message)->next : nullptr;
    const node* first = data != nullptr ? node_children(data) : nullptr;
    const int first_byte = first != nullptr && first->down != nullptr ? node_int(first) & 0xFF : -1;
    if (id >= 0 && !qwd_message_is_unknown(id, first_byte, written))
        refuse_unreadable(message, ERR_QWD_INTERNAL, "unknown message id %d is read back as another message", id);
    write_unknown_statement(message, b);
}

}  // namespace

// Writes the id, then each tag and word pair of `extensions`, stepping two children at a time, and
// then the version. The words are kept by index so that `derive` gets the version and all three
// words. The field after the version or the extensions is returned for the caller to write.
node* write_qwd_serverdata_start(node* message, message_buffer& b, qwd_protocol_derivation* derive,
                                 protocol_state& protocol) {
    write_byte(b, vocabulary_message_id(KW_SERVERDATA));
    std::uint32_t words[3] = {};
    node* version = checked(node_children(message), KW_SERVERVERSION, "serverdata");
    node* next = version->next;
    if (next != nullptr && next->type == KW_EXTENSIONS) {
        for (node* tag = node_children(next); tag != nullptr; tag = tag->next->next) {
            const int word = qwd_extension_tag(tag);
            if (tag->next == nullptr) structure_error("extensions without a word");
            write_u32(b, qwd_tag_of_word(word));
            words[word] = static_cast<std::uint32_t>(int_of(tag->next));
            write_u32(b, words[word]);
        }
        next = next->next;
    }
    // The reader takes a version that is a tag as one more tag.
    if (qwd_tag_word(static_cast<std::uint32_t>(int_value(version))) >= 0)
        refuse_unreadable(version, ERR_QWD_INTERNAL, "serverversion %d is read back as an extension tag",
                          int_value(version));
    write_values(version, b);
    protocol = derive(int_value(version), words[0], words[1], words[2]);
    return next;
}

namespace {

// serverdata: its tag pairs before the protocol number, then the fields in
// order (after `game` the bytes kept where the words hold a bit of unknown
// layouts). It sets the protocol of the messages after it.
void write_serverdata(node* message, message_buffer& b, protocol_state& written) {
    // The fields after the start are written in tree order. Only a protocol with known layouts
    // takes `client`, and only one without them takes `data`. `written` changes after the whole
    // message, so every later message uses the new protocol.
    protocol_state protocol;
    node* next = write_qwd_serverdata_start(message, b, qwd_protocol_words, protocol);
    for (; next != nullptr; next = next->next) {
        if (next->type == KW_CLIENT && !protocol.has(QWD_CAP_KNOWN_LAYOUTS))
            refuse_unreadable(next, ERR_QWD_INTERNAL, "serverdata of these extensions keeps its fields after game as data");
        if (next->type == KW_DATA && protocol.has(QWD_CAP_KNOWN_LAYOUTS))
            refuse_unreadable(next, ERR_QWD_INTERNAL, "serverdata of known extensions takes client, not data");
        write_values(next, b);
    }
    written = protocol;
}

// The writers of hints that take no protocol state; write_message looks them up by hint.
constexpr message_writer_row message_writers[] = {
    {HINT_QWD_SOUND, write_qwd_sound},
    {HINT_QWD_STOPSOUND, write_qwd_stopsound},
    {HINT_QWD_SPAWNSTATIC, write_qwd_spawnstatic},
    {HINT_QWD_SPAWNBASELINE, write_qwd_spawnbaseline},
    {HINT_QWD_NAILS, write_qwd_nails},
};

// An ordinary message. A serverdata sets the layout of the playerinfo
// messages after it.
void write_plain_message(node* message, message_buffer& b, protocol_state& written) {
    // Name lists and downloads have writers of their own and skip every check below.
    if (message->type == KW_MODELLIST || message->type == KW_SOUNDLIST) {
        write_qwd_name_list(message, b);
        return;
    }
    if (message->type == KW_DOWNLOAD) {
        write_qwd_download(message, b);
        return;
    }
    if (message->type == KW_TEMP_ENTITY && node_children(message) != nullptr &&
        node_children(message)->type == KW_ENTITYTYPE) {
        // Its fields must be those its type gives the reader: the reader's
        // own decoding of the type from zero bytes gives them.
        static message_buffer zeros;
        // The static reader takes the current protocol before each use, so the decoded fields
        // follow the layout of the output so far. The type is masked to a byte: 0x105 becomes 5.
        static qwd_record reader;
        reader.protocol = written;
        const int type = int_value(node_children(message)) & 0xFF;
        message_buffer_load(zeros, 64, 0);
        std::memset(zeros.data, 0, 64);
        zeros.data[0] = QWD_TEMP_ENTITY_ID;
        zeros.data[1] = static_cast<std::uint8_t>(type);
        node_ptr expected(qwd_decode_message(zeros, reader));
        check_temp_entity_fields(message, node_children(expected.get()), type, ERR_QWD_INTERNAL);
    }
    if (message->type == KW_SERVERDATA) {
        write_serverdata(message, b, written);
        return;
    }
    // The bare-value form (or no children) is the layout without a reason, and the template form
    // is the layout with one. The form must not match what the protocol says: bare angles are
    // refused when the protocol has the reason, and the template when it lacks it.
    if (message->type == KW_SETANGLE && (node_children(message) == nullptr || node_is_value(node_children(message))) ==
                                            written.has(QWD_CAP_SETANGLE_REASON))
        refuse_unreadable(message, ERR_QWD_INTERNAL, written.has(QWD_CAP_SETANGLE_REASON)
                                                         ? "setangle takes a reason in this protocol"
                                                         : "setangle takes no reason in this protocol");
    write_statement_plain(message, b);
}

// The coord and angle forms are copied into the buffer first, so the field writers size their
// values by the output's protocol. A message with a known positive id, other than temp_entity's
// 23, is refused when this protocol keeps that id as unknown bytes. The check passes 0 as the
// first byte.
void write_message(node* message, message_buffer& b, protocol_state& written) {
    // The sizes of coords and angles of the output's protocol so far.
    b.coord_form = written.forms.coord_form;
    b.angle_form = written.forms.angle_form;
    const int id = vocabulary_message_id(message->type);
    if (message->hint != HINT_UNKNOWN_MESSAGE && message->hint != HINT_DIR_PART && id > 0 && id != 23 &&
        qwd_message_is_unknown(id, 0, written))
        refuse_unreadable(message, ERR_QWD_INTERNAL, "%s is kept as unknown bytes in this protocol",
                          keyword_text(message->type));
    // Hints whose writers need the protocol state are handled here; every other hint goes through
    // the table, and a hint missing from it is an error.
    switch (message->hint) {
    case HINT_DIR_PART: return;  // a comment node
    case HINT_MESSAGE: write_plain_message(message, b, written); return;
    case HINT_UNKNOWN_MESSAGE: write_unknown(message, b, written); return;
    case HINT_QWD_PLAYERINFO: write_qwd_playerinfo(message, b, written); return;
    case HINT_QWD_PACKETENTITIES: write_qwd_packetentities(message, b, written); return;
    case HINT_QWD_DELTAPACKETENTITIES: write_qwd_deltapacketentities(message, b, written); return;
    default: break;
    }
    const auto write = find_message_writer(message_writers, message->hint);
    if (write == nullptr) structure_error("wrong server game message hint %d", message->hint);
    write(message, b);
}

// The sequence numbers, then the messages.
void sequenced_packet(node* first, message_buffer& b, protocol_state& written) {
    // The length is checked after each message, so the error names the message that took the
    // packet past the limit.
    node* seq1 = checked(first, KW_SEQ1, "sblock");
    node* seq2 = checked(seq1->next, KW_SEQ2, "sblock");
    std::uint32_t s1 = sequence_of(seq1), s2 = sequence_of(seq2);
    node* message = seq2->next;
    if (message != nullptr && message->type == KW_RELIABLE) {
        mark_reliable(message, s1, s2, true);
        message = message->next;
    }
    write_u32(b, s1);
    write_u32(b, s2);
    for (; message != nullptr; message = message->next) {
        write_message(message, b, written);
        // The reader takes at most QWD_MAX_PACKET_LENGTH bytes of a packet.
        if (b.overrun || b.position - QWD_SERVER_HEADER_SIZE > static_cast<std::size_t>(QWD_MAX_PACKET_LENGTH))
            block_too_long(message, ERR_QWD_INTERNAL);
    }
}

// A 0 is written in place of the length and filled in once the packet is complete. If the packet
// ends at QWD_SERVER_HEADER_SIZE + 120, the long 120 is written at QWD_BLOCK_START_SIZE and the
// position is restored to the end.
void server_block(node* time, message_buffer& b, protocol_state& written) {
    write_byte(b, QWD_SERVER_BLOCK);
    write_long(b, 0);  // the packet length, filled in at the end
    node* first = time->next;
    if (first != nullptr && first->type == KW_CONNLESS)
        connectionless_packet(first, b);
    else
        sequenced_packet(first, b, written);
    const std::size_t length = b.position - QWD_SERVER_HEADER_SIZE;
    if (b.overrun || length > static_cast<std::size_t>(QWD_MAX_PACKET_LENGTH))
        structure_error("server packet longer than %d bytes", QWD_MAX_PACKET_LENGTH);
    const std::size_t end = b.position;
    b.position = QWD_BLOCK_START_SIZE;
    write_long(b, static_cast<std::int32_t>(length));
    b.position = end;
}

}  // namespace

void qwd_write_message(node* message, message_buffer& buffer, protocol_state& written) {
    write_message(message, buffer, written);
}

// The buffer is restarted for each block, and every block type begins with its time as a float.
// The size is set to the final position for the caller.
void qwd_encode_block(node* block, message_buffer& b, protocol_state& written) {
    message_buffer_start_writing(b);
    node* time = node_children(block);
    if (time == nullptr || time->type != KW_TIME) structure_error("no time token");
    write_float(b, float_value(time));
    switch (block->type) {
    case KW_FBLOCK: frame_block(time, b); break;
    case KW_CBLOCK: client_block(time, b); break;
    case KW_SBLOCK: server_block(time, b, written); break;
    default: structure_error("bad block type %d", block->type);
    }
    b.size = b.position;
}

// A null tree writes nothing. `run.written` carries the protocol from one block to the next, so a
// serverdata sets the layout of every later block.
void qwd_write_block(node* tree, conversion& run) {
    if (tree == nullptr) return;
    message_buffer& buffer = binary_output_buffer();
    qwd_encode_block(tree, buffer, run.written);
    binary_output_write(buffer.data, buffer.size);
}
