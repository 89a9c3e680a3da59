// The QWD block decoder: one block of a QWD file into a `cblock`, `sblock`
// or `fblock` tree, and the table of server messages.
//
// Each message decoder reads its fields in binary order through the
// buffer's codecs and then builds its children in tree order. The codecs
// own the bounds: a message that runs past the block's end reads zeros and
// sets the buffer's overrun flag, which the conversion driver turns into
// "bad QWD file".
#include <iterator>
#include <string>

#include "qwd/qwd_decode_fields.h"
#include "qwd/qwd_grammar.h"

namespace {

using qwd_kind = message_kind<qwd_record>;

// Ids that qwd_message_is_unknown treats apart: serverdata is never kept as bytes, while
// temp_entity and download may be, depending on the protocol's capabilities.
constexpr int QWD_SERVERDATA_ID = 11;
constexpr int QWD_TEMP_ENTITY_ID = 23;
constexpr int QWD_DOWNLOAD_ID = 41;

// The count of floats a serverdata carries after its map name when QWD_CAP_SERVERDATA_FLOATS is
// set (protocol 25 on); they go into one uk_floats node.
constexpr int QWD_SERVERDATA_FLOATS = 10;

// --- Server messages -------------------------------------------------------------

// The tag pairs before the protocol number, as `extensions`: each tag's
// name and its word, in the order of the file, commented with the names of
// the words' bits.
node* extensions_field(node_list& pairs, const std::uint32_t (&words)[3], const bool (&announced)[3]) {
    // Releasing the pairs into the node leaves `pairs` empty. The comment lists each announced tag
    // with its set bits, for example "FTEX" followed by one name per set bit, so a reader of the
    // text sees what the words mean.
    node* field = message_node(KW_EXTENSIONS, 0, node_list_release(pairs));
    const std::string names = qwd_extension_names(words, announced);
    return node_set_comment(field, node_comment_dup(names.c_str()));
}

}  // namespace

// Reads the start of serverdata: any tag and word pairs, the version, the age and the game
// directory. It sets `protocol` from them through `derive`, which lets another format supply its
// own capabilities. Returns true when the caller may read the rest; false when the rest of the
// block was taken as data.
bool decode_qwd_serverdata_start(message_buffer& b, node_list& children, protocol_state& protocol,
                                 qwd_protocol_derivation* derive) {
    std::uint32_t words[3] = {};
    bool announced[3] = {};
    node_list pairs;
    std::uint32_t first = read_u32(b);
    // Each long is tried as a tag; the first one that is not a tag is the version. Example: FTEX
    // tag, word, 28 gives words[0] set and version 28. A repeated tag overwrites its word but
    // pushes a second pair. An overrun ends the loop.
    for (int word = qwd_tag_word(first); word >= 0 && !b.overrun; word = qwd_tag_word(first)) {
        words[word] = read_u32(b);
        announced[word] = true;
        node_list_push(pairs, node_string_value(qwd_tag_names[word], HINT_NONE));
        node_list_push(pairs, node_int_value(static_cast<std::int32_t>(words[word]), HINT_LONG));
        first = read_u32(b);
    }
    const int version = static_cast<std::int32_t>(first);
    const int age = read_long(b);
    char game[MESSAGE_STRING_SIZE];
    read_string(b, game);
    // Later messages of this block and the blocks after it take their
    // layout from this version and these words.
    protocol = derive(version, words[0], words[1], words[2]);

    // Tree order: serverversion, then extensions only when at least one pair was read, then age
    // and game.
    node_list_push(children, int_field(KW_SERVERVERSION, version, HINT_LONG));
    if (pairs.head != nullptr) node_list_push(children, extensions_field(pairs, words, announced));
    node_list_push(children, int_field(KW_AGE, age, HINT_LONG));
    node_list_push(children, string_field(KW_GAME, game));
    // When every bit of the announced words has a known layout, the caller goes on to the format's
    // own fields and the map name.
    if (protocol.has(QWD_CAP_KNOWN_LAYOUTS)) return true;
    // The words hold a bit whose layouts are not known here: what follows
    // is kept as it is.
    if (node* data = rest_of_block(b, HINT_MESSAGE)) node_list_push(children, message_node(KW_DATA, 0, data));
    return false;
}

