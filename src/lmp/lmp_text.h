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

// What the start of a file shows it to be: an LMP text (its first line
// other than empty and comment lines is HeaderStart), a binary file (a
// control character other than a blank or a line end in its first line),
// or neither (also when it cannot be read: the caller's open reports that).
enum class lmp_start_kind { text, binary, other };
lmp_start_kind lmp_start_of(const char* name);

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

// ---- the line of one tic record ----------------------------------------

struct lmp_weapon_list;

// One data line under construction: tokens, then the comment parts.
struct lmp_line {
    char tokens[128];
    std::size_t token_length = 0;
    char comment[400];
    std::size_t comment_length = 0;
};

// What the lines of one demo share: its game, the weapon names of each
// player position, and the pause state that tells PS from PE.
struct lmp_line_state {
    bool hexen = false;
    bool heretic = false;
    bool strife = false;
    bool long_tics = false;
    bool pause = false;
    const lmp_weapon_list* weapons[LMP_MAX_PLAYERS] = {};
};

void lmp_line_state_init(lmp_line_state& state, const lmp_file& file);

// The tokens and comments of one tic record of the player at `position`;
// counts them in the player's statistics.
void lmp_build_line(lmp_line& line, lmp_line_state& state, lmp_player_stats& stats, const std::uint8_t* tic,
                    int position);

// The game tic number as decimal digits, counted up in place: cheaper than
// formatting it anew for every line.
struct lmp_tic_counter {
    char digits[24] = {'1'};
    std::size_t length = 1;
    long value = 1;
};

void lmp_count_up(lmp_tic_counter& counter);

// The mark comment: "%5ld (%s)" with the game tic and its play time.
void lmp_add_mark(lmp_line& line, const lmp_tic_counter& tic);
