// Recognition of DM2 files: the walk over the length fields of a binary
// file, and the look for a leading `block` or `endblock` statement in a text
// file. Nothing here reports: a file that cannot be opened, read or fitted
// simply is no DM2 file.
#include <sys/stat.h>

#include <cstring>

#include "dm2/dm2.h"
#include "tree/text_detect.h"

namespace {

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Reads only the 4 length bytes of each block and skips its messages by
// positioning; the end marker is counted and must be the file's last bytes.
long count_blocks(std::FILE* file, std::int64_t file_size) {
    long count = 0;
    std::int64_t position = 0;
    while (position < file_size) {
        ++count;
        unsigned char bytes[4];
        if (fseeko(file, position, SEEK_SET) != 0 || std::fread(bytes, 1, 4, file) != 4) return 0;
        position += 4;
        const auto length = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
        if (length == DM2_END_MARKER) break;
        if (length < 0) return 0;
        position += length;
    }
    return position == file_size ? count : 0;
}

}  // namespace

long dm2_detect_binary(const char* name) {
    // Only a file that can be positioned is walked; asking first keeps a pipe
    // from being opened (which would wait for a writer) and drained.
    struct stat status;
    if (stat(name, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    file_handle file(std::fopen(name, "rb"));
    if (!file || fstat(fileno(file.get()), &status) != 0) return 0;
    return count_blocks(file.get(), status.st_size);
}

bool dm2_detect_text(const char* name) { return text_starts_with_statement(name, {"block", "endblock"}); }
