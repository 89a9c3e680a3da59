// Recognition of MVD files: a walk over the block chain of a binary file,
// and the look for a leading `mblock` statement in a text file. Nothing
// here reports: a file that cannot be opened, read or walked simply is no
// MVD file.
#include <cstring>

#include "common/little_endian.h"
#include "mvd/mvd.h"
#include "tree/demo_file.h"

namespace {

// Only the command byte of a block, its mask and its length are looked
// at. Every recording starts with a block for everyone (all, or a read
// block before any target was named); the types 0 and 7 are no MVD blocks.
long count_blocks(chunk_reader& reader, std::int64_t file_size) {
    long count = 0;
    std::int64_t position = 0;
    while (position < file_size) {
        unsigned char start[MVD_BLOCK_START_SIZE];
        if (!reader.read(position, start, sizeof start)) return 0;
        const int type = start[1] & 7;
        if (count == 0 && type != MVD_ALL_BLOCK && type != MVD_READ_BLOCK) return 0;
        if (type == MVD_CMD_BLOCK || type == 7) return 0;
        ++count;
        if (type == MVD_SET_BLOCK) {
            position += MVD_SET_BLOCK_SIZE;
            continue;
        }
        const std::int64_t header = type == MVD_MULTIPLE_BLOCK ? MVD_MAX_HEADER_SIZE : MVD_MAX_HEADER_SIZE - 4;
        unsigned char length_bytes[4];
        if (!reader.read(position + header - 4, length_bytes, 4)) return 0;
        const std::int32_t length = load_le32_signed(length_bytes);
        if (length < 0 || length > MVD_MAX_PAYLOAD_LENGTH) return 0;
        position += header + length;
    }
    return position == file_size ? count : 0;
}

bool has_mvd_name(const char* name) {
    const std::size_t length = std::strlen(name);
    return length >= 4 && strcasecmp(name + length - 4, ".mvd") == 0;
}

}  // namespace

long mvd_walk_binary(const char* name) { return walk_demo_blocks(name, count_blocks); }

long mvd_detect_binary(const char* name) {
    const long blocks = mvd_walk_binary(name);
    if (blocks == 0) return 0;
    // Where the QWD layout walks the file too, the name decides.
    if (!has_mvd_name(name) && qwd_detect_binary(name) > 0) return 0;
    return blocks;
}

bool mvd_detect_text(const char* name) { return detect_statement_text(name, {"mblock"}); }
