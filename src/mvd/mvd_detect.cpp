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

// A recording cut short inside its last block: whole blocks of known types
// and lengths the reader takes, then a last block that the file's end
// cuts. The first block is whole and opens a recording as every writer
// opens one: a block for everyone whose first message is a serverdata, a
// print or a stufftext.
bool find_cut(chunk_reader& reader, std::int64_t file_size, recording_cut& cut) {
    unsigned char first[MVD_MAX_HEADER_SIZE - 4 + 1];
    if (file_size < static_cast<std::int64_t>(sizeof first) || !reader.read(0, first, sizeof first)) return false;
    if ((first[1] & 7) != MVD_ALL_BLOCK && (first[1] & 7) != MVD_READ_BLOCK) return false;
    if (first[6] != 8 && first[6] != 9 && first[6] != 11) return false;
    long count = 0;
    std::int64_t position = 0;
    while (position < file_size) {
        const std::int64_t left = file_size - position;
        recording_cut found;
        found.offset = position;
        found.present = left;
        found.complete_blocks = count;
        unsigned char start[MVD_BLOCK_START_SIZE];
        if (left < static_cast<std::int64_t>(sizeof start)) {
            if (count == 0) return false;
            cut = found;
            return true;
        }
        if (!reader.read(position, start, sizeof start)) return false;
        const int type = start[1] & 7;
        if (type == MVD_CMD_BLOCK || type == 7) return false;
        std::int64_t size = MVD_SET_BLOCK_SIZE;
        bool length_cut = false;
        if (type != MVD_SET_BLOCK) {
            const std::int64_t header = type == MVD_MULTIPLE_BLOCK ? MVD_MAX_HEADER_SIZE : MVD_MAX_HEADER_SIZE - 4;
            unsigned char length_bytes[4];
            if (left < header) {
                length_cut = true;
            } else {
                if (!reader.read(position + header - 4, length_bytes, 4)) return false;
                const std::int32_t length = load_le32_signed(length_bytes);
                if (length < 0 || length > MVD_MAX_PAYLOAD_LENGTH) return false;
                size = header + length;
            }
        }
        if (!length_cut && size <= left) {
            position += size;
            ++count;
            continue;
        }
        if (count == 0) return false;
        found.declared = length_cut ? -1 : size;
        cut = found;
        return true;
    }
    return false;  // the blocks end at the end of the file: no cut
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

bool mvd_find_cut(const char* name, recording_cut& cut) { return find_recording_cut(name, find_cut, cut); }

bool mvd_detect_text(const char* name) { return detect_statement_text(name, {"mblock"}); }