// Reads one byte under `keyword` and then three angles in the buffer's current angle form, in the
// same order for the binary and the tree.
node* decode_qwd_byte_and_angles(message_buffer& b, int keyword) {
    const int value = read_byte(b);
    float angles[3];
    for (float& angle : angles) angle = read_angle(b);
    node_list children;
    node_list_push(children, int_field(keyword, value, HINT_BYTE));
    node_list_push(children, vector_field(KW_ANGLES, angles, HINT_ANGLE));
    return node_list_release(children);
}

// Finishes a serverdata whose start returned true: the map name, and from protocol 25 on the ten
// floats. It then releases the whole child list, including the fields the start pushed.
node* decode_qwd_serverdata_end(message_buffer& b, node_list& children, const protocol_state& protocol) {
    char mapname[MESSAGE_STRING_SIZE];
    read_string(b, mapname);
    node_list_push(children, string_field(KW_MAPNAME, mapname));
    if (protocol.has(QWD_CAP_SERVERDATA_FLOATS)) {
        node_list values;
        for (int i = 0; i < QWD_SERVERDATA_FLOATS; ++i) node_list_push(values, node_float_value(read_float(b), HINT_FLOAT));
        node_list_push(children, message_node(KW_UK_FLOATS, 0, node_list_release(values)));
    }
    return node_list_release(children);
}

