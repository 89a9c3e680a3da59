// Recognition of DEM files: the layout search over the block chain of a
// binary file, and the look for a leading `track` statement in a text file.
// Nothing here reports: a file that cannot be opened, read or fitted simply
// is no DEM file.
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "common/input_spool.h"
#include "dem/dem.h"

namespace {

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

std::int32_t little_endian_32(const unsigned char* bytes) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                     static_cast<std::uint32_t>(bytes[2]) << 16 |
                                     static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Reads the file in 64 KiB chunks and answers the 4 bytes at any offset
// from the chunk in memory; only a field outside it costs a new read. Most
// blocks are far smaller than a chunk, so the walk over the length fields
// costs about one read per 64 KiB.
struct chunk_reader {
    std::FILE* file;
    std::int64_t start = -1;
    std::size_t length = 0;
    unsigned char bytes[65536];

    bool read4(std::int64_t offset, unsigned char out[4]) {
        if (start < 0 || offset < start || offset + 4 > start + static_cast<std::int64_t>(length)) {
            if (fseeko(file, offset, SEEK_SET) != 0) return false;
            start = offset;
            length = std::fread(bytes, 1, sizeof bytes, file);
            if (length < 4) return false;
        }
        std::memcpy(out, bytes + (offset - start), 4);
        return true;
    }
};

// Walks the length fields from `track_length` on, skipping each block's
// angles and messages: only the 4 length bytes of a block are looked at.
long count_from(std::FILE* file, int track_length, std::int64_t file_size) {
    auto reader = std::make_unique<chunk_reader>();
    reader->file = file;
    long count = 0;
    std::int64_t position = track_length;
    while (position < file_size) {
        ++count;
        unsigned char length_bytes[4];
        if (!reader->read4(position, length_bytes)) return -1;
        std::int32_t length = little_endian_32(length_bytes);
        if (length < 0 || length > DEM_MAX_MESSAGE_LENGTH) return -1;
        position += 4 + 12 + static_cast<std::int64_t>(length);
    }
    return position == file_size ? count : -1;
}

}  // namespace

long dem_count_blocks(std::FILE* file, int track_length, std::int64_t file_size) {
    off_t remembered = ftello(file);
    long count = count_from(file, track_length, file_size);
    std::clearerr(file);
    if (remembered >= 0) fseeko(file, remembered, SEEK_SET);
    return count;
}

bool dem_find_layout(const char* given_name, dem_layout& layout) {
    const char* name = input_path(given_name);
    // Only a searchable file can be fitted; asking first keeps a pipe from
    // being opened (which would wait for a writer) and drained.
    struct stat status;
    if (stat(name, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    file_handle file(std::fopen(name, "rb"));
    if (!file) return false;
    if (fstat(fileno(file.get()), &status) != 0) return false;
    for (int track_length = 0; track_length <= DEM_MAX_TRACK_LENGTH; ++track_length) {
        long count = dem_count_blocks(file.get(), track_length, status.st_size);
        if (count >= 0) {
            layout.track_length = track_length;
            layout.block_count = count;
            return true;
        }
    }
    return false;
}

long dem_detect_binary(const char* name) {
    dem_layout layout;
    return dem_find_layout(name, layout) ? layout.block_count : 0;
}

bool dem_detect_text(const char* name) {
    constexpr std::size_t look_ahead = 1000;
    constexpr std::size_t minimum = 20;
    unsigned char bytes[look_ahead];
    std::size_t count = 0;
    {
        file_handle file(std::fopen(input_path(name), "rb"));
        if (!file) return false;
        count = std::fread(bytes, 1, sizeof bytes, file.get());
    }
    if (count < minimum) return false;

    bool in_comment = false;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char c = bytes[i];
        if (in_comment) {
            if (c == '\n') in_comment = false;
            continue;
        }
        if (count - i >= 5 && std::memcmp(bytes + i, "track", 5) == 0) return true;
        if (count - i >= 2 && bytes[i] == '/' && bytes[i + 1] == '/') {
            in_comment = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') continue;
        return false;
    }
    return false;
}
