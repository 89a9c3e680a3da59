// Recognition of QWD files: a walk over the block chain of a binary file,
// and the look for a leading block statement in a text file. Nothing here
// reports: a file that cannot be opened, read or walked simply is no QWD
// file.
#include <algorithm>

#include "common/little_endian.h"
#include "qwd/qwd.h"
#include "tree/demo_file.h"

namespace {

// Only the time and type of a block, and the length of a server block,
// are looked at; everything else is skipped. The packet-length limit of the
// reader is not applied here: an oversized block is found when it is read.
// A chain whose first time, or most of whose times, are no times a
// recording holds fits only by chance (a small DOOM demo can: its header
// bytes read as a tiny float): it is no QWD file.
long count_blocks_of(chunk_reader& reader, std::int64_t file_size, std::int64_t client_block_size) {
    long count = 0;
    long odd_times = 0;
    std::int64_t position = 0;
    while (position < file_size) {
        ++count;
        unsigned char start[5];
        if (!reader.read(position, start, 5)) return 0;
        if (!recorded_float_bytes(start)) {
            if (count == 1) return 0;
            ++odd_times;
        }
        const unsigned char type = start[4];
        switch (type) {
        case QWD_CLIENT_BLOCK:
            position += client_block_size;
            break;
        case QWD_FRAME_BLOCK:
            position += QWD_FRAME_BLOCK_SIZE;
            break;
        case QWD_SERVER_BLOCK: {
            unsigned char length_bytes[4];
            if (!reader.read(position + QWD_BLOCK_START_SIZE, length_bytes, 4)) return 0;
            const std::int32_t length = load_le32_signed(length_bytes);
            if (length < 0) return 0;
            position += static_cast<std::int64_t>(QWD_SERVER_HEADER_SIZE) + length;
            break;
        }
        default:
            return 0;
        }
    }
    if (position != file_size || 2 * odd_times > count) return 0;
    return count;
}

// The chain with client blocks of the usual 36-byte command, else with the
// 40-byte one of the clients whose command holds a fourth byte after the
// impulse (padded to 4): whichever the file's chain ends with.
long count_blocks(chunk_reader& reader, std::int64_t file_size) {
    if (const long count = count_blocks_of(reader, file_size, QWD_CLIENT_BLOCK_SIZE)) return count;
    return count_blocks_of(reader, file_size, QWD_LONG_CLIENT_BLOCK_SIZE);
}

long count_long_command_blocks(chunk_reader& reader, std::int64_t file_size) {
    if (count_blocks_of(reader, file_size, QWD_CLIENT_BLOCK_SIZE)) return 0;
    return count_blocks_of(reader, file_size, QWD_LONG_CLIENT_BLOCK_SIZE);
}

// The bytes a block of `type` takes in the file, or 0 for no block type;
// a server block's length field is read (false: it is not in the file).
std::int64_t block_size(chunk_reader& reader, std::int64_t position, unsigned char type, bool& length_cut,
                        std::int32_t& packet_length) {
    length_cut = false;
    switch (type) {
    case QWD_CLIENT_BLOCK:
        return QWD_CLIENT_BLOCK_SIZE;
    case QWD_FRAME_BLOCK:
        return QWD_FRAME_BLOCK_SIZE;
    case QWD_SERVER_BLOCK: {
        unsigned char length_bytes[4];
        if (!reader.read(position + QWD_BLOCK_START_SIZE, length_bytes, 4)) {
            length_cut = true;
            return 0;
        }
        packet_length = load_le32_signed(length_bytes);
        if (packet_length < 0 || packet_length > QWD_MAX_PACKET_LENGTH) return 0;
        return static_cast<std::int64_t>(QWD_SERVER_HEADER_SIZE) + packet_length;
    }
    default:
        return 0;
    }
}

// The first block of a recording: a server block with room for a packet
// start, and the start of its packet where the file holds it.
bool first_block_opens_a_recording(chunk_reader& reader, std::int64_t file_size) {
    unsigned char first[QWD_SERVER_HEADER_SIZE + 4];
    const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(file_size, sizeof first));
    if (count < QWD_BLOCK_START_SIZE || !reader.read(0, first, count)) return false;
    if (first[4] != QWD_SERVER_BLOCK) return false;
    if (count < QWD_SERVER_HEADER_SIZE) return true;
    // The packet holds at least the all-ones mark or the sequence numbers.
    const std::int32_t length = load_le32_signed(first + QWD_BLOCK_START_SIZE);
    if (length < 4 || length > QWD_MAX_PACKET_LENGTH) return false;
    if (count < sizeof first) return true;
    const std::uint32_t sequence = load_le32(first + QWD_SERVER_HEADER_SIZE);
    return sequence == 0xFFFFFFFFu || (sequence & 0x7FFFFFFFu) <= 0xFFFFu;
}

// A recording cut short inside its last block: whole blocks of known types
// and lengths the reader takes, the times of a recording (the first one
// and most others, as for a whole file), and a last block that the file's
// end cuts. The first block shows how every recording starts: a server
// block whose packet begins with the sequence numbers of a connection's
// first packet or the all-ones mark of a connectionless one.
bool find_cut(chunk_reader& reader, std::int64_t file_size, recording_cut& cut) {
    if (!first_block_opens_a_recording(reader, file_size)) return false;
    long count = 0;
    long odd_times = 0;
    std::int64_t position = 0;
    while (position < file_size) {
        const std::int64_t left = file_size - position;
        recording_cut found;
        found.offset = position;
        found.present = left;
        found.complete_blocks = count;
        if (left < static_cast<std::int64_t>(QWD_BLOCK_START_SIZE)) {
            if (count == 0) return false;
            cut = found;
            return 2 * odd_times <= count;
        }
        unsigned char start[QWD_BLOCK_START_SIZE];
        if (!reader.read(position, start, sizeof start)) return false;
        if (!recorded_float_bytes(start)) {
            if (count == 0) return false;
            ++odd_times;
        }
        bool length_cut = false;
        std::int32_t packet_length = -1;
        const std::int64_t size = block_size(reader, position, start[4], length_cut, packet_length);
        if (size == 0 && !length_cut) return false;
        if (!length_cut && size <= left) {
            position += size;
            ++count;
            continue;
        }
        found.declared = length_cut ? -1 : size;
        if (count == 0 && length_cut) return false;
        cut = found;
        return 2 * odd_times <= count + 1;
    }
    return false;  // the blocks end at the end of the file: no cut
}

}  // namespace

long qwd_detect_binary(const char* name) { return walk_demo_blocks(name, count_blocks); }

std::size_t qwd_client_block_size(const char* name) {
    return walk_demo_blocks(name, count_long_command_blocks) > 0 ? QWD_LONG_CLIENT_BLOCK_SIZE : QWD_CLIENT_BLOCK_SIZE;
}

bool qwd_detect_text(const char* name) { return detect_statement_text(name, {"sblock", "cblock", "fblock"}); }

bool qwd_find_cut(const char* name, recording_cut& cut) { return find_recording_cut(name, find_cut, cut); }
