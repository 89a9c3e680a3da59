// Recognition of DM2 files: the walk over the length fields of a binary
// file, and the look for a leading `block` or `endblock` statement in a text
// file. Nothing here reports: a file that cannot be opened, read or fitted
// simply is no DM2 file.
#include "dm2/dm2.h"

#include <algorithm>

#include "common/little_endian.h"
#include "tree/demo_file.h"

namespace {

// Reads only the 4 length bytes of each block and skips its messages; the
// end marker is counted and must be the file's last bytes.
long count_blocks(chunk_reader& reader, std::int64_t file_size) {
    long count = 0;
    std::int64_t position = 0;
    while (position < file_size) {
        ++count;
        unsigned char bytes[4];
        if (!reader.read(position, bytes, 4)) return 0;
        position += 4;
        const std::int32_t length = load_le32_signed(bytes);
        if (length == DM2_END_MARKER) break;
        if (length < 0) return 0;
        position += length;
    }
    return position == file_size ? count : 0;
}

// The first message of every recording is `serverdata`; its protocol
// number follows the message id.
constexpr unsigned char SERVERDATA_ID = 12;
constexpr std::int32_t MAX_PROTOCOL = 1000;

// A recording cut short inside its last block: a first block that opens
// with `serverdata` (the evidence that a chain of lengths alone cannot
// give: a small LMP demo can fit one), whole blocks of lengths the reader
// takes, and a last block that the file's end cuts in its length field or
// its messages. Not a recording that ends at a block boundary (that is a
// whole file), nor one with an end marker (nothing may follow it).
bool find_cut(chunk_reader& reader, std::int64_t file_size, recording_cut& cut) {
    unsigned char first[DM2_BLOCK_HEADER_SIZE + 5];
    const std::size_t first_count = static_cast<std::size_t>(std::min<std::int64_t>(file_size, sizeof first));
    if (first_count < DM2_BLOCK_HEADER_SIZE + 1 || !reader.read(0, first, first_count)) return false;
    const std::int32_t first_length = load_le32_signed(first);
    if (first_length < 1 || first_length > DM2_MAX_MESSAGE_LENGTH || first[4] != SERVERDATA_ID) return false;
    if (first_count == sizeof first) {
        const std::int32_t protocol = load_le32_signed(first + 5);
        if (protocol <= 0 || protocol > MAX_PROTOCOL) return false;
    }
    long count = 0;
    std::int64_t position = 0;
    while (position < file_size) {
        const std::int64_t left = file_size - position;
        recording_cut found;
        found.offset = position;
        found.present = left;
        if (left >= DM2_BLOCK_HEADER_SIZE) {
            unsigned char bytes[DM2_BLOCK_HEADER_SIZE];
            if (!reader.read(position, bytes, sizeof bytes)) return false;
            const std::int32_t length = load_le32_signed(bytes);
            if (length < 0 || length > DM2_MAX_MESSAGE_LENGTH) return false;
            found.declared = DM2_BLOCK_HEADER_SIZE + static_cast<std::int64_t>(length);
            if (found.declared <= left) {
                position += found.declared;
                ++count;
                continue;
            }
        }
        found.complete_blocks = count;
        cut = found;
        return true;
    }
    return false;
}

}  // namespace

long dm2_detect_binary(const char* name) { return walk_demo_blocks(name, count_blocks); }

bool dm2_detect_text(const char* name) { return detect_statement_text(name, {"block", "endblock"}); }

bool dm2_find_cut(const char* name, recording_cut& cut) { return find_recording_cut(name, find_cut, cut); }

int dm2_file_protocol(const char* name) {
    return static_cast<int>(walk_demo_blocks(name, [](chunk_reader& reader, std::int64_t file_size) -> long {
        unsigned char first[DM2_BLOCK_HEADER_SIZE + 5];
        if (file_size < static_cast<std::int64_t>(sizeof first) || !reader.read(0, first, sizeof first)) return 0;
        if (load_le32_signed(first) < 5) return 0;
        const std::int32_t protocol = load_le32_signed(first + DM2_BLOCK_HEADER_SIZE + 1);
        const unsigned char id = first[DM2_BLOCK_HEADER_SIZE];
        if (id == SERVERDATA_ID) return protocol;
        return id == DM2_EARLY_SERVERDATA_ID && protocol > 0 && protocol < DM2_FIRST_KNOWN_PROTOCOL ? protocol : 0;
    }));
}
