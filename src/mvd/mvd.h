// QuakeWorld multi-view recordings (MVD): the file record, recognition of
// binary and text MVD files, the reading of single blocks, the summary, the
// vocabulary and the block decoder.
//
// A binary MVD file has no header: blocks back to back from the first byte
// to the last, all numbers little-endian. Every block starts with a time
// byte (milliseconds since the block before) and a command byte: the block
// type in its low 3 bits, a player slot in its high 5 bits.
//   1 read: int32 length L and L bytes of server messages, for the target
//     of the block before;
//   2 set: two int32 sequence numbers, nothing else;
//   3 multiple: a 32-bit player mask, then as read; mask 0 carries hidden
//     messages (length, type, data) when the serverdata announced them;
//   4 single (to the player of the high bits), 5 stats (that player's
//     statistics), 6 all: as read.
// The server messages are those of QWD (qwd.h) but for serverdata (a float
// where QWD has the player slot), playerinfo (a layout of its own),
// setangle (a player byte first) and disconnect (followed by a string).
#pragma once

#include <cstdint>

#include "qwd/qwd.h"

enum mvd_block_type : int {
    MVD_CMD_BLOCK = 0,  // never in an MVD: refused
    MVD_READ_BLOCK = 1,
    MVD_SET_BLOCK = 2,
    MVD_MULTIPLE_BLOCK = 3,
    MVD_SINGLE_BLOCK = 4,
    MVD_STATS_BLOCK = 5,
    MVD_ALL_BLOCK = 6,
};
constexpr std::size_t MVD_BLOCK_START_SIZE = 2;  // time and command
constexpr std::size_t MVD_SET_BLOCK_SIZE = 10;
// The largest payload a reader takes (the servers write at most 8092 bytes).
constexpr std::int32_t MVD_MAX_PAYLOAD_LENGTH = 65536;
constexpr std::size_t MVD_MAX_HEADER_SIZE = 10;  // time, command, mask, length

// The MVD1 bit that makes a multiple block with mask 0 carry hidden messages.
constexpr std::uint32_t MVD1_HIDDEN_MESSAGES = 0x20u;
// The FTE2 bit that puts a byte of allocated player slots before the start
// time of an MVD serverdata; no reader of both known clients takes it, so
// an MVD announcing it is kept as bytes after its serverdata's game.
constexpr std::uint32_t MVD_FTE2_MAXPLAYERS = 1u << 4;

// The capabilities of an MVD protocol: those QWD's protocol state gives the
// number and the three words of the serverdata's tag pairs (the shared
// messages take their layout from them), and the hidden messages of the
// MVD1 word.
constexpr std::uint32_t MVD_CAP_HIDDEN_MESSAGES = 1u << 31;
constexpr protocol_state mvd_protocol_words(int version, std::uint32_t ftex, std::uint32_t fte2, std::uint32_t mvd1) {
    protocol_state state = qwd_protocol_words(version, ftex, fte2, mvd1);
    if (mvd1 & MVD1_HIDDEN_MESSAGES) state.capabilities |= MVD_CAP_HIDDEN_MESSAGES;
    if (fte2 & MVD_FTE2_MAXPLAYERS) state.capabilities &= ~QWD_CAP_KNOWN_LAYOUTS;
    return state;
}
// The state of protocol `version` with an 'FTEX' word alone (the driver's
// start of a text's `serverversion`).
constexpr protocol_state mvd_protocol(int version, std::uint32_t ftex) { return mvd_protocol_words(version, ftex, 0, 0); }
// The state after a text's `extensions` statement, as for QWD.
protocol_state mvd_protocol_extend(const protocol_state& state, const node* statement);

// The flag word of an MVD playerinfo: one bit per origin axis (from bit 0)
// and per angle (from bit 3), one per byte field; dead and gibbed carry no
// field, and bits 12 to 15 are unused.
constexpr int MVD_DF_ORIGIN = 0x001;
constexpr int MVD_DF_ANGLES = 0x008;
constexpr int MVD_DF_EFFECTS = 0x040;
constexpr int MVD_DF_SKINNUM = 0x080;
constexpr int MVD_DF_WEAPONFRAME = 0x400;
constexpr int MVD_DF_MODEL = 0x800;
// The bits without a field: dead (8), gibbed (9), unused (12 to 15).
constexpr int MVD_DF_STATE_BITS = 0xF300;
// The byte fields after the angles, in the order they follow.
inline constexpr int mvd_playerinfo_byte_bits[4] = {MVD_DF_MODEL, MVD_DF_SKINNUM, MVD_DF_EFFECTS, MVD_DF_WEAPONFRAME};
inline constexpr int mvd_playerinfo_byte_keywords[4] = {KW_MODELINDEX, KW_SKIN, KW_EFFECTS, KW_WEAPONFRAME};

// The name of a hidden message type (its comment in the text), or null.
const char* mvd_hidden_type_name(int type);

// One open MVD file: the QWD record (the shared message decoders read its
// name lists and protocol) and the target of the last block that named
// one, which a read or set block keeps.
struct mvd_record : qwd_record {
    int last_type = 0;
    std::uint32_t last_mask = 0;
};

// True when a block of `type` with `mask` (for a multiple block), or a
// read block after such a block, carries hidden data instead of messages.
constexpr bool mvd_is_hidden_target(int type, std::uint32_t mask) { return type == MVD_MULTIPLE_BLOCK && mask == 0; }

// Number of blocks of a binary MVD file; 0 when it is none or holds no
// block. A file that both the QWD and the MVD walk take is an MVD only when
// its name ends in ".mvd" (the clients go by the name).
long mvd_detect_binary(const char* name);
// The block count of the MVD walk alone, whatever the name.
long mvd_walk_binary(const char* name);
// A recording cut short inside its last block (which mvd_detect_binary does
// not take): its complete blocks and the cut. False for anything else.
bool mvd_find_cut(const char* name, recording_cut& cut);
// True when the file starts with an `mblock` statement.
bool mvd_detect_text(const char* name);

void mvd_open(mvd_record& record, const char* name, const char* mode);
void mvd_set_output(mvd_record& record, output_flush flush = output_flush::each_block);
bool mvd_more_blocks(mvd_record& record);
// Reads the next block, whole, into `buffer`. A block cut short: "read
// error"; a block type 0 or 7, or a payload longer than
// MVD_MAX_PAYLOAD_LENGTH: "bad MVD file".
void mvd_read_block(mvd_record& record, message_buffer& buffer);
void mvd_close(mvd_record& record);

// Decodes the block in `buffer` into an `mblock` tree: `time`, `type`, the
// target (`player`, `mask`) or the sequence numbers of a set block, then
// the server messages, the `hidden` messages or the raw `data`.
node* mvd_decode_block(message_buffer& buffer, mvd_record& record, bool with_offsets);
// True for the ids of the messages whose MVD layout is MVD's own (the
// others are QWD's).
bool mvd_id_is_own(int id);
// Decodes the server message at the buffer's position (its id byte first).
node* mvd_decode_message(message_buffer& buffer, mvd_record& record);

// The summary of the info action; a file of another kind is reported and
// the caller goes on.
void mvd_info(const char* name, const command_options& options);
