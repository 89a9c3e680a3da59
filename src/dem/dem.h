// Quake DEM files: the file record, recognition of binary and text DEM
// files, the reading of the CD track text and of single blocks, and the
// one-line summary.
//
// A binary DEM file is a CD track text of 0 to 9 bytes without a
// terminating zero, then blocks back to back up to the last byte:
//   int32 message length L (0..65536), three float view angles, L bytes of
//   server messages.
// Nothing states the track text's length; the layout search finds it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "common/command_options.h"
#include "dem/dem_vocabulary.h"
#include "tree/binary_output.h"
#include "tree/demo_file.h"
#include "tree/node.h"

constexpr int DEM_MAX_TRACK_LENGTH = 9;
constexpr int DEM_BLOCK_HEADER_SIZE = 16;
constexpr std::int32_t DEM_MAX_MESSAGE_LENGTH = 65536;

// Where a recording cut short inside its last block stops. `offset` -1: the
// blocks end exactly at the end of the file.
struct dem_cut {
    std::int64_t offset = -1;  // file offset of the cut block (its length field)
    std::int64_t present = 0;  // bytes of it in the file
    std::int64_t declared = -1;  // 16 + its message length; -1 when its length field is cut too
    bool damaged() const { return offset >= 0; }
};

// The sizes the protocol flags of a DEM protocol 999 serverinfo choose:
// float coords over long coords over short + byte coords, float angles over
// short angles; without those bits the sizes of protocol 15.
constexpr message_buffer_forms forms_of_protocol_flags(std::uint32_t flags) {
    constexpr std::uint32_t SHORTANGLE = 1u << 1, FLOATANGLE = 1u << 2, COORD24 = 1u << 3, FLOATCOORD = 1u << 4,
                            INT32COORD = 1u << 7;
    message_buffer_forms forms;
    forms.coord_form = (flags & FLOATCOORD)   ? COORD_FLOAT
                       : (flags & INT32COORD) ? COORD_LONG16
                       : (flags & COORD24)    ? COORD_SHORT_BYTE
                                              : COORD_SHORT8;
    forms.angle_form = (flags & FLOATANGLE) ? ANGLE_FLOAT : (flags & SHORTANGLE) ? ANGLE_SHORT : ANGLE_CHAR;
    return forms;
}

// Protocols with the extended messages, and the flags of 999 that choose
// the coord and angle sizes.
constexpr int DEM_PROTOCOL_FITZ = 666;
constexpr int DEM_PROTOCOL_RMQ = 999;
constexpr bool dem_extended_protocol(int protocol) {
    return protocol == DEM_PROTOCOL_FITZ || protocol == DEM_PROTOCOL_RMQ;
}
// The capabilities of a DEM protocol. Extended messages: updateentity and
// clientdata chain more bits bytes and carry the fields of 666 and 999.
constexpr std::uint32_t DEM_EXTENDED_MESSAGES = 1u << 0;
// The state of DEM protocol `version` with the protocol flags of its
// serverinfo: the capabilities, and the coord and angle sizes (the flags
// choose them in 999 alone). The decoder, the parser and the writer set
// their state through it, from binary or from text.
constexpr protocol_state dem_protocol(int version, std::uint32_t flags) {
    return protocol_with(version, flags, dem_extended_protocol(version) ? DEM_EXTENDED_MESSAGES : 0u,
                         forms_of_protocol_flags(version == DEM_PROTOCOL_RMQ ? flags : 0));
}

// One open DEM file, from dem_open to dem_close.
struct dem_record : demo_file_fields {
    bool is_pipe = false;    // a FIFO: no layout search, no positioning
    long pipe_offset = 0;    // bytes read so far from a pipe (its position)
    int track_length = 0;
    long block_count = 0;
    // A recording whose last block is cut short (dem_layout): its complete
    // blocks end at `blocks_end`, which readers take as the end of the file.
    dem_cut cut;

    // Decoder state that lasts across blocks: the names announced by the last
    // serverinfo (index 0 unused, so index n is model or sound number n) and
    // the health and armor tracking of clientdata.
    std::vector<std::string> precache_models{std::string()};
    int model_count = 0;
    std::vector<std::string> precache_sounds{std::string()};
    int sound_count = 0;
    int last_health = 100;
    int last_armor = 0;
    int pending_take = 0;
    int pending_save = 0;
    // The protocol of the last serverinfo (or version) and, for 999, its
    // flags: they choose the layouts of later messages.
    protocol_state protocol = dem_protocol(15, 0);

    dem_record() = default;
    dem_record(const dem_record&) = delete;
    dem_record& operator=(const dem_record&) = delete;
    // Closes a file left open by an unwinding fatal error.
    ~dem_record();
};

// The number of blocks when the blocks from offset `track_length` end
// exactly at `file_size`, else -1. The stream's position is restored.
long dem_count_blocks(std::FILE* file, int track_length, std::int64_t file_size);

