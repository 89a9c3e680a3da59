// QuakeWorld QWD files: the file record, recognition of binary and text QWD
// files, the reading of single blocks, the one-line summary, the vocabulary
// and the block decoder.
//
// A binary QWD file has no header: blocks back to back from the first byte
// to the last, all numbers little-endian. Every block starts with a float
// time stamp and a type byte:
//   0 client block: a 36-byte movement command (41 bytes in all);
//   1 server block: int32 length L, then L bytes of one server packet;
//   2 frame block: two int32 sequence numbers (13 bytes in all).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/command_options.h"
#include "common/runtime.h"
#include "tree/binary_output.h"
#include "qwd/qwd_extensions.h"
#include "qwd/qwd_vocabulary.h"
#include "tree/conversion.h"
#include "tree/demo_file.h"
#include "tree/node.h"

enum qwd_block_type : int {
    QWD_CLIENT_BLOCK = 0,
    QWD_SERVER_BLOCK = 1,
    QWD_FRAME_BLOCK = 2,
};
constexpr std::size_t QWD_BLOCK_START_SIZE = 5;      // time and type
constexpr std::size_t QWD_SERVER_HEADER_SIZE = 9;    // time, type and packet length
constexpr std::size_t QWD_CLIENT_BLOCK_SIZE = 41;
// A client block of the 40-byte command some clients write (a fourth byte
// after the impulse, padded to 4 bytes): the whole file has it or none.
constexpr std::size_t QWD_LONG_CLIENT_BLOCK_SIZE = 45;
constexpr std::size_t QWD_FRAME_BLOCK_SIZE = 13;
// Real recordings carry server packets far longer than the 2048-byte blocks
// the original clients wrote; the reader takes up to 64 KiB.
constexpr std::int32_t QWD_MAX_PACKET_LENGTH = 65536;
// Model and sound numbers run from 1 to 256.
constexpr int QWD_MAX_NAMES = 256;

struct recording_cut;  // tree/demo_file.h

// One open QWD file, from qwd_open to qwd_close.
// From protocol 27 on, a player's movement command carries its second
// angle only when flagged, its load always, and its speeds as shorts.
constexpr int QWD_NEW_MOVE_LAYOUT = 27;
// The capabilities of a QWD protocol. serverdata carries ten floats after
// the map name from protocol 25 on; modellist and soundlist come in chunks
// (`first`, the names, `next`) from 26 on; playerinfo has the new movement
// command layout from 27 on (QWD_NEW_MOVE_LAYOUT). The rest follow from the
// extension words (qwd_extensions.h).
constexpr std::uint32_t QWD_CAP_SERVERDATA_FLOATS = 1u << 0;
constexpr std::uint32_t QWD_CAP_CHUNKED_NAME_LISTS = 1u << 1;
constexpr std::uint32_t QWD_CAP_NEW_MOVE_LAYOUT = 1u << 2;
// Every bit of the words has a layout this program reads: without it only
// serverdata is read (to its game directory), every other message is kept
// as bytes.
constexpr std::uint32_t QWD_CAP_KNOWN_LAYOUTS = 1u << 3;
// 'FTEX' is announced: the entity updates' more-bits byte may announce
// extension bytes, removes carry no fields, and temp entity types from 14
// on are the extension types (kept as bytes).
constexpr std::uint32_t QWD_CAP_ENTITY_EXTENSIONS = 1u << 4;
// The origins of entity updates and of playerinfo are floats.
constexpr std::uint32_t QWD_CAP_FLOAT_ORIGINS = 1u << 5;
// playerinfo flags may carry their extension byte.
constexpr std::uint32_t QWD_CAP_PLAYER_BYTE = 1u << 6;
// setangle starts with a reason byte.
constexpr std::uint32_t QWD_CAP_SETANGLE_REASON = 1u << 7;
// download comes in numbered chunks of 1024 bytes.
constexpr std::uint32_t QWD_CAP_CHUNKED_DOWNLOADS = 1u << 8;

// The state of QWD protocol `version` with the words of its tag pairs
// ('FTEX', 'FTE2', 'MVD1'; 0 where a word is not announced). The decoder
// (at a binary serverdata), the parser (at a `serverversion` and its
// `extensions`) and the block writer (at a serverdata it writes) set their
// state through it.
constexpr protocol_state qwd_protocol_words(int version, std::uint32_t ftex, std::uint32_t fte2,
                                            std::uint32_t mvd1) {
    const bool known = (ftex & ~QWD_FTEX_KNOWN) == 0 && (fte2 & ~QWD_FTE2_KNOWN) == 0 && (mvd1 & ~QWD_MVD1_KNOWN) == 0;
    const bool float_coords = (ftex & FTEX_FLOATCOORDS) != 0;
    protocol_state state = protocol_with(
        version, ftex,
        (version > 24 ? QWD_CAP_SERVERDATA_FLOATS : 0u) | (version > 25 ? QWD_CAP_CHUNKED_NAME_LISTS : 0u) |
            (version >= QWD_NEW_MOVE_LAYOUT ? QWD_CAP_NEW_MOVE_LAYOUT : 0u) | (known ? QWD_CAP_KNOWN_LAYOUTS : 0u) |
            (ftex != 0 ? QWD_CAP_ENTITY_EXTENSIONS : 0u) |
            (float_coords || (mvd1 & MVD1_FLOATCOORDS) ? QWD_CAP_FLOAT_ORIGINS : 0u) |
            (ftex & QWD_FTEX_PLAYER_BYTE ? QWD_CAP_PLAYER_BYTE : 0u) |
            (mvd1 & MVD1_SETANGLE_REASON ? QWD_CAP_SETANGLE_REASON : 0u) |
            (ftex & FTEX_CHUNKEDDOWNLOADS ? QWD_CAP_CHUNKED_DOWNLOADS : 0u),
        float_coords ? message_buffer_forms{COORD_FLOAT, ANGLE_SHORT} : message_buffer_forms{});
    state.flags2 = fte2;
    state.flags3 = mvd1;
    return state;
}
// A format's state of a protocol number and the three words (QWD's above,
// MVD's with its own capability).
using qwd_protocol_derivation = protocol_state(int version, std::uint32_t ftex, std::uint32_t fte2, std::uint32_t mvd1);
// The state of protocol `version` with an 'FTEX' word alone.
constexpr protocol_state qwd_protocol(int version, std::uint32_t flags) {
    return qwd_protocol_words(version, flags, 0, 0);
}
// The words of a state, by word number (0 'FTEX', 1 'FTE2', 2 'MVD1').
constexpr std::uint32_t qwd_word(const protocol_state& state, int word) {
    return word == 0 ? state.flags : word == 1 ? state.flags2 : state.flags3;
}
// The state after a text's `extensions` statement (its tag and word
// pairs, applied in order), which follows the `serverversion` it extends.
protocol_state qwd_protocol_extend(const protocol_state& state, const node* statement);
// The words of an `extensions` statement into `words` (by word number; the
// others left as they are).
void qwd_extension_words(const node* statement, std::uint32_t (&words)[3]);
// The word number (0 'FTEX', 1 'FTE2', 2 'MVD1') of a tag name value of
// `extensions`; another value is refused (a syntax error naming its line).
int qwd_extension_tag(const node* tag);