namespace {

// qwd_protocol_words updates record.protocol as a side effect, so later messages of this block,
// and later blocks, take their layout from it. QWD's own field between the shared start and end is
// the client byte. When the start returns false, only the start's fields and the data node are
// returned.
node* serverdata(message_buffer& b, qwd_record& record) {
    node_list children;
    if (!decode_qwd_serverdata_start(b, children, record.protocol, qwd_protocol_words))
        return node_list_release(children);
    node_list_push(children, int_field(KW_CLIENT, read_byte(b), HINT_BYTE));
    return decode_qwd_serverdata_end(b, children, record.protocol);
}

// With the reason byte of the extension (teleport, respawn) the angles
// follow as a field of their own.
node* setangle(message_buffer& b, qwd_record& record) {
    // Without the reason capability, setangle carries only its three angles.
    if (!record.protocol.has(QWD_CAP_SETANGLE_REASON)) return decode_angle_values(b);
    return decode_qwd_byte_and_angles(b, KW_REASON);
}

// The short holds the channel, a 10-bit entity and two flags that say
// whether the volume and the attenuation follow.
node* sound(message_buffer& b, qwd_record& record) {
    // The mask drops any sign extension. Example: packed 0xC00B sets both flags, so the volume
    // byte, then the attenuation byte, then the sound number follow. The low bits go to
    // push_channel_and_entity with the entity mask 1023.
    const int packed = read_short(b) & 0xFFFF;
    const bool has_volume = packed & 0x8000;
    const bool has_attenuation = packed & 0x4000;
    const int volume = has_volume ? read_byte(b) : 0;
    const int attenuation = has_attenuation ? read_byte(b) : 0;
    const int soundnum = read_byte(b);

    node_list children;
    push_channel_and_entity(children, packed, 1023);
    // The volume byte is scaled by 1/255 (255 gives 1.0) and the attenuation byte by 1/64 (64
    // gives 1.0); a field is pushed only when its flag bit is set.
    if (has_volume) node_list_push(children, float_field(KW_VOL, static_cast<float>(volume / 255.0), HINT_BYTE255R));
    if (has_attenuation)
        node_list_push(children, float_field(KW_ATTENUATION, static_cast<float>(attenuation / 64.0), HINT_BYTE64));
    // The comment names the sound from the record's soundlist, so sound numbers read before a
    // soundlist get whatever the list then holds.
    node_list_push(children, node_set_comment(int_field(KW_SOUNDNUM, soundnum, HINT_BYTE),
                                              qwd_sound_comment(record, soundnum)));
    node_list_push(children, decode_coord_vector_field(b, KW_ORIGIN));
    return node_list_release(children);
}

// The save and take values decode_damage reports are not used here.
node* damage(message_buffer& b, qwd_record&) {
    int save = 0, take = 0;
    return decode_damage(b, save, take);
}

// Types 2 and 12 carry a count before their origin, 5, 6 and 9 are beams;
// 14 and above carry nothing after the type.
node* temp_entity(message_buffer& b, qwd_record&) {
    node_list children;
    // Examples: type 2 reads a count and then an origin; type 5 reads beam fields; type 14 or
    // above reads nothing more, and so does the count check, which only matches 2 and 12.
    const int type = read_byte(b);
    node_list_push(children, int_field(KW_ENTITYTYPE, type, HINT_BYTE));
    if (type == 2 || type == 12) node_list_push(children, int_field(KW_COUNT, read_byte(b), HINT_BYTE));
    if (type == 5 || type == 6 || type == 9)
        push_beam_fields(children, b);
    else if (type < 14)
        node_list_push(children, decode_coord_vector_field(b, KW_ORIGIN));
    return node_list_release(children);
}

node* intermission(message_buffer& b, qwd_record&) {
    node_list children;
    // The origin is read in the buffer's coordinate form and the angles in its angle form; both
    // forms were set by qwd_decode_message from the protocol.
    node_list_push(children, decode_coord_vector_field(b, KW_ORIGIN));
    float angles[3];
    for (float& angle : angles) angle = read_angle(b);
    node_list_push(children, vector_field(KW_ANGLES, angles, HINT_ANGLE));
    return node_list_release(children);
}

node* updateentertime(message_buffer& b, qwd_record&) {
    const int player = read_byte(b);
    node_list children;
    node_list_push(children, int_field(KW_PLAYER, player, HINT_BYTE));
    node_list_push(children, message_node(KW_ENTERTIME, 0, decode_time_value(b)));
    return node_list_release(children);
}

node* updateuserinfo(message_buffer& b, qwd_record&) {
    const int player = read_byte(b);
    // The user number is a 32-bit long; the string after it is the userinfo text.
    const int user = read_long(b);
    char text[MESSAGE_STRING_SIZE];
    node_list children;
    node_list_push(children, int_field(KW_PLAYER, player, HINT_BYTE));
    node_list_push(children, int_field(KW_USER, user, HINT_LONG));
    node_list_push(children, string_field(KW_STRING, read_string(b, text)));
    return node_list_release(children);
}

// A piece of a file the server sends: its size (-1 when the file is
// missing), the percentage done, and the bytes.
node* download(message_buffer& b, qwd_record&) {
    // Size is a signed short: -1 (a missing file) runs the loop zero times. The overrun check
    // stops a size that reaches past the block from building a node for every byte.
    const int size = read_short(b);
    const int percent = read_byte(b);
    node_list data;
    for (int i = 0; i < size && !b.overrun; ++i)
        node_list_push(data, node_new_hint(NODE_VALUE_BYTEHEX, HINT_MESSAGE, NODE_VALUE_BYTEHEX_dup(read_byte(b)), 0));
    node_list children;
    node_list_push(children, int_field(KW_SIZE, size, HINT_SHORT));
    node_list_push(children, int_field(KW_PERCENT, percent, HINT_BYTE));
    node_list_push(children, message_node(KW_DATA, 0, node_list_release(data)));
    return node_list_release(children);
}

// A key and its value; setinfo names the player first.
node* key_and_value(message_buffer& b) {
    // Key first, then value, in both the binary and the tree; serverinfo uses this alone.
    char key[MESSAGE_STRING_SIZE];
    char value[MESSAGE_STRING_SIZE];
    read_string(b, key);
    read_string(b, value);
    node_list children;
    node_list_push(children, string_field(KW_NAME, key));
    node_list_push(children, string_field(KW_STRING, value));
    return node_list_release(children);
}

node* setinfo(message_buffer& b, qwd_record&) {
    const int player = read_byte(b);
    // node_append puts the player byte ahead of the key and value, matching the binary order.
    return node_append(int_field(KW_PLAYER, player, HINT_BYTE), key_and_value(b));
}

// --- The message table ----------------------------------------------------------

constexpr qwd_kind none = {0, 0, nullptr};
// These helpers build table rows with captureless lambdas, which convert to plain function
// pointers and so keep the table constexpr.
constexpr qwd_kind no_fields(int keyword) {
    return {keyword, HINT_MESSAGE, [](message_buffer&, qwd_record&) { return decode_no_fields(); }};
}
constexpr qwd_kind byte_value(int keyword) {
    return {keyword, HINT_MESSAGE, [](message_buffer& b, qwd_record&) { return decode_byte_value(b); }};
}
constexpr qwd_kind string_value(int keyword) {
    return {keyword, HINT_MESSAGE, [](message_buffer& b, qwd_record&) { return decode_string_value(b); }};
}
constexpr qwd_kind float_value(int keyword) {
    return {keyword, HINT_MESSAGE, [](message_buffer& b, qwd_record&) { return decode_float_value(b); }};
}

// Indexed by message id; ids without a keyword decode as `unknown`.
constexpr qwd_kind message_kinds[] = {
    none,                                                                                   // 0
    none,                                                                                   // 1
    no_fields(KW_DISCONNECT),                                                               // 2
    {KW_UPDATESTAT, HINT_MESSAGE,
     [](message_buffer& b, qwd_record&) { return decode_int_pair(b, KW_INDEX, HINT_BYTE, KW_VALUE, HINT_BYTE); }},
    none,                                                                                   // 4
    none,                                                                                   // 5
    {KW_SOUND, HINT_QWD_SOUND, sound},                                                      // 6
    none,                                                                                   // 7
    {KW_PRINT, HINT_MESSAGE,
     [](message_buffer& b, qwd_record&) { return decode_byte_and_string(b, KW_LEVEL, KW_STRING); }},
    string_value(KW_STUFFTEXT),                                                             // 9
    {KW_SETANGLE, HINT_MESSAGE, setangle},                                                  // 10
    {KW_SERVERDATA, HINT_MESSAGE, serverdata},                                              // 11
    {KW_LIGHTSTYLE, HINT_MESSAGE,
     [](message_buffer& b, qwd_record&) { return decode_byte_and_string(b, KW_STYLE, KW_STRING); }},
    none,                                                                                   // 13
    {KW_UPDATEFRAGS, HINT_MESSAGE,
     [](message_buffer& b, qwd_record&) { return decode_int_pair(b, KW_PLAYER, HINT_BYTE, KW_FRAGS, HINT_SHORT); }},
    none,                                                                                   // 15
    {KW_STOPSOUND, HINT_QWD_STOPSOUND, [](message_buffer& b, qwd_record&) { return decode_stopsound(b); }},
    none,                                                                                   // 17
    none,                                                                                   // 18
    {KW_DAMAGE, HINT_MESSAGE, damage},                                                      // 19
    {KW_SPAWNSTATIC, HINT_QWD_SPAWNSTATIC,
     [](message_buffer& b, qwd_record& r) { return decode_entity_defaults(b, r.model_names, r.model_count); }},
    none,                                                                                   // 21
    {KW_SPAWNBASELINE, HINT_QWD_SPAWNBASELINE,
     [](message_buffer& b, qwd_record& r) { return decode_spawnbaseline(b, r.model_names, r.model_count); }},
    {KW_TEMP_ENTITY, HINT_MESSAGE, temp_entity},                                            // 23
    byte_value(KW_SETPAUSE),                                                                // 24
    none,                                                                                   // 25
    string_value(KW_CENTERPRINT),                                                           // 26
    no_fields(KW_KILLEDMONSTER),                                                            // 27
    no_fields(KW_FOUNDSECRET),                                                              // 28
    {KW_SPAWNSTATICSOUND, HINT_MESSAGE,
     [](message_buffer& b, qwd_record& r) { return decode_spawnstaticsound(b, r.sound_names, r.sound_count); }},
    {KW_INTERMISSION, HINT_MESSAGE, intermission},                                          // 30
    string_value(KW_FINALE),                                                                // 31
    byte_value(KW_CDTRACK),                                                                 // 32
    no_fields(KW_SELLSCREEN),                                                               // 33
    no_fields(KW_SMALLKICK),                                                                // 34
    no_fields(KW_BIGKICK),                                                                  // 35
    {KW_UPDATEPING, HINT_MESSAGE,
     [](message_buffer& b, qwd_record&) { return decode_int_pair(b, KW_PLAYER, HINT_BYTE, KW_PING, HINT_SHORT); }},
    {KW_UPDATEENTERTIME, HINT_MESSAGE, updateentertime},                                    // 37
    {KW_UPDATESTATLONG, HINT_MESSAGE,
     [](message_buffer& b, qwd_record&) { return decode_int_pair(b, KW_INDEX, HINT_BYTE, KW_VALUE, HINT_LONG); }},
    {KW_MUZZLEFLASH, HINT_MESSAGE, [](message_buffer& b, qwd_record&) { return decode_short_value(b); }},
    {KW_UPDATEUSERINFO, HINT_MESSAGE, updateuserinfo},                                      // 40
    {KW_DOWNLOAD, HINT_MESSAGE, download},                                                  // 41
    {KW_PLAYERINFO, HINT_QWD_PLAYERINFO, decode_qwd_playerinfo},                            // 42
    {KW_NAILS, HINT_QWD_NAILS, decode_qwd_nails},                                           // 43
    byte_value(KW_CHOKE),                                                                   // 44
    {KW_MODELLIST, HINT_MESSAGE, decode_qwd_modellist},                                     // 45
    {KW_SOUNDLIST, HINT_MESSAGE, decode_qwd_soundlist},                                     // 46
    {KW_PACKETENTITIES, HINT_QWD_PACKETENTITIES, decode_qwd_packetentities},                // 47
    {KW_DELTAPACKETENTITIES, HINT_QWD_DELTAPACKETENTITIES, decode_qwd_deltapacketentities}, // 48
    float_value(KW_MAXSPEED),                                                               // 49
    float_value(KW_ENTGRAVITY),                                                             // 50
    {KW_SETINFO, HINT_MESSAGE, setinfo},                                                    // 51
    {KW_SERVERINFO, HINT_MESSAGE, [](message_buffer& b, qwd_record&) { return key_and_value(b); }},
    {KW_UPDATEPL, HINT_MESSAGE,
     [](message_buffer& b, qwd_record&) { return decode_int_pair(b, KW_PLAYER, HINT_BYTE, KW_LOSS, HINT_BYTE); }},
};
// 54 rows cover ids 0 to 53; an id past the end is unknown by the range check in
// qwd_message_is_unknown.
static_assert(std::size(message_kinds) == 54);
// Row i decodes the message the vocabulary gives id i (which the writers
// write), and the parser gives that message the hint the decoder gives it
// (which selects its writer): the three tables cannot drift apart.
static_assert(rows_are_message_ids(message_kinds, qwd_vocabulary));
static_assert(parser_gives_decoder_hints(message_kinds, grammar::qwd_messages));

}  // namespace

