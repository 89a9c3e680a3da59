// The MVD vocabulary: the QWD vocabulary (every message MVD shares with
// QWD has its QWD id) and the keywords of MVD's own blocks and fields,
// ended by a row with a null keyword.
#pragma once

#include <cstddef>

#include "qwd/qwd_vocabulary.h"

inline constexpr vocabulary_row mvd_own_rows[] = {
    qwd_row(KW_MBLOCK),
    qwd_row(KW_TYPE),
    qwd_row(KW_HIDDEN),
    // Projectiles with their ids, written into MVDs alone.
    qwd_row(KW_NAILS2, 54),
};

// The rows in one array: a C array, as the tables' compile-time checks take it.
struct mvd_vocabulary_table {
    vocabulary_row rows[QWD_VOCABULARY_ROWS + std::size(mvd_own_rows) + 1];
};
constexpr mvd_vocabulary_table make_mvd_vocabulary() {
    mvd_vocabulary_table table{};
    std::size_t n = 0;
    for (const vocabulary_row& row : mvd_own_rows) table.rows[n++] = row;
    for (int i = 0; i < QWD_VOCABULARY_ROWS; ++i) table.rows[n++] = qwd_vocabulary[i];
    table.rows[n] = {nullptr, 0, 0};
    return table;
}
inline constexpr mvd_vocabulary_table mvd_vocabulary_rows = make_mvd_vocabulary();
inline constexpr const auto& mvd_vocabulary = mvd_vocabulary_rows.rows;
