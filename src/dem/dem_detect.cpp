// Recognition of DEM files: the layout search over the block chain of a
// binary file, and the look for a leading `track` statement in a text file.
// Nothing here reports: a file that cannot be opened, read or fitted simply
// is no DEM file.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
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

// The length of a CD track text as the engines write it: an optional minus,
// digits and a line feed, within the first 9 bytes; 0 when the file does
// not start with one.
int engine_track_length(chunk_reader& reader, std::int64_t file_size) {
    unsigned char head[DEM_MAX_TRACK_LENGTH];
    const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(file_size, DEM_MAX_TRACK_LENGTH));
    if (!reader.read(0, head, count)) return 0;
    std::size_t i = count > 0 && head[0] == '-' ? 1 : 0;
    const std::size_t first_digit = i;
    while (i < count && head[i] >= '0' && head[i] <= '9') ++i;
    if (i == first_digit || i >= count || head[i] != '\n') return 0;
    return static_cast<int>(i + 1);
}

// A recording cut short inside its last block: from its engine-written CD
// track text, complete blocks up to a last one that the file's end cuts
// (in its header or its messages). False for anything else, a file without
// a complete block included: such a guess needs the evidence of whole
// blocks that chain up to the cut.
bool find_cut_layout(std::FILE* file, std::int64_t file_size, dem_layout& layout) {
    auto reader = std::make_unique_for_overwrite<chunk_reader>();
    reader->file = file;
    const int track_length = engine_track_length(*reader, file_size);
    if (track_length == 0) return false;
    long count = 0;
    std::int64_t position = track_length;
    while (position < file_size) {
        const std::int64_t left = file_size - position;
        dem_cut cut;
        cut.offset = position;
        cut.present = left;
        if (left >= 4) {
            unsigned char length_bytes[4];
            if (!reader->read(position, length_bytes, 4)) return false;
            const std::int32_t length = load_le32_signed(length_bytes);
            if (length < 0 || length > DEM_MAX_MESSAGE_LENGTH) return false;
            cut.declared = DEM_BLOCK_HEADER_SIZE + static_cast<std::int64_t>(length);
            if (cut.declared <= left) {
                position += cut.declared;
                ++count;
                continue;
            }
        }
        if (count == 0) return false;
        layout.track_length = track_length;
        layout.block_count = count;
        layout.cut = cut;
        return true;
    }
    return false;  // the blocks end at the end of the file: no cut
}

}  // namespace

long dem_count_blocks(std::FILE* file, int track_length, std::int64_t file_size) {
    off_t remembered = ftello(file);
    long count = count_from(file, track_length, file_size);
    std::clearerr(file);
    if (remembered >= 0) fseeko(file, remembered, SEEK_SET);
    return count;
}

namespace {

// Opens the file for the layout search when it is a regular file, with its
// size: only a searchable file can be fitted, and asking first keeps a pipe
// from being opened (which would wait for a writer) and drained.
std::FILE* open_for_search(const char* given_name, std::int64_t& size) {
    const char* name = input_path(given_name);
    struct stat status;
    if (stat(name, &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
    std::FILE* file = std::fopen(name, "rb");
    if (file && fstat(fileno(file), &status) != 0) {
        std::fclose(file);
        return nullptr;
    }
    size = status.st_size;
    return file;
}

bool find_layout(std::FILE* file, std::int64_t size, dem_layout& layout) {
    for (int track_length = 0; track_length <= DEM_MAX_TRACK_LENGTH; ++track_length) {
        long count = dem_count_blocks(file, track_length, size);
        if (count >= 0) {
            layout.track_length = track_length;
            layout.block_count = count;
            layout.cut = dem_cut();
            return true;
        }
    }
    return find_cut_layout(file, size, layout);
}

}  // namespace

bool dem_find_layout(const char* given_name, dem_layout& layout) {
    std::int64_t size = 0;
    scoped_stream file(open_for_search(given_name, size));
    return file && find_layout(file.get(), size, layout);
}

std::string dem_cut_detail(const char* name, const dem_cut& cut) {
    recording_cut same;
    same.offset = cut.offset;
    same.present = cut.present;
    same.declared = cut.declared;
    return recording_cut_detail(name, same);
}

namespace {

// A CD track text as the game writes it: printable characters ended by the
// one line feed the game reads up to.
bool cd_track_text(const unsigned char* text, int length) {
    if (length < 1 || text[length - 1] != '\n') return false;
    for (int i = 0; i + 1 < length; ++i)
        if (text[i] < 0x20 || text[i] > 0x7E) return false;
    return true;
}

// Whether the layout is that of a recording and not a chance fit (a small
// DOOM demo can fit the block chain from one of its header bytes on): a
// track text is a CD track text, and a file without one (which no game
// writes, but the smallest fitting track length wins) has view angles a
// recording holds in at least half of its blocks.
bool recorded_layout(std::FILE* file, const dem_layout& layout, std::int64_t file_size) {
    auto reader = std::make_unique_for_overwrite<chunk_reader>();
    reader->file = file;
    if (layout.track_length > 0) {
        unsigned char track[DEM_MAX_TRACK_LENGTH + 1];
        const auto length = static_cast<std::size_t>(layout.track_length);
        return reader->read(0, track, length) && cd_track_text(track, layout.track_length);
    }
    long odd_blocks = 0;
    std::int64_t position = layout.track_length;
    while (position < file_size) {
        unsigned char header[DEM_BLOCK_HEADER_SIZE];
        if (!reader->read(position, header, sizeof header)) return false;
        if (!recorded_float_bytes(header + 4) || !recorded_float_bytes(header + 8) || !recorded_float_bytes(header + 12))
            ++odd_blocks;
        position += DEM_BLOCK_HEADER_SIZE + load_le32_signed(header);
    }
    return 2 * odd_blocks <= layout.block_count;
}

}  // namespace

// The layout search and the check that it is no chance fit share one
// opening of the file.
long dem_detect_binary(const char* name) {
    std::int64_t size = 0;
    scoped_stream file(open_for_search(name, size));
    dem_layout layout;
    if (!file || !find_layout(file.get(), size, layout) || layout.block_count == 0) return 0;
    return recorded_layout(file.get(), layout, size) ? layout.block_count : 0;
}

bool dem_detect_text(const char* name) { return detect_statement_text(name, {"track"}); }