// Traces: id 60 gives true; id 11 always gives false. With an unknown word bit, every other id
// gives true. Id 41 with chunked downloads gives true. Id 23 under FTEX gives true if CSQC is
// announced, no byte follows, or the type is 14 or more; for type 3 without CSQC it gives false.
bool qwd_message_is_unknown(int id, int first_byte, const protocol_state& protocol) {
    if (id < 0 || id >= static_cast<int>(std::size(message_kinds)) || message_kinds[id].keyword == 0) return true;
    if (id == QWD_SERVERDATA_ID) return false;
    // A word bit of unknown layouts: nothing after serverdata is read.
    if (!protocol.has(QWD_CAP_KNOWN_LAYOUTS)) return true;
    // Chunked downloads, and the temp entity types of the extensions
    // (from 14 on; every type where game code may read them) are kept.
    if (id == QWD_DOWNLOAD_ID && protocol.has(QWD_CAP_CHUNKED_DOWNLOADS)) return true;
    if (id == QWD_TEMP_ENTITY_ID && protocol.has(QWD_CAP_ENTITY_EXTENSIONS))
        return (protocol.flags & FTEX_CSQC) != 0 || first_byte < 0 || first_byte >= 14;
    return false;
}

// Exactly the six kinds connectionless_message decodes by name; any other kind byte becomes an
// unknown message.
bool qwd_connectionless_kind_is_unknown(int kind) {
    return kind != 'c' && kind != 'j' && kind != 'k' && kind != 'n' && kind != 'B' && kind != 2;
}

