// Quake II server recordings (MVD2): the file record, recognition of binary
// and text MVD2 files, the reading of single blocks and the decoder.
//
// A binary MVD2 file starts with the four bytes "MVD2", then blocks back to
// back, all numbers little-endian:
//   uint16 length L (1 to 32768), then L bytes of MVD messages;
// the length 0 ends the file (nothing may follow it), and the file may
// also end right after a block. An MVD message starts with one byte: its
// low 5 bits are the operation, its high 3 bits ("extra bits") belong to
// the operation (the high bits of a payload length, sound flags, the
// stream flags of an early serverdata).
//
// The server writes the messages every client was sent as payloads of
// `unicast` (one client) and `multicast` (a group) operations; these are
// ordinary protocol-34 DM2 messages, decoded and written by the DM2 code.
#pragma once

#include <cstdint>
#include <string>

#include "common/command_options.h"
#include "dm2/dm2.h"
#include "tree/conversion.h"
#include "tree/demo_file.h"
#include "tree/node.h"

constexpr int MVD2_MAGIC_SIZE = 4;
constexpr int MVD2_BLOCK_HEADER_SIZE = 2;
constexpr int MVD2_MAX_BLOCK_LENGTH = 32768;
// The protocol number of every MVD2 stream and the minor versions whose
// layouts this program knows (a stream with extended limits aside).
constexpr int MVD2_PROTOCOL = 37;
constexpr int MVD2_FIRST_MINOR = 2009;
constexpr int MVD2_LAST_MINOR = 2013;
// From this minor on the stream flags are a word after the minor version,
// before it they are the extra bits of the serverdata's operation byte.
constexpr int MVD2_FLAGS_WORD_MINOR = 2012;
// The stream flags that change the layouts of players and entities.
constexpr std::uint32_t MVD2_FLAG_EXTENDED_LIMITS = 4;
constexpr std::uint32_t MVD2_FLAG_EXTENDED_LIMITS_2 = 8;
// The configstring list of a serverdata ends with this index.
constexpr int MVD2_CONFIGSTRING_END = 2080;
// A payload length has 11 bits: 8 in its byte, 3 in the extra bits.
constexpr int MVD2_MAX_PAYLOAD = 2047;

// The operations (the low 5 bits of a message byte).
enum mvd2_op : int {
    MVD2_OP_NOP = 1,
    MVD2_OP_SERVERDATA = 4,
    MVD2_OP_CONFIGSTRING = 5,
    MVD2_OP_FRAME = 6,
    MVD2_OP_UNICAST = 8,
    MVD2_OP_UNICAST_R = 9,
    MVD2_OP_MULTICAST_ALL = 10,  // + 1: PHS, + 2: PVS; + 3 each: reliable
    MVD2_OP_MULTICAST_PVS_R = 15,
    MVD2_OP_SOUND = 16,
    MVD2_OP_PRINT = 17,
};

// The configstrings the summary reads.
constexpr int MVD2_CS_NAME = 0;
constexpr int MVD2_CS_MODELS = 32;
constexpr int MVD2_CS_PLAYERSKINS = 1312;
constexpr int MVD2_MAX_PLAYERS = 256;
constexpr int MVD2_STAT_FRAGS = 14;

// One open MVD2 file, from mvd2_open to mvd2_close.
struct mvd2_record : demo_file_fields {
    // The state of the payloads' DM2 decoder (configstring names), standing
    // at protocol 34.
    dm2_record payload;
    // The protocol of the last serverdata: version 37, flags the stream flags.
    protocol_state protocol;
    int minor = 0;
    bool magic_read = false;

    mvd2_record();
    mvd2_record(const mvd2_record&) = delete;
    mvd2_record& operator=(const mvd2_record&) = delete;
    ~mvd2_record();
};

// The MVD2 protocol state: version 37 and the stream flags.
constexpr protocol_state mvd2_protocol(int version, std::uint32_t flags) { return protocol_with(version, flags, 0); }

// The number of blocks of a binary MVD2 file, the end included; 0 when the
// file is no binary MVD2 file (or cannot be opened).
long mvd2_detect_binary(const char* name);
// True when the file starts (after blank space and // comments, within its
// first 1000 bytes) with an `mvd2block` or `mvd2end` statement.
bool mvd2_detect_text(const char* name);

void mvd2_open(mvd2_record& record, const char* name, const char* mode);
void mvd2_set_output(mvd2_record& record, output_flush flush = output_flush::each_block);
bool mvd2_more_blocks(mvd2_record& record);
// Reads the next block, length field included, into `buffer`; the magic
// before the first. A short read: "read error"; a wrong magic or a length
// above 32768: "bad MVD2 file".
void mvd2_read_block(mvd2_record& record, message_buffer& buffer);
void mvd2_close(mvd2_record& record);

// Decodes the block in `buffer` into an `mvd2block` tree (or `mvd2end` for
// the length 0). A stream of another protocol or minor version, or with
// extended limits, ends the run with "protocol ... is not supported".
node* mvd2_decode_block(message_buffer& buffer, mvd2_record& record, bool with_offsets);

// The summary of the info action.
void mvd2_info(const char* name, const command_options& options);

// The conversions (mvd2_convert.cpp).
void mvd2_bin_to_bin(const char* input, const char* output, const command_options& options);
void mvd2_bin_to_txt(const char* input, const char* output, const command_options& options);
void mvd2_txt_to_txt(const char* input, const char* output, const command_options& options);
void mvd2_txt_to_bin(const char* input, const char* output, const command_options& options);
