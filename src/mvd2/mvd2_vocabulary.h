// The MVD2 vocabulary: every keyword of the DM2 vocabulary (the payloads of
// unicasts and multicasts are DM2 messages, written with the DM2 message
// ids), then the keywords only an MVD2 text uses. The operations of the
// stream are not taken from it: their keywords (`serverdata`,
// `configstring`, `frame`, `sound`, `print`, `nop` at the level of a block)
// are the MVD2 writer's, selected by their hints.
#pragma once

#include <array>
#include <cstddef>

#include "dm2/dm2_vocabulary.h"

inline constexpr vocabulary_row mvd2_own_rows[] = {
    {"mvd2block", KW_MVD2BLOCK, 0},
    {"mvd2end", KW_MVD2END, 0},
    {"multicast", KW_MULTICAST, 0},
    {"version", KW_VERSION, 0},
    {"protocolflags", KW_PROTOCOLFLAGS, 0},
    {"player", KW_PLAYER, 0},
    {"reliable", KW_RELIABLE, 0},
    {"leaf", KW_LEAF, 0},
    {"flag", KW_FLAG, 0},
};

constexpr std::size_t MVD2_VOCABULARY_ROWS = DM2_VOCABULARY_ROWS + std::size(mvd2_own_rows);

// The DM2 rows without their terminator, the own rows, the terminator.
constexpr std::array<vocabulary_row, MVD2_VOCABULARY_ROWS + 1> make_mvd2_vocabulary() {
    std::array<vocabulary_row, MVD2_VOCABULARY_ROWS + 1> rows{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(DM2_VOCABULARY_ROWS); ++i)
        rows[n++] = dm2_vocabulary[i];
    for (const vocabulary_row& row : mvd2_own_rows) rows[n++] = row;
    rows[n] = {nullptr, 0, 0};
    return rows;
}
// Every DM2 row is taken: the DM2 table ends where its count says.
static_assert(dm2_vocabulary[DM2_VOCABULARY_ROWS].keyword == nullptr);
static_assert(dm2_vocabulary[DM2_VOCABULARY_ROWS - 1].keyword != nullptr);

inline constexpr std::array<vocabulary_row, MVD2_VOCABULARY_ROWS + 1> mvd2_vocabulary_rows = make_mvd2_vocabulary();
inline constexpr const vocabulary_row* mvd2_vocabulary = mvd2_vocabulary_rows.data();
