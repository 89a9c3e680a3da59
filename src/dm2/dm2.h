// Quake II DM2 files: the file record, recognition of binary and text DM2
// files, the reading of single blocks, the table of configstring names and
// the one-line summary.
//
// A binary DM2 file has no header: blocks back to back from offset 0, all
// numbers little-endian:
//   int32 message length L, then L bytes of server messages.
// L = -1 is the end marker (nothing may follow it), L = 0 an empty block;
// the file may also end right after a block.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/command_options.h"
#include "common/runtime.h"
#include "tree/binary_output.h"
#include "dm2/dm2_vocabulary.h"
#include "tree/demo_file.h"
#include "tree/node.h"

constexpr int DM2_BLOCK_HEADER_SIZE = 4;
constexpr std::int32_t DM2_MAX_MESSAGE_LENGTH = 65536;
constexpr std::int32_t DM2_END_MARKER = -1;
constexpr int DM2_CONFIGSTRING_COUNT = 1568;  // indexes 0 to 1567

// The first index of each configstring range the decoder looks names up in:
// model number n is configstring MODELS + n, and so on.
constexpr int DM2_CS_MODELS = 32;
constexpr int DM2_CS_SOUNDS = 288;
constexpr int DM2_CS_IMAGES = 544;
constexpr int DM2_CS_ITEMS = 1056;

// The protocols whose message layouts the decoder knows: 26 to 34. The
// decoder reads a recording of a later one to its end (the messages whose
// layouts changed become `unknown` messages that keep the rest of their
// block), but the conversions and the repair refuse every protocol outside
// the range, naming its number ("protocol 25 is not supported").
constexpr int DM2_FIRST_KNOWN_PROTOCOL = 26;
constexpr int DM2_LAST_KNOWN_PROTOCOL = 34;
constexpr bool dm2_protocol_supported(int version) {
    return version >= DM2_FIRST_KNOWN_PROTOCOL && version <= DM2_LAST_KNOWN_PROTOCOL;
}
// Protocol 25 (the first releases) announced itself with message id 7
// instead of 12, before any other message; its later ids are not known.
constexpr int DM2_EARLY_SERVERDATA_ID = 7;

// The capabilities of a DM2 protocol, which the decoders ask for:
// known layouts: every message is read by its layout (DM2_LAST_KNOWN_PROTOCOL
// and before); a client or relay frame has its suppress count, the byte
// after the sequence numbers (all but 26); a download carries its data
// bytes, and temp entities 26 and 27 trade their layouts (32 on).
constexpr std::uint32_t DM2_CAP_KNOWN_LAYOUTS = 1u << 0;
constexpr std::uint32_t DM2_CAP_FRAME_SUPPRESS_COUNT = 1u << 1;
constexpr std::uint32_t DM2_CAP_DOWNLOAD_DATA = 1u << 2;
constexpr std::uint32_t DM2_CAP_NEW_TEMP_ENTITY_LAYOUTS = 1u << 3;
// The state of DM2 protocol `version` (no extension word yet): the decoder
// at a binary serverdata and the parser at a `serverversion` set theirs
// through it.
constexpr protocol_state dm2_protocol(int version, std::uint32_t flags) {
    return protocol_with(version, flags,
                         (version == 0 || dm2_protocol_supported(version) ? DM2_CAP_KNOWN_LAYOUTS : 0u) |
                             (version != 26 ? DM2_CAP_FRAME_SUPPRESS_COUNT : 0u) |
                             (version >= 32 ? DM2_CAP_DOWNLOAD_DATA | DM2_CAP_NEW_TEMP_ENTITY_LAYOUTS : 0u));
}

// The layouts of the `frame` message (dm2_decode.cpp); a record considers
// all three until a `serverdata` says which one its recorder wrote.
constexpr int DM2_FRAME_CLIENT = 1;     // seq1, seq2, areas; then playerinfo
constexpr int DM2_FRAME_SERVER = 2;     // one long; then packetentities
constexpr int DM2_FRAME_RELAY = 128;    // as CLIENT, then the connected bytes
constexpr int DM2_FRAME_ALL = DM2_FRAME_CLIENT | DM2_FRAME_SERVER | DM2_FRAME_RELAY;

struct recording_cut;  // tree/demo_file.h

// One open DM2 file, from dm2_open to dm2_close.
struct dm2_record : demo_file_fields {
    // Decoder state that lasts across blocks: the text of the last
    // `configstring` of every index (index 0 is never stored; every
    // `serverdata` empties them all) and the `frame` layouts still
    // considered.
    std::array<std::string, DM2_CONFIGSTRING_COUNT> configstrings;
    int frame_layouts = DM2_FRAME_ALL;
    // The protocol of the last serverdata decoded.
    protocol_state protocol = dm2_protocol(0, 0);

    dm2_record() = default;
    dm2_record(const dm2_record&) = delete;
    dm2_record& operator=(const dm2_record&) = delete;
    // Closes a file left open by an unwinding fatal error.
    ~dm2_record();
};

// The number of blocks of a binary DM2 file, the end marker included; 0
// when the file is no binary DM2 file (or cannot be opened).
long dm2_detect_binary(const char* name);
// True when the file starts (after blank space and // comments, within its
// first 1000 bytes) with a `block` or `endblock` statement.
bool dm2_detect_text(const char* name);
// A recording cut short inside its last block (which dm2_detect_binary
// does not take): its complete blocks and the cut. False for anything else.
bool dm2_find_cut(const char* name, recording_cut& cut);

