// The in-place repair of a multi-level DM2 recording.
//
// At a level change the server tells its clients to reconnect, to ask for
// the new configstrings and baselines, to record, to download what they
// lack; a recording that keeps these stops playing at the end of its first
// level. The repair overwrites each of them with one-byte `nop` messages
// (0x06) and merges an empty block (the one between two levels) into the
// block after it, so every block keeps its place and the file its size.
//
// The file is the user's only copy, so the repair is careful about what it
// touches:
//  - the whole block chain is proved (by the recognition, and again by the
//    checked reads of every block) before the first byte is changed;
//  - a changed block goes back with one write at its own offset (a merged
//    pair from the empty block's offset); when that write stops part way,
//    the bytes it did write are put back, so no block is left half-written;
//    then the error ends the run;
//  - a file without anything to repair is never written, so it keeps its
//    modification time; a changed file is synced before it is closed, and
//    both are checked.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/little_endian.h"
#include "common/runtime.h"
#include "dm2/dm2.h"
#include "dm2/dm2_convert.h"
#include "tree/demo_file.h"
#include "tree/quake_driver.h"

namespace {

constexpr std::uint8_t NOP = 0x06;
constexpr std::uint8_t RECONNECT_ID = 0x08;
constexpr std::uint8_t SERVERDATA_ID = 0x0C;
constexpr std::size_t SERVERDATA_DEMO_FLAG = 9;  // offset of the demo flag in the message

// How the bytes of a found pattern are replaced.
enum class replacement {
    all,           // every byte of the pattern
    to_string_end, // from the message byte to the string's terminating zero
    precache,      // the string becomes "precache\n", the rest of it nops
    last,          // the last byte of the pattern
};

struct repair_pattern {
    const char* bytes;
    std::size_t size;
    replacement how;
};

// The message ids in the patterns: 0x0B stufftext, 0x10 download, 0x0A
// print, 0x08 reconnect.
constexpr repair_pattern patterns[] = {
    {"\x0Breconnect\n", 12, replacement::all},  // with the string's terminating zero
    {"\x0B" "cmd configstrings ", 19, replacement::to_string_end},
    {"\x0B" "cmd baselines ", 15, replacement::to_string_end},
    {"\x0Brecord ", 8, replacement::to_string_end},
    {"\x10\xFF\xFF", 4, replacement::all},  // a failed download: size -1, percent 0
    {"\x0Bprecache ", 10, replacement::precache},
    {"\x0A\x02Server restarted\n\0\x08", 21, replacement::last},
};

// The index of the first zero byte from `from` on, or `size` when there is none.
std::size_t zero_from(const std::uint8_t* bytes, std::size_t size, std::size_t from) {
    for (std::size_t i = from; i < size; ++i)
        if (bytes[i] == 0) return i;
    return size;
}

// Replaces the pattern found at `at`; false when its string does not end
// within the block, which is then left as it is.
bool replace_at(std::uint8_t* bytes, std::size_t size, std::size_t at, const repair_pattern& pattern) {
    switch (pattern.how) {
    case replacement::all: std::memset(bytes + at, NOP, pattern.size); return true;
    case replacement::last: bytes[at + pattern.size - 1] = NOP; return true;
    case replacement::to_string_end: {
        const std::size_t end = zero_from(bytes, size, at + pattern.size);
        if (end == size) return false;
        std::memset(bytes + at, NOP, end + 1 - at);
        return true;
    }
    case replacement::precache: {
        const std::size_t blank = at + pattern.size - 1;
        const std::size_t end = zero_from(bytes, size, blank + 1);
        if (end == size) return false;
        bytes[blank] = '\n';
        bytes[blank + 1] = 0;
        if (end > blank + 1) std::memset(bytes + blank + 2, NOP, end - blank - 1);
        return true;
    }
    }
    return false;
}

// Every occurrence of every pattern in the message bytes; the count of
// replacements.
int replace_patterns(std::uint8_t* bytes, std::size_t size) {
    int count = 0;
    for (const repair_pattern& pattern : patterns) {
        std::size_t from = 0;
        while (from + pattern.size <= size) {
            const std::uint8_t* found = find_bytes(bytes + from, size - from,
                                                   reinterpret_cast<const std::uint8_t*>(pattern.bytes), pattern.size);
            if (found == nullptr) break;
            const std::size_t at = static_cast<std::size_t>(found - bytes);
            if (replace_at(bytes, size, at, pattern)) ++count;
            from = at + 1;
        }
    }
    return count;
}

// The repairs of one block's message bytes; the count of changes.
int repair_messages(std::uint8_t* bytes, std::size_t size) {
    int count = replace_patterns(bytes, size);
    if (size > 4 && bytes[0] == RECONNECT_ID) {
        bytes[0] = NOP;
        ++count;
    }
    if (size > 13 && bytes[0] == SERVERDATA_ID && bytes[SERVERDATA_DEMO_FLAG] == 0) {
        bytes[SERVERDATA_DEMO_FLAG] = 1;
        ++count;
    }
    return count;
}

void store_length(std::uint8_t* at, std::size_t length) {
    const auto value = static_cast<std::uint32_t>(length);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

void dm2_fix_multi(const char* name, const command_options& options) {
    dm2_record file;
    if (!open_for_repair(file, name, dm2_detect_binary(name), ERR_BAD_DM2, dm2_open)) return;
    // Only a regular file is written in place.
    if (!file.is_regular) fatal_error(ERR_BAD_DM2, "%s", name);
    quake_announce("DM2", name, true, name, true);

    const bool fix = (options.flags & OPT_FIX_MULTI) != 0;
    auto buffer = std::make_unique<message_buffer>();
    // The block as found and as repaired, with room for the 4 bytes of an
    // empty block before it.
    std::vector<std::uint8_t> old, repaired;
    bool pending = false;  // the block before this one was empty
    long empty_offset = 0;
    bool changed = false;
    while (dm2_more_blocks(file)) {
        dm2_read_block(file, *buffer);
        const bool end_marker = load_le32_signed(buffer->data) == DM2_END_MARKER;
        if (!fix || end_marker) {
            pending = false;
            continue;
        }
        const std::size_t length = buffer->size - DM2_BLOCK_HEADER_SIZE;
        old.assign(buffer->data, buffer->data + buffer->size);
        repaired.assign(DM2_BLOCK_HEADER_SIZE, 0);
        repaired.insert(repaired.end(), buffer->data, buffer->data + buffer->size);
        std::uint8_t* messages = repaired.data() + 2 * DM2_BLOCK_HEADER_SIZE;
        int count = repair_messages(messages, length);
        // An empty block and this one become one block whose messages start
        // with four nops, in the same bytes. A block already at the largest
        // length stays as it is.
        const bool merge = pending && length + DM2_BLOCK_HEADER_SIZE <= DM2_MAX_MESSAGE_LENGTH;
        long offset = buffer->block_offset;
        std::size_t first = DM2_BLOCK_HEADER_SIZE;  // where the bytes to write start in `repaired`
        if (merge) {
            store_length(repaired.data(), length + DM2_BLOCK_HEADER_SIZE);
            std::memset(repaired.data() + DM2_BLOCK_HEADER_SIZE, NOP, DM2_BLOCK_HEADER_SIZE);
            old.insert(old.begin(), DM2_BLOCK_HEADER_SIZE, 0);
            offset = empty_offset;
            first = 0;
            ++count;
        }
        pending = length == 0 && !merge;
        empty_offset = buffer->block_offset;
        if (count == 0) continue;
        write_in_place(file.file, file.name, repaired.data() + first, repaired.size() - first, offset, old.data());
        changed = true;
    }
    if (changed) sync_repaired_file(file.file, file.name);
    dm2_close(file);
    status_line_end(multi_level_suffix(options, changed).c_str());
}
