// DOOM-engine LMP demos: the binary file record, game detection, the
// version table, the summary, and the text, edit and join actions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/command_options.h"

// The largest header: an MBF21 header with 255 compatibility options.
constexpr int LMP_MAX_HEADER = 512;
constexpr int LMP_MAX_PLAYERS = 8;
// Heretic or Hexen with two-byte turns, and the action byte of a DSDA demo.
constexpr int LMP_MAX_TIC_SIZE = 8;
constexpr std::uint8_t LMP_END_MARKER = 0x80;

// One open binary LMP file, from lmp_open to lmp_close.
struct lmp_file {
    std::uint8_t header[LMP_MAX_HEADER] = {};
    int header_size = 0;
    // A header of a later engine (version byte 200 or more, see
    // lmp_extended.h); its bytes beyond the fields below are kept as read.
    bool extended = false;
    std::uint32_t game = 0;
    std::uint8_t version = 0;
    std::uint8_t skill = 0;
    std::uint8_t episode = 0;
    std::uint8_t map = 0;
    std::uint8_t multi_rule = 0;
    std::uint8_t respawn = 0;
    std::uint8_t fast = 0;
    std::uint8_t nomonsters = 0;
    std::uint8_t view_player = 0;
    int player_count = 0;
    int max_players = 0;
    std::uint8_t players[LMP_MAX_PLAYERS] = {};
    std::uint8_t classes[LMP_MAX_PLAYERS] = {};
    // The present-flag byte of each entry of `players`: nonzero, as a rule 1.
    std::uint8_t present[LMP_MAX_PLAYERS] = {1, 1, 1, 1, 1, 1, 1, 1};

    std::string file_name;
    std::FILE* handle = nullptr;
    std::int64_t file_size = 0;
    std::int64_t data_size = 0;
    int file_year = 0;

    long game_tics = 0;
    long tic_records = 0;
    int tic_size = 0;
    // Two-byte turn values: the turn field of each record is a 16-bit
    // little-endian number, so every later field moves one byte on.
    bool long_tics = false;
    double play_time = 0;
    std::string game_name;
    std::string version_name;
    // Bytes after the end marker (a source port's footer), kept as they
    // are; file_size then counts only the demo up to its marker.
    std::string footer;
    // The last byte of the demo: the end marker, unless the file is damaged
    // there. lmp_write_end writes it.
    std::uint8_t end_byte = LMP_END_MARKER;
    // A source port's prefix before the header (first byte 255, see
    // lmp_prefix.h), kept as read; header[] holds the header after it.
    std::string prefix;
    // Bytes between the header and the first tic record: a DSDA key frame
    // (its 4-byte length and the saved game), kept as read.
    std::string key_frame;
    // The tic records of a DSDA-prefixed demo end in an action byte, which
    // tic_size counts.
    bool action_byte = false;
    // Some action byte carries extra bytes (save or load slot, look), so
    // the records differ in length: only the summary reads such a demo.
    bool varying_records = false;

    lmp_file() = default;
    lmp_file(const lmp_file&) = delete;
    lmp_file& operator=(const lmp_file&) = delete;
    // Closes a file left open by an unwinding fatal error.
    ~lmp_file();
};

// Offset of the buttons byte in a tic record: TASDoom (version 110) puts
// the buttons first.
inline int lmp_buttons_offset(const lmp_file& file) {
    if ((file.game & (GAME_DOOM | GAME_DOOM2)) && file.version == 110) return 0;
    return file.long_tics ? 4 : 3;
}

// Offset of the first tic record: after the prefix, the header and the key
// frame.
inline std::int64_t lmp_data_offset(const lmp_file& file) {
    return static_cast<std::int64_t>(file.prefix.size() + file.key_frame.size()) + file.header_size;
}

void lmp_open(lmp_file& file, const char* name, const char* mode);
void lmp_detect_game(lmp_file& file);
// The games whose layout fits a file of `size` bytes exactly.
std::uint32_t lmp_games_by_size(std::int64_t size);
// lmp_detect_game without ending the run: the game, or 0 with the error
// code that lmp_detect_game would end with in `error`.
std::uint32_t lmp_try_detect_game(lmp_file& file, int& error);
void lmp_read_header(lmp_file& file);
// lmp_read_header without ending the run on a header that contradicts the
// file: 0, or the error code lmp_read_header would end with (failing
// system calls still end it).
int lmp_try_read_header(lmp_file& file);
void lmp_write_header(lmp_file& file);
// Reads tic_size bytes; a short read is a "read error".
void lmp_read_tic(lmp_file& file, std::uint8_t* buffer);
void lmp_write_tic(lmp_file& file, const std::uint8_t* buffer);
// Writes end_byte (the end marker unless the record says otherwise).
void lmp_write_end(lmp_file& file);
// Writes the footer bytes, if any, after the end marker.
void lmp_write_footer(lmp_file& file);
// Takes a source port's prefix (first byte 255) off the start of the file
// and a footer or other trailing bytes after the end marker off its end,
// which then no longer count in file_size.
void lmp_split_ends(lmp_file& file);
void lmp_close(lmp_file& file);

// Open, detect, narrow to a forced game and read the header: the start of
// every action that reads a binary LMP.
void lmp_open_for_reading(lmp_file& file, const char* name, const command_options& options);
// The game of an open file as lmp_open_for_reading settles it (detected,
// then narrowed to a forced game), or 0 with the error code in `error`.
std::uint32_t lmp_recognise_game(lmp_file& file, const command_options& options, int& error);

// Sets header_size, tic_size and max_players for the record's single game.
void lmp_set_layout(lmp_file& file);

// Heretic and Hexen demos of later engines mark two-byte turns with this
// bit in the present flag of player 0.
constexpr std::uint8_t LMP_RAVEN_LONG_TICS = 0x10;
// Sets long_tics and tic_size of a Heretic or Hexen record from that flag.
void lmp_apply_raven_long_tics(lmp_file& file);

// The version byte for a version name or number; game_mask 0 means any game.
std::uint8_t lmp_version_byte(const char* text, std::uint32_t game_mask);
// Fills game_name and version_name for a version byte and game set.
void lmp_game_names(std::uint8_t version, std::uint32_t games, std::string& game_name,
                    std::string& version_name);

// Actions called by the dispatcher.
void lmp_info(const char* name, const command_options& options);
void lmp_to_text(const char* input, const char* output, const command_options& options);
// The edited demo is read back before it replaces the old one; a file that
// `other_format` (may be null) takes for another format's is refused, as
// is one that reads back as another game, layout or content.
void lmp_edit(const char* input, const char* output, const command_options& options,
              bool (*other_format)(const char* name) = nullptr);
// Bytes after the end marker that form a WAD, which the readers find
// after every header layout.
bool lmp_is_wad_footer(const std::string& footer);

// Position flags of lmp_from_text: the first and the last of the joined texts.
constexpr unsigned LMP_TEXT_FIRST = 0x1;
constexpr unsigned LMP_TEXT_LAST = 0x2;
// One join of texts into one binary, from its first text to its last: the
// output being written and what the first text settled. Each join has its
// own; a fatal error in any text drops it (and its temporary file).
struct lmp_text_run;
struct lmp_text_run_deleter {
    void operator()(lmp_text_run* run) const;
};
using lmp_join = std::unique_ptr<lmp_text_run, lmp_text_run_deleter>;
void lmp_from_text(lmp_join& join, const char* input, const char* output, unsigned position);
