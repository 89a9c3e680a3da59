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
#include "qwd/qwd_vocabulary.h"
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
// command layout from 27 on (QWD_NEW_MOVE_LAYOUT).
constexpr std::uint32_t QWD_CAP_SERVERDATA_FLOATS = 1u << 0;
constexpr std::uint32_t QWD_CAP_CHUNKED_NAME_LISTS = 1u << 1;
constexpr std::uint32_t QWD_CAP_NEW_MOVE_LAYOUT = 1u << 2;
// The state of QWD protocol `version` (no extension word yet). The decoder
// (at a binary serverdata), the parser (at a `serverversion`) and the block
// writer (at a serverdata it writes) set their state through it.
constexpr protocol_state qwd_protocol(int version, std::uint32_t flags) {
    return protocol_with(version, flags,
                         (version > 24 ? QWD_CAP_SERVERDATA_FLOATS : 0u) |
                             (version > 25 ? QWD_CAP_CHUNKED_NAME_LISTS : 0u) |
                             (version >= QWD_NEW_MOVE_LAYOUT ? QWD_CAP_NEW_MOVE_LAYOUT : 0u));
}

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

    // Closes a file left open by an unwinding fatal error (the record is
    // not copyable: it owns its stream buffer).
    ~qwd_record();
};

// Number of blocks of a binary QWD file; 0 when it is none or holds no block.
long qwd_detect_binary(const char* name);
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
// message; the same for the kind byte of a connectionless packet.
bool qwd_id_is_unknown(int id);
bool qwd_connectionless_kind_is_unknown(int kind);
// The bit field an entity update's children give (a recorded `mask` aside):
// the field bits, and bit 15 where a byte of them follows the word
// (qwd_write_entities.cpp).
int qwd_entity_field_bits(const node* update);
