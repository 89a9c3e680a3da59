// The version table: names of the recorded game versions per game.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/runtime.h"
#include "lmp/lmp.h"

namespace {

// One row per recorded version name of a game: the byte a recording stores, the games the row
// belongs to as a bit mask, and a group that lmp_game_names uses so that it names a byte only once
// per group.
struct version_entry {
    const char* name;
    std::uint32_t games;
    std::uint8_t byte;
    int group;
};

// Row order matters: lmp_version_byte returns the first row that agrees, and lmp_game_names joins
// names in row order. For example, byte 106 for DOOM and DOOM ][ gives "1.6beta or 1.666", because
// the second "1.666" row is skipped once group 2 is taken.
constexpr version_entry version_table[] = {
    {"1.0", GAME_HERETIC, 0, 1},
    {"1.1", GAME_DOOM_OLD, 0, 1},
    {"1.2", GAME_DOOM_OLD, 0, 2},
    {"<1.4", GAME_DOOM_OLD, 0, 4},
    {"1.0", GAME_STRIFE, 101, 1},
    {"1.4beta", GAME_DOOM, 104, 1},
    {"1.5beta", GAME_DOOM, 105, 1},
    {"1.6beta", GAME_DOOM, 106, 1},
    {"1.666", GAME_DOOM, 106, 2},
    {"1.666", GAME_DOOM2, 106, 2},
    {"1.7", GAME_DOOM2, 107, 1},
    {"1.7a", GAME_DOOM, 107, 2},
    {"1.7a", GAME_DOOM2, 107, 2},
    {"1.8", GAME_DOOM, 108, 1},
    {"1.8", GAME_DOOM2, 108, 1},
    {"1.9", GAME_DOOM, 109, 1},
    {"1.9", GAME_DOOM2, 109, 1},
    {"1.10", GAME_DOOM, 110, 1},
    {"1.10", GAME_DOOM2, 110, 1},
    {"1.0", GAME_HEXEN_10, 16, 1},
    {"1.0", GAME_HEXEN_10 | GAME_HEXEN_11, 16, 1},
    {"1.1", GAME_HEXEN_11, 32, 1},
    {"1.1", GAME_HEXEN_10 | GAME_HEXEN_11, 32, 1},
};

// A game mask of 0 accepts every row.
bool in_mask(const version_entry& entry, std::uint32_t game_mask) {
    return game_mask == 0 || (entry.games & game_mask) != 0;
}

// Agreement in the first n characters, n the longer length but at most 3.
bool agrees(const char* name, const char* text) {
    // Comparing "1.1" with "1.10" gives n 3, so the two agree on "1.1". A text under three
    // characters never agrees.
    std::size_t n = std::max(std::strlen(name), std::strlen(text));
    if (n > 3) n = 3;
    if (std::strlen(text) < 3) return false;
    return std::strncmp(name, text, n) == 0;
}

}  // namespace

// Looks up rows only within game_mask. A text that neither matches a row in full nor agrees with
// one is read as a number.
std::uint8_t lmp_version_byte(const char* text, std::uint32_t game_mask) {
    // A name given in full wins over a three-character agreement, so "1.10"
    // means DOOM 1.10 and not "1.1" of DOOM before 1.4.
    for (const version_entry& entry : version_table)
        if (in_mask(entry, game_mask) && std::strcmp(entry.name, text) == 0) return entry.byte;
    for (const version_entry& entry : version_table)
        if (in_mask(entry, game_mask) && agrees(entry.name, text)) return entry.byte;

    // strtol with base 0 takes decimal, 0x hex or 0-led octal, and any character left over is
    // fatal, reported as the remainder. An empty text matches no row, so it reaches here and
    // yields 0.
    char* end = nullptr;
    long value = std::strtol(text, &end, 0);
    if (*end != '\0') fatal_error(EINVAL, "%s", end);
    return static_cast<std::uint8_t>(value);
}

// Fills both strings afresh. A games mask that has none of the label bits gives an empty game
// name.
void lmp_game_names(std::uint8_t version, std::uint32_t games, std::string& game_name,
                    std::string& version_name) {
    struct game_label {
        std::uint32_t bits;
        const char* name;
    };
    static constexpr game_label labels[] = {
        {GAME_DOOM_OLD | GAME_DOOM, "DOOM"},
        {GAME_DOOM2, "DOOM ]["},
        {GAME_HERETIC, "HERETIC"},
        {GAME_HEXEN_10 | GAME_HEXEN_11, "HEXEN"},
        {GAME_STRIFE, "STRIFE"},
    };
    game_name.clear();
    for (const game_label& label : labels) {
        if (!(games & label.bits)) continue;
        if (!game_name.empty()) game_name += " or ";
        game_name += label.name;
    }

    version_name.clear();
    // Keeps one bit per group (1u << group), so each group adds only its first row in table order.
    // For example, byte 0 for old DOOM gives "1.1 or 1.2 or <1.4".
    unsigned groups_taken = 0;
    for (const version_entry& entry : version_table) {
        if (entry.byte != version || !(entry.games & games)) continue;
        unsigned group_bit = 1u << entry.group;
        if (groups_taken & group_bit) continue;
        groups_taken |= group_bit;
        if (!version_name.empty()) version_name += " or ";
        version_name += entry.name;
    }
}
