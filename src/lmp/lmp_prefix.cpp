// The 255 prefixes of source-port demos: recognition, fields, and the walk
// over the DSDA tic records, whose length varies with their action byte.
#include "lmp/lmp_prefix.h"

#include <cstring>
#include <vector>

namespace {

// These bytes are compared from data + 1, right after the 255 mark.
constexpr std::uint8_t dsda_signature[6] = {0x1D, 'D', 'S', 'D', 'A', 0xE6};
// Only the first 18 bytes are compared, from data + 1; the 8-byte map name follows at offset 19.
constexpr std::uint8_t umapinfo_signature[19] = {'P', 'R', '+', 'U', 'M', 0, 1, 1, 0, 8,
                                                 'U', 'M', 'A', 'P', 'I', 'N', 'F', 'O'};

// Reads four bytes at `at` as a big-endian number: 00 00 01 02 gives 258.
std::uint32_t big_32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

}  // namespace

// A DSDA signature with too few bytes for its size does not return DSDA; it falls through to the
// UMAPINFO test and then to unknown, with size 0.
lmp_prefix_kind lmp_prefix_at(const std::uint8_t* data, std::size_t available, std::size_t& size) {
    size = 0;
    if (available < 1 || data[0] != LMP_PREFIX_MARK) return LMP_PREFIX_NONE;
    // The DSDA prefix: signature, format version 1 to 3, then the marker
    // offset and record count, flags from version 2, the UDMF version from 3.
    if (available >= 8 && std::memcmp(data + 1, dsda_signature, sizeof dsda_signature) == 0 && data[7] >= 1 &&
        data[7] <= 3) {
        // The mark, signature, format byte, marker offset and record count take 16 bytes, and each
        // format adds one more: format 1 gives 16, format 3 gives 18.
        size = 15u + data[7];
        if (available >= size) return LMP_PREFIX_DSDA;
    }
    // UMAPINFO: "PR+UM", extension format 1, one extension named UMAPINFO
    // and the 8-byte name of the starting map.
    if (available >= 27 && std::memcmp(data + 1, umapinfo_signature, 18) == 0) {
        size = 27;
        return LMP_PREFIX_UMAPINFO;
    }
    size = 0;
    return LMP_PREFIX_UNKNOWN;
}

lmp_prefix_kind lmp_prefix_kind_of(const std::string& prefix) {
    std::size_t size = 0;
    const lmp_prefix_kind kind =
        lmp_prefix_at(reinterpret_cast<const std::uint8_t*>(prefix.data()), prefix.size(), size);
    // A known prefix counts only when the kept bytes are exactly its size, so extra or missing
    // bytes make it unknown; an empty string stays LMP_PREFIX_NONE.
    return kind != LMP_PREFIX_UNKNOWN && size != prefix.size() ? LMP_PREFIX_UNKNOWN : kind;
}

int lmp_dsda_format(const std::string& prefix) {
    return lmp_prefix_kind_of(prefix) == LMP_PREFIX_DSDA ? static_cast<std::uint8_t>(prefix[7]) : 0;
}

bool lmp_dsda_key_frame(const std::string& prefix) {
    // The key-frame flag is bit 0 of byte 16, which only formats 2 and 3 have.
    return lmp_dsda_format(prefix) >= 2 && (static_cast<std::uint8_t>(prefix[16]) & 1);
}

std::uint32_t lmp_dsda_marker(const std::string& prefix) { return lmp_dsda_format(prefix) ? big_32(prefix, 8) : 0; }

std::uint32_t lmp_dsda_records(const std::string& prefix) { return lmp_dsda_format(prefix) ? big_32(prefix, 12) : 0; }

// Writes both counts big-endian at offsets 8 and 12; it does nothing unless the bytes form a whole
// DSDA prefix.
void lmp_dsda_set_counts(std::string& prefix, std::uint32_t marker, std::uint32_t records) {
    if (!lmp_dsda_format(prefix)) return;
    for (int i = 0; i < 4; ++i) {
        prefix[8 + static_cast<std::size_t>(i)] = static_cast<char>(marker >> (24 - 8 * i));
        prefix[12 + static_cast<std::size_t>(i)] = static_cast<char>(records >> (24 - 8 * i));
    }
}

int lmp_dsda_action_extra(std::uint8_t action) {
    // Bits 0x02 and 0x04 add one byte each and bit 0x20 adds two: action 0x26 gives 4.
    return ((action & 0x02) ? 1 : 0) + ((action & 0x04) ? 1 : 0) + ((action & 0x20) ? 2 : 0);
}

std::string lmp_umapinfo_map(const std::string& prefix) {
    if (lmp_prefix_kind_of(prefix) != LMP_PREFIX_UMAPINFO) return "";
    std::string name = prefix.substr(19, 8);
    // The name is cut at its first NUL, and unprintable bytes become '?'.
    name.resize(std::strlen(name.c_str()));
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return name;
}

std::string lmp_prefix_description(const std::string& prefix) {
    switch (lmp_prefix_kind_of(prefix)) {
    case LMP_PREFIX_DSDA: {
        std::string text = "DSDA format " + std::to_string(lmp_dsda_format(prefix));
        if (lmp_dsda_key_frame(prefix)) text += " from a key frame";
        return text;
    }
    case LMP_PREFIX_UMAPINFO: return "UMAPINFO";
    default: return "";
    }
}

// Bytes are read in 64 KiB blocks, with a new seek and read only when the wanted offset leaves the
// current block; a failed seek or an empty read ends the walk.
lmp_dsda_walk lmp_dsda_walk_records(std::FILE* file, std::int64_t start, std::int64_t end, int base, long limit) {
    lmp_dsda_walk walk;
    std::vector<std::uint8_t> block(1 << 16);
    std::int64_t block_start = start;
    std::size_t block_length = 0;
    auto byte_at = [&](std::int64_t at, std::uint8_t& value) {
        if (at >= end) return false;
        if (at < block_start || at >= block_start + static_cast<std::int64_t>(block_length)) {
            if (fseeko(file, at, SEEK_SET) != 0) return false;
            block_start = at;
            block_length = std::fread(block.data(), 1, block.size(), file);
            if (block_length == 0) return false;
        }
        value = block[static_cast<std::size_t>(at - block_start)];
        return true;
    };
    std::int64_t at = start;
    for (;;) {
        std::uint8_t first = 0, action = 0;
        if (!byte_at(at, first)) return walk;
        // The marker offset is set only when the record starts with 0x80; reaching `limit` stops
        // the walk without it.
        if (first == 0x80 || (limit >= 0 && walk.records == limit)) {
            if (first == 0x80) walk.marker = at;
            return walk;
        }
        if (!byte_at(at + base, action)) return walk;
        const int extra = lmp_dsda_action_extra(action);
        walk.extra_bytes = walk.extra_bytes || extra != 0;
        // Each record is `base` bytes, the action byte and its extras: with base 4 and action 0x02
        // it is 6 bytes.
        at += base + 1 + extra;
        // A record that runs past `end` is not counted.
        if (at > end) return walk;
        ++walk.records;
    }
}
