// Recognition of DEM files: the layout search over the block chain of a
// binary file, and the look for a leading `track` statement in a text file.
// Nothing here reports: a file that cannot be opened, read or fitted simply
// is no DEM file.
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "common/little_endian.h"
#include "common/input_spool.h"
#include "dem/dem.h"
#include "tree/demo_file.h"

namespace {

// Walks the length fields from `track_length` on, skipping each block's
// angles and messages: only the 4 length bytes of a block are looked at.
long count_from(std::FILE* file, int track_length, std::int64_t file_size) {
    auto reader = std::make_unique_for_overwrite<chunk_reader>();
    reader->file = file;
    long count = 0;
    std::int64_t position = track_length;
    while (position < file_size) {
        ++count;
        unsigned char length_bytes[4];
        if (!reader->read(position, length_bytes, 4)) return -1;
        std::int32_t length = load_le32_signed(length_bytes);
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
    scoped_stream file(std::fopen(name, "rb"));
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

bool dem_detect_text(const char* name) { return detect_statement_text(name, {"track"}); }