namespace {

// --- Blocks -------------------------------------------------------------------------

// The 36 bytes of a client block: one movement command.
void client_block(node_list& children, message_buffer& b) {
    // Binary order: load, three float angles, three short speeds, buttons, impulse, the optional
    // long, then three more floats. The tree keeps the same order but drops a zero impulse.
    const int load = read_long(b);
    float angles[3];
    for (float& angle : angles) angle = read_float(b);
    int speed[3];
    for (int& s : speed) s = read_short(b);
    const int buttons = read_byte(b);
    const int impulse = read_byte(b);
    // The 40-byte command: a fourth byte and the padding after it.
    const bool long_command = b.end == QWD_LONG_CLIENT_BLOCK_SIZE;
    const int impulse_pred = long_command ? read_long(b) : 0;
    float second_angles[3];
    for (float& angle : second_angles) angle = read_float(b);

    node_list_push(children, int_field(KW_LOAD, load, HINT_LONG));
    node_list_push(children, vector_field(KW_ANGLES, angles, HINT_FLOAT));
    node_list_push(children, node_statement3(KW_SPEED, NODE_VALUE_INT, HINT_SHORT, NODE_VALUE_INT_dup(speed[0]),
                                             NODE_VALUE_INT_dup(speed[1]), NODE_VALUE_INT_dup(speed[2]), 0));
    push_buttons(children, buttons);
    if (impulse != 0) node_list_push(children, int_field(KW_IMPULSE, impulse, HINT_BYTE));
    if (long_command) node_list_push(children, int_field(KW_IMPULSE_PRED, impulse_pred, HINT_LONG));
    node_list_push(children, vector_field(KW_UK_ANGLES, second_angles, HINT_FLOAT));
}

void frame_block(node_list& children, message_buffer& b) {
    // Two sequence longs, pushed as read, with no reliable-bit handling unlike a server block.
    const int seq1 = read_long(b);
    const int seq2 = read_long(b);
    node_list_push(children, int_field(KW_SEQ1, seq1, HINT_LONG));
    node_list_push(children, int_field(KW_SEQ2, seq2, HINT_LONG));
}

node* connless_string(message_buffer& b, int keyword) {
    return message_node(keyword, HINT_MESSAGE, decode_string_value(b));
}

// A packet outside the connection (its first long all ones): one kind byte
// and what that kind carries. Bytes after it are not looked at.
node* connectionless_message(message_buffer& b) {
    // Only the kind byte is read before the switch. The kinds 'j' and 'k' carry no fields, and the
    // other named kinds carry one string.
    const int kind = read_byte(b);
    node* message;
    switch (kind) {
    case 'c': message = connless_string(b, KW_CHALLENGE); break;
    case 'j': message = message_node(KW_CONNECT, HINT_MESSAGE, nullptr); break;
    case 'k': message = message_node(KW_PING, HINT_MESSAGE, nullptr); break;
    case 'n': message = connless_string(b, KW_CONSOLE); break;
    case 'B': message = connless_string(b, KW_CLIENT_COMMAND); break;
    case 2: message = connless_string(b, KW_DISCONNECT); break;
    default: message = message_node(KW_UNKNOWN, HINT_UNKNOWN_MESSAGE, decode_unknown_message(b, kind)); break;
    }
    return message_node(KW_CONNLESS, HINT_MESSAGE, message);
}

// A first long of all ones marks a packet outside the connection. Otherwise the top bit of each
// sequence long is its reliable flag.
constexpr std::uint32_t QWD_CONNECTIONLESS = 0xFFFFFFFFu;
constexpr std::uint32_t QWD_RELIABLE_BIT = 0x80000000u;

void server_block(node_list& children, message_buffer& b, qwd_record& record, bool with_offsets) {
    // The length was already used by the reader to size the buffer, so its value is skipped here.
    read_long(b);  // the packet length; the buffer's end already says it
    const std::uint32_t s1 = read_u32(b);
    if (s1 == QWD_CONNECTIONLESS) {
        node_list_push(children, connectionless_message(b));
        // The tree has no place for them: the output will lack them.
        if (!b.overrun && b.position < b.end)
            warning_message("%s: block %ld at offset %ld: the %zu bytes after its connectionless message are dropped",
                            record.name.c_str(), record.block_number, b.block_offset, b.end - b.position);
        return;
    }
    const std::uint32_t s2 = read_u32(b);
    // The sequences are stored without their top bit, and the bits move to a reliable node listing
    // 1 and/or 2. Example: s1 0x80000005 with s2 3 gives seq1 5, seq2 3 and reliable 1.
    node_list_push(children, int_field(KW_SEQ1, static_cast<int>(s1 & ~QWD_RELIABLE_BIT), HINT_LONG));
    node_list_push(children, int_field(KW_SEQ2, static_cast<int>(s2 & ~QWD_RELIABLE_BIT), HINT_LONG));
    if ((s1 | s2) & QWD_RELIABLE_BIT) {
        node_list values;
        if (s1 & QWD_RELIABLE_BIT) node_list_push(values, node_int_value(1, HINT_NONE));
        if (s2 & QWD_RELIABLE_BIT) node_list_push(values, node_int_value(2, HINT_NONE));
        node_list_push(children, message_node(KW_RELIABLE, 0, node_list_release(values)));
    }
    // The rest of the packet is read message by message through qwd_decode_message until the
    // buffer's end, with offsets when asked.
    decode_messages_to_end(children, b, record, with_offsets, qwd_decode_message);
}

}  // namespace

