// Prefixes that source ports write before an ordinary demo header, marked
// by a first byte of 255: the DSDA prefix (format version, the offset of
// the end marker, the number of tic records, flags, and a key frame after
// the header; every tic record then ends in an action byte), and the
// UMAPINFO prefix of PrBoom-Plus (the lump name of the starting map).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr std::uint8_t LMP_PREFIX_MARK = 255;
// The longest prefix: UMAPINFO's, 27 bytes.
constexpr std::size_t LMP_MAX_PREFIX = 27;

enum lmp_prefix_kind {
    LMP_PREFIX_NONE,
    LMP_PREFIX_DSDA,
    LMP_PREFIX_UMAPINFO,
    // A first byte of 255 without a prefix the engines know.
    LMP_PREFIX_UNKNOWN,
};

// The kind of the prefix at the start of `data` (`available` bytes) and,
// for a known one, its size.
lmp_prefix_kind lmp_prefix_at(const std::uint8_t* data, std::size_t available, std::size_t& size);
// The kind of a prefix as kept in a record (its bytes, or none).
lmp_prefix_kind lmp_prefix_kind_of(const std::string& prefix);

// DSDA prefix fields.
int lmp_dsda_format(const std::string& prefix);
bool lmp_dsda_key_frame(const std::string& prefix);
// The stored offset of the end marker and number of tic records (0 while
// the engine has not filled them).
std::uint32_t lmp_dsda_marker(const std::string& prefix);
std::uint32_t lmp_dsda_records(const std::string& prefix);
void lmp_dsda_set_counts(std::string& prefix, std::uint32_t marker, std::uint32_t records);
// The extra bytes after an action byte: save slot, load slot, look value.
int lmp_dsda_action_extra(std::uint8_t action);

// The lump name of the starting map of a UMAPINFO prefix, NULs cut.
std::string lmp_umapinfo_map(const std::string& prefix);
// What the summary adds to the version name: "DSDA format 2", with "from
// a key frame" when it has one, or "UMAPINFO"; empty without a prefix.
std::string lmp_prefix_description(const std::string& prefix);

// The tic records of a DSDA-prefixed demo walked from `start` as the
// engine reads them: records of `base` bytes, the action byte and its
// extra bytes, up to the record that starts with the end marker.
struct lmp_dsda_walk {
    long records = 0;
    std::int64_t marker = -1;  // offset of the end marker; -1: none found
    bool extra_bytes = false;  // some action byte carries save, load or look data
};
// Walks at most `limit` records (`limit` < 0: up to the marker), reading
// no further than `end`.
lmp_dsda_walk lmp_dsda_walk_records(std::FILE* file, std::int64_t start, std::int64_t end, int base, long limit);
