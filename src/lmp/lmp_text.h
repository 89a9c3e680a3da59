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

// The hundredths of a second that lmp_format_tic_time writes for a tic
// count of 0 or more whose fraction of a second (tic % 35) is a multiple
// of 7 other than 0, given its hours, minutes and seconds.
int lmp_fraction_hundredths(long tic, int h, int m, int s);

// Tic records on their way into the binary file, gathered into blocks so
// that a record costs no stdio call of its own.
struct lmp_tic_output {
    lmp_file* file = nullptr;
    std::uint8_t buffer[1 << 16];
    std::size_t used = 0;
};

// Adds `count` copies of the file's tic record at `record`.
void lmp_output_tics(lmp_tic_output& out, const std::uint8_t* record, long count);
// Writes what is gathered; before any other write to the file.
void lmp_output_flush(lmp_tic_output& out);

// Reads the tokens of one data line (upper case, comment cut, trimmed; the
// text is split in place) and adds its tic record as often as its repeat
// count says. `pause` is the reader's pause state for PS and PE.
void lmp_read_data_line(char* line, long line_number, lmp_tic_output& output, bool& pause);

// The same for a line as read, line end cut, when it holds only the
// plain tokens the writer uses most (GF GB SR SL TR TL with decimal
// numbers, WT FW UT NW SG PS PE, the look and fly tokens of Heretic and
// Hexen) and at least one of them, each valid where it stands. Returns
// false, having changed nothing, for any other line: lmp_read_data_line
// reads it then, with all its rules, warnings and errors.
bool lmp_read_plain_data_line(const char* line, std::size_t length, lmp_tic_output& output, bool& pause);

// ---- the lines of tic records -----------------------------------------

// What one byte of a tic record adds to its line: its tokens as they stand
// after other tokens (with the blank before them; a line's first piece is
// written without it), and its comment, if any.
struct lmp_piece {
    // `length` characters (at most 26) in room for copying 32 at a time.
    char text[32] = {};
    std::uint8_t length = 0;
    std::uint8_t comment_length = 0;
    char comment[46] = {};
};

// The pieces of every value of every byte of the records of one demo, made
// once from the token rules, so that writing a line is copying pieces.
struct lmp_line_tables {
    lmp_piece go[256], strafe[256];
    // One-byte turns only; two-byte turns are made one by one.
    lmp_piece turn[256];
    // The buttons of each player position (by its weapon names); the pause
    // byte 129 is PS or PE by the pause state instead.
    lmp_piece buttons[LMP_MAX_PLAYERS][256];
    lmp_piece pause_start, pause_end;
    // The fifth and sixth byte of a short record: look/fly and artifact in
    // Heretic and Hexen, the extra buttons and the item in Strife.
    bool extra = false;
    lmp_piece fourth[256], fifth[256];
    // The action byte of a DSDA demo's records (X and its number, none for
    // 0) and its place in a record of one-byte turns; -1 without.
    int action_at = -1;
    lmp_piece action[256];
};

void lmp_make_line_tables(lmp_line_tables& tables, const lmp_file& file);

// The piece of a two-byte turn, counted in the player's turn histograms.
void lmp_long_turn_piece(lmp_piece& piece, int value, lmp_player_stats& stats);

// Counts of each value of the move, strafe and (one-byte) turn bytes of a
// player's records; the histograms and the spinner flag follow from them.
struct lmp_byte_counts {
    unsigned long go[256] = {}, strafe[256] = {}, turn[256] = {};
};

void lmp_add_byte_counts(lmp_player_stats& stats, const lmp_byte_counts& counts);