struct qwd_record : demo_file_fields {
    // Decoder state that lasts across blocks: the model and sound names
    // announced by modellist and soundlist messages (index 0 unused, so
    // index n is model or sound number n).
    std::vector<std::string> model_names = std::vector<std::string>(QWD_MAX_NAMES + 1);
    int model_count = 0;
    std::vector<std::string> sound_names = std::vector<std::string>(QWD_MAX_NAMES + 1);
    int sound_count = 0;
    // The protocol of the last serverdata decoded; it lasts across blocks.
    protocol_state protocol = qwd_protocol(0, 0);
    // The size of the file's client blocks, found from its block chain.
    std::size_t client_block_size = QWD_CLIENT_BLOCK_SIZE;

    // Closes a file left open by an unwinding fatal error (the record is
    // not copyable: it owns its stream buffer).
    ~qwd_record();
};

// Number of blocks of a binary QWD file; 0 when it is none or holds no block.
long qwd_detect_binary(const char* name);
// The size of the client blocks of a binary QWD file: QWD_LONG_CLIENT_BLOCK_SIZE
// where only they make its block chain, else QWD_CLIENT_BLOCK_SIZE.
std::size_t qwd_client_block_size(const char* name);
// True when the file starts (after blank space and // comments, within its
// first 1000 bytes) with an `sblock`, `cblock` or `fblock` statement.
bool qwd_detect_text(const char* name);
// A recording cut short inside its last block (which qwd_detect_binary
// does not take): its complete blocks and the cut. False for anything else.
bool qwd_find_cut(const char* name, recording_cut& cut);

// Opens `name` with "rb" or "wb"; "-" opened with "wb" is standard output.
// The name lists start empty. Fatal on every failure.
void qwd_open(qwd_record& record, const char* name, const char* mode);
// Makes the record the output of the QWD block writer.
void qwd_set_output(qwd_record& record, output_flush flush = output_flush::each_block);
// True while the stream stands before the end of the file.
bool qwd_more_blocks(qwd_record& record);
// Reads the next block, whole, into `buffer`. A block cut short or of an
// unknown type: "read error"; a server packet longer than
// QWD_MAX_PACKET_LENGTH: "bad QWD file".
void qwd_read_block(qwd_record& record, message_buffer& buffer);
void qwd_close(qwd_record& record);

// The summary line of the info action; a file of another kind is reported
// and the caller goes on.
void qwd_info(const char* name, const command_options& options);


// Decodes the block in `buffer` (filled by qwd_read_block from `record`)
// into a `cblock`, `sblock` or `fblock` tree whose first child is `time`.
// Keeps the record's name lists and its protocol up to date. With offsets, every server message is preceded by a comment node
// holding its file offset and the block carries the record's block_number.
// A block whose messages run past its end leaves the buffer's overrun flag
// set and its tree is garbage: the caller releases it and reports the file
// (quake_check_block).
node* qwd_decode_block(message_buffer& buffer, qwd_record& record, bool with_offsets);
// Decodes the server message at the buffer's position (its id byte first)
// and leaves the position after it.
node* qwd_decode_message(message_buffer& buffer, qwd_record& record);
// True when a server message byte `id` (0 to 255) is read as an `unknown`
// message in a stream of `protocol`, where `first_byte` (-1: none) follows
// the id; the same for the kind byte of a connectionless packet.
bool qwd_message_is_unknown(int id, int first_byte, const protocol_state& protocol);
bool qwd_connectionless_kind_is_unknown(int kind);
// The bit field an entity update's children give in a stream of
// `protocol` (a recorded `mask` aside): the field bits, bit 15 where a byte
// of them follows the word, and the extension bits of the fields, the
// entity number and the model (qwd_write_entities.cpp).
int qwd_entity_field_bits(const node* update, const protocol_state& protocol);
// The playerinfo flag bits that carry data after weaponframe in a stream of
// `protocol` (the extension fields it reads), besides bits 0 to 8.
int qwd_player_data_bits(const protocol_state& protocol);
// The tags announced and their words as "FTEX TRANS MODELDBL FTE2 ...": each
// tag, then the names of its word's bits (an undescribed bit as "bit<n>").
std::string qwd_extension_names(const std::uint32_t (&words)[3], const bool (&announced)[3]);
