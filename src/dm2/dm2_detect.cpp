// Recognition of DM2 files: the walk over the length fields of a binary
// file, and the look for a leading `block` or `endblock` statement in a text
// file. Nothing here reports: a file that cannot be opened, read or fitted
// simply is no DM2 file.
#include "dm2/dm2.h"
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

}  // namespace

long dm2_detect_binary(const char* name) { return walk_demo_blocks(name, count_blocks); }

bool dm2_detect_text(const char* name) { return detect_statement_text(name, {"block", "endblock"}); }