// Both comment helpers look numbers up in the record's name lists, so they reflect the last
// modellist or soundlist decoded.
char* qwd_model_comment(const qwd_record& record, int n) {
    return name_list_comment(record.model_names, record.model_count, n, true);
}

char* qwd_sound_comment(const qwd_record& record, int n) {
    return name_list_comment(record.sound_names, record.sound_count, n, false);
}

// Bit 0 becomes fire and bit 1 jump. Bits 2 to 7 go to bit_number_values, and a flag node is
// pushed only when it returns values.
void push_buttons(node_list& children, int buttons) {
    if (buttons & 1) node_list_push(children, flag_field(KW_FIRE));
    if (buttons & 2) node_list_push(children, flag_field(KW_JUMP));
    if (node* flags = bit_number_values(static_cast<std::uint32_t>(buttons), 2, 7, 0, HINT_BYTE))
        node_list_push(children, message_node(KW_FLAG, 0, flags));
}

node* qwd_decode_message(message_buffer& buffer, qwd_record& record) {
    // A serverdata earlier in the block may have changed the sizes.
    buffer.coord_form = record.protocol.forms.coord_form;
    buffer.angle_form = record.protocol.forms.angle_form;
    const int id = read_byte(buffer);
    // Peeks at the byte after the id without moving the position; it is -1 when the message is
    // only its id.
    const int first_byte = buffer.position < buffer.end ? buffer.data[buffer.position] : -1;
    // A known id that the protocol makes unknown is kept as bytes under its own id. Every other
    // id, including those without a keyword, goes through the table.
    if (qwd_message_is_unknown(id, first_byte, record.protocol) && id >= 0 &&
        id < static_cast<int>(std::size(message_kinds)) && message_kinds[id].keyword != 0)
        return decode_unknown_kept(buffer, id);
    return decode_message_of_table(buffer, record, id, message_kinds);
}

