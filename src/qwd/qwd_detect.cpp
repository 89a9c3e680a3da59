// Recognition of QWD files: a walk over the block chain of a binary file,
// and the look for a leading block statement in a text file. Nothing here
// reports: a file that cannot be opened, read or walked simply is no QWD
// file.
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
long count_blocks(chunk_reader& reader, std::int64_t file_size) {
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
            position += QWD_CLIENT_BLOCK_SIZE;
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

}  // namespace

long qwd_detect_binary(const char* name) { return walk_demo_blocks(name, count_blocks); }

bool qwd_detect_text(const char* name) { return detect_statement_text(name, {"sblock", "cblock", "fblock"}); }
