// Internals shared by the LMP text writer, its statistics and the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "lmp/lmp.h"

// The reader takes lines of at most this many characters, line end
// included; the writer keeps every line it writes within it.
constexpr std::size_t LMP_TEXT_LINE_LIMIT = 199;
// The longest line content the writer produces: the limit less CR and LF.
constexpr std::size_t LMP_TEXT_MAX_CONTENT = LMP_TEXT_LINE_LIMIT - 2;

// The histograms of one player, in the order of their report.
enum lmp_histogram_id { HIST_GF, HIST_GB, HIST_SL, HIST_SR, HIST_TL, HIST_TR, HIST_COUNT };

struct lmp_histogram {
    unsigned long counts[128] = {};
    unsigned long total = 0;
    int top[3] = {};
    int class_byte = 0;
};

struct lmp_player_stats {
    lmp_histogram histograms[HIST_COUNT];
    unsigned long wt_count = 0;
    bool spinner = false;
};

struct lmp_text_stats {
    lmp_player_stats players[LMP_MAX_PLAYERS];
};

// Writes the statistics block (one block per player position and the
// version verdict) with CR LF line ends.
void lmp_write_statistics(lmp_text_stats& stats, const lmp_file& file, std::FILE* out);

// The play-time form of the summaries (as format_playtime prints it) for
// tic / 35 seconds, written at `out`; returns the end. Used for the mark
// comment of every data line, where a printf call per line is too slow.
char* lmp_format_tic_time(long tic, char* out);

// Reads the tokens of one data line (upper case, comment cut, trimmed; the
// text is split in place) and writes its tic record as often as its repeat
// count says. `pause` is the reader's pause state for PS and PE.
void lmp_read_data_line(char* line, long line_number, lmp_file& output, bool& pause);