// Opens `name` with "rb", "wb" or "r+b"; "-" opened with "wb" is standard
// output. Fatal on every failure. The decoder state starts afresh.
void dm2_open(dm2_record& record, const char* name, const char* mode);
// Makes the record the output of the DM2 block writer.
void dm2_set_output(dm2_record& record, output_flush flush = output_flush::each_block);
// True while the stream stands before the end of the file.
bool dm2_more_blocks(dm2_record& record);
// Reads the next block, length field included, into `buffer` (position 0,
// end after the last message byte). A short read: "read error"; a length
// above 65536 or negative other than -1: "bad DM2 file".
void dm2_read_block(dm2_record& record, message_buffer& buffer);
void dm2_close(dm2_record& record);

// The name of configstring index 0..1567 ("map name", "model[3]", ...),
// or null outside that range. The table is built on first use and lives to
// the end of the program.
const char* dm2_configstring_name(int index);

// The summary line of the info action; a file of another kind is reported
// and the caller goes on.
void dm2_info(const char* name, const command_options& options);


// The bits of an entity delta's bit field (1 to 4 bytes: bits 7, 15 and
// 23 say that another byte follows).
enum dm2_entity_bit : std::uint32_t {
    U_ORIGIN1 = 1u << 0,
    U_ORIGIN2 = 1u << 1,
    U_ANGLE2 = 1u << 2,
    U_ANGLE3 = 1u << 3,
    U_FRAME8 = 1u << 4,
    U_EVENT = 1u << 5,
    U_REMOVE = 1u << 6,
    U_MOREBITS1 = 1u << 7,
    U_NUMBER16 = 1u << 8,
    U_ORIGIN3 = 1u << 9,
    U_ANGLE1 = 1u << 10,
    U_MODEL = 1u << 11,
    U_RENDERFX8 = 1u << 12,
    U_EFFECTS8 = 1u << 14,
    U_MOREBITS2 = 1u << 15,
    U_SKIN8 = 1u << 16,
    U_FRAME16 = 1u << 17,
    U_RENDERFX16 = 1u << 18,
    U_EFFECTS16 = 1u << 19,
    U_MODEL2 = 1u << 20,
    U_MODEL3 = 1u << 21,
    U_MODEL4 = 1u << 22,
    U_MOREBITS3 = 1u << 23,
    U_OLDORIGIN = 1u << 24,
    U_SKIN16 = 1u << 25,
    U_SOUND = 1u << 26,
    U_SOLID = 1u << 27,
};

// The flags byte of a sound (DM2 `sound`, MVD2 `sound`): which of its
// optional fields follow.
enum dm2_sound_bit : int {
    SND_VOLUME = 1 << 0,
    SND_ATTENUATION = 1 << 1,
    SND_POS = 1 << 2,
    SND_ENT = 1 << 3,
    SND_OFFSET = 1 << 4,
};

// The byte width the writer gives a number with two size bits (an entity's
// skin, effects and renderfx): 1 below 256, 2 below 32768, else 4. The
// decoder keeps any other width the file used as a second value.
int dm2_natural_width(std::int32_t value);
// The bit field an entity delta's fields give (the list of its children; a
// recorded `mask` aside), with the chain bits that announce its bytes;
// dm2_write_entity.cpp.
std::uint32_t dm2_entity_field_bits(node* fields);

// Decodes the block in `buffer` (filled by dm2_read_block from `record`)
// into a `block`, `betweenblock` or `endblock` tree. With offsets, every
// message is preceded by a comment node holding its file offset and the
// block carries the record's block_number. A block whose messages run past
// its end leaves the buffer's overrun flag set and its tree is garbage: the
// caller releases it and reports the file (quake_check_block).
node* dm2_decode_block(message_buffer& buffer, dm2_record& record, bool with_offsets);
// The messages from the buffer's position to its end, each (with offsets)
// after its offset comment and after the `unicast` of its prefix: the
// children of a `block`, and the payload of an MVD2 unicast or multicast
// (whose end the caller sets as the buffer's end).
node* dm2_decode_messages(message_buffer& buffer, dm2_record& record, bool with_offsets);
// Decodes the message at the buffer's position (its unicast prefix already
// taken) and leaves the position after it.
node* dm2_decode_message(message_buffer& buffer, dm2_record& record, int id);
// False for a message the decoder would end the run for: a `temp_entity`
// of a type without a known layout, a `frame` that fits none of the
// record's layouts or more than one. The position (after the message byte
// and its unicast byte) is left where it is.
bool dm2_message_decodable(message_buffer& buffer, const dm2_record& record, int id);

// The temporary entity types with a known layout: 0 to 55 but 31.
constexpr int DM2_LAST_TEMP_ENTITY_TYPE = 55;
bool dm2_temp_entity_type_known(int type);
// Ends the run with "<name>: protocol N is not supported" (status
// ERR_UNSUPPORTED_PROTOCOL) when `protocol` was announced and is not one of
// 26 to 34.
void dm2_refuse_unsupported(const protocol_state& protocol, const char* name);
// The protocol a binary DM2 file announces in its first block: its first
// `serverdata` (id 12), or protocol 25's (id 7 as the first message); 0
// when the first block holds neither or the file cannot be read.
int dm2_file_protocol(const char* name);

// True when `id` is read as an `unknown` message at `protocol` (an id
// above 20, or one whose layout a later protocol than the decoder knows may
// have changed).
bool dm2_id_is_unknown(const protocol_state& protocol, int id);