// Trace: only word 0 announced, with bits 3 and 5 set, gives the tag name and then a name for each
// bit; a bit with no name in qwd_word_bit_names is written as "bit5". Tags not announced add
// nothing, even with nonzero words.
std::string qwd_extension_names(const std::uint32_t (&words)[3], const bool (&announced)[3]) {
    std::string names;
    for (int word = 0; word < 3; ++word) {
        if (!announced[word]) continue;
        if (!names.empty()) names += ' ';
        names += qwd_tag_names[word];
        for (int bit = 0; bit < 32; ++bit) {
            if (!((words[word] >> bit) & 1u)) continue;
            const char* name = qwd_word_bit_names[word][bit];
            names += ' ';
            names += name != nullptr ? name : "bit" + std::to_string(bit);
        }
    }
    return names;
}

node* qwd_decode_block(message_buffer& buffer, qwd_record& record, bool with_offsets) {
    // Decoding always starts at offset 0, whatever position an earlier use of the buffer left.
    buffer.position = 0;
    node_list children;
    node_list_push(children, message_node(KW_TIME, HINT_MESSAGE, decode_time_value(buffer)));
    // The time was read first, so the type byte sits at offset 4, as the block layout puts it
    // after the float time.
    const int type = read_byte(buffer);
    int keyword = 0;
    switch (type) {
    case QWD_CLIENT_BLOCK:
        keyword = KW_CBLOCK;
        client_block(children, buffer);
        break;
    case QWD_SERVER_BLOCK:
        keyword = KW_SBLOCK;
        server_block(children, buffer, record, with_offsets);
        break;
    case QWD_FRAME_BLOCK:
        keyword = KW_FBLOCK;
        frame_block(children, buffer);
        break;
    default:
        // The reader refuses such blocks; a buffer filled otherwise is no
        // QWD block.
        fatal_error(ERR_BAD_QWD, "%s", record.name.c_str());
    }
    node* block = message_node(keyword, HINT_NONE, node_list_release(children));
    // With offsets, the block's comment holds record.block_number in decimal, to match the offset
    // comments of its messages.
    if (with_offsets) node_set_comment(block, node_comment_printf("%li", record.block_number));
    return block;
}