struct dem_layout {
    int track_length = 0;
    long block_count = 0;  // complete blocks
    dem_cut cut;
};
// Tries the track lengths 0..9, smallest first. When none fits exactly, a
// recording cut short inside its last block (the game crashed, the disk
// filled) is recognised by its CD track text, a number and a line feed as
// the engines write it, and at least one complete block before the cut; its
// layout gives the complete blocks and the cut. False when nothing fits or
// the file cannot be opened.
bool dem_find_layout(const char* name, dem_layout& layout);

// Number of blocks of a binary DEM file (the complete blocks of one cut
// short); 0 when it is none or holds no complete block.
long dem_detect_binary(const char* name);

// "<name>: last block at offset N cut short (P of B bytes)": the detail of
// the line that reports a cut recording.
std::string dem_cut_detail(const char* name, const dem_cut& cut);
// The warning line at the end of an action that read a cut recording
// ("..., 2819 complete blocks converted: damaged DEM file"): the complete
// blocks were used (`what_was_done` says how), the cut block was not. The
// run goes on; its exit status becomes ERR_DEM_DAMAGED. Nothing for a
// record that is not cut.
void dem_report_cut(const dem_record& record, const char* what_was_done);
void dem_report_cut(const char* name, const dem_cut& cut, long complete_blocks, const char* what_was_done);
// True when the file starts (after blank space and // comments, within its
// first 1000 bytes) with a `track` statement.
bool dem_detect_text(const char* name);

// Opens `name` with "rb", "wb" or "r+b"; "-" opened with "wb" is standard
// output. Fatal on every failure.
void dem_open(dem_record& record, const char* name, const char* mode);
// Makes the record the output of the DEM block writer.
void dem_set_output(dem_record& record, output_flush flush = output_flush::each_block);
// The `track` node of the CD track text; leaves the stream at the first block.
node* dem_read_track(dem_record& record);
// Reads the next block into `buffer`; fatal on a short read or a bad length.
void dem_read_block(dem_record& record, message_buffer& buffer);
// True while the stream stands before the end of the file (a reader's loop
// condition); for a pipe, while another byte can be read.
bool dem_more_blocks(dem_record& record);
void dem_close(dem_record& record);


// Decodes the block in `buffer` (filled by dem_read_block from `record`)
// into a `block` tree: the `camera` node, then one node per message. With
// offsets, every message is preceded by a comment node holding its file
// offset and the block carries the record's block_number. A block whose
// messages run past its end leaves the buffer's overrun flag set and its
// tree is garbage: the caller releases it and reports the file
// (quake_check_block).
node* dem_decode_block(message_buffer& buffer, dem_record& record, bool with_offsets);
// Decodes the message at the buffer's position and leaves the position after
// it. A message that runs past the block's end sets the buffer's overrun
// flag; the caller checks it.
node* dem_decode_message(message_buffer& buffer, dem_record& record);
// True when a message byte `id` (0 to 255) is read as an `unknown` message:
// below 128 (the bytes from 128 on start an entity update) and without a
// message of its own.
bool dem_id_is_unknown(int id);

// The bit fields of updateentity and clientdata as the block writer builds
// them: the bits of the fields present (`data`), the bits a recording chose
// freely where they carry no field of their own (`free`: taken from the
// text's `mask` when there is one), then the bits the layout needs (the
// long entity number, the bytes that chain the higher bits). The decoder
// writes `mask` only when the recorded bits differ from those of no free
// bits, so that a text shows it only for such a recording.
// updateentity: bits 1..6 and 8..13 (and 16..20 in 666 and 999) carry
// fields; the others are free. Without `free`, bits 14 (a number that needs
// a short), 0, 15 and 23 (the chains) follow from the fields.
constexpr std::uint32_t DEM_ENTITY_DATA_BITS = 0x3F7Eu;
constexpr std::uint32_t DEM_ENTITY_EXTENSION_BITS = 0x1F0000u;
std::uint32_t dem_updateentity_bits(std::uint32_t data, std::uint32_t free, int entity);
// localsound: the mask byte a writer gives a sound number (bit 4, a short,
// for a number outside 0..255); the decoder keeps a recorded mask that
// differs after the number.
constexpr int dem_localsound_mask(int sound) { return sound > 255 || sound < 0 ? 16 : 0; }
// clientdata: bits 0..7, 10..14 (and 16..22, 24, 25) carry fields; without
// `free`, bit 9 (the items, read whatever it says) is set and bits 15 and
// 23 chain the higher bytes.
constexpr std::uint32_t DEM_CLIENTDATA_DATA_BITS = 0x037F7CFFu;
std::uint32_t dem_clientdata_bits(std::uint32_t data, std::uint32_t free, bool has_free);

// Sets the coord and angle sizes of `buffer` for a protocol state.
inline void dem_set_number_forms(const protocol_state& protocol, message_buffer& buffer) {
    buffer.coord_form = protocol.forms.coord_form;
    buffer.angle_form = protocol.forms.angle_form;
}

// The summary line of the info action; a file of another kind is reported
// and the caller goes on.
void dem_info(const char* name, const command_options& options);
