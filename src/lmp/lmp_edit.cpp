// lmp_edit: changes a binary LMP demo without a detour through text: its
// version byte (which for some games changes the header layout), its
// recording player, idle tics at its end, paused stretches and save-game
// events, all in one pass.
//
// Only an edit of header bytes within the same layout is done in place.
// Everything else is written to a temporary file beside the output that
// replaces the output when complete, so a failure leaves the old file as
// it was.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/replacing_output.h"
#include "common/runtime.h"
#include "lmp/lmp.h"
#include "lmp/lmp_extended.h"
#include "lmp/lmp_prefix.h"

namespace {

bool is_hexen(std::uint32_t game) { return game & (GAME_HEXEN_10 | GAME_HEXEN_11); }

[[noreturn]] void impossible(const char* input) { fatal_error(ERR_IMPOSSIBLE_VERSION_CHANGE, "%s", input); }

void copy_header_fields(lmp_file& to, const lmp_file& from) {
    std::memcpy(to.header, from.header, sizeof to.header);
    to.header_size = from.header_size;
    to.extended = from.extended;
    to.game = from.game;
    to.version = from.version;
    to.skill = from.skill;
    to.episode = from.episode;
    to.map = from.map;
    to.multi_rule = from.multi_rule;
    to.respawn = from.respawn;
    to.fast = from.fast;
    to.nomonsters = from.nomonsters;
    to.view_player = from.view_player;
    to.player_count = from.player_count;
    to.max_players = from.max_players;
    std::memcpy(to.players, from.players, sizeof to.players);
    std::memcpy(to.classes, from.classes, sizeof to.classes);
    std::memcpy(to.present, from.present, sizeof to.present);
    to.tic_records = from.tic_records;
    to.game_tics = from.game_tics;
    to.tic_size = from.tic_size;
    to.long_tics = from.long_tics;
    to.footer = from.footer;
    to.end_byte = from.end_byte;
    to.prefix = from.prefix;
    to.key_frame = from.key_frame;
    to.action_byte = from.action_byte;
    to.varying_records = from.varying_records;
}

struct edit_plan {
    std::uint32_t new_game = 0;
    std::uint8_t new_version = 0;
    bool header_changed = false;
    bool rewrite = false;
    long wait_records = 0;
};

// The 7-byte header of DOOM before 1.4 keeps skill, episode, map and the
// players: a demo whose rule, options or recording player it cannot hold
// would play as another game.
void refuse_old_layout(const lmp_file& source, const char* input) {
    static constexpr const char* rules[] = {"cooperative", "deathmatch", "altdeath"};
    if (!source.prefix.empty())
        fatal_message(ERR_IMPOSSIBLE_VERSION_CHANGE,
                      "%s: a demo with a source port's prefix keeps its header layout: impossible version change",
                      input);
    if (source.multi_rule != 0)
        fatal_message(ERR_IMPOSSIBLE_VERSION_CHANGE,
                      "%s: a demo of DOOM before 1.4 is always cooperative, this one is %s: impossible version change",
                      input, source.multi_rule < 3 ? rules[source.multi_rule] : "of an unknown rule");
    if (source.respawn || source.fast || source.nomonsters)
        fatal_message(ERR_IMPOSSIBLE_VERSION_CHANGE,
                      "%s: a demo of DOOM before 1.4 has no respawn, fast or nomonsters option: impossible version change",
                      input);
    if (source.view_player != 0)
        fatal_message(ERR_IMPOSSIBLE_VERSION_CHANGE,
                      "%s: a demo of DOOM before 1.4 is seen from player 0, this one was recorded by player %d: "
                      "impossible version change",
                      input, source.view_player);
}

// The version change: settles the new game and whether the layout changes.
void plan_version(edit_plan& plan, command_options& options, const lmp_file& source, const char* input) {
    if (!(options.flags & OPT_CHANGE_VERSION)) return;
    std::uint8_t wanted = options.new_version;
    if (is_hexen(source.game) && wanted == 0 && wanted != source.version)
        wanted = lmp_version_byte(options.new_version_text.c_str(), source.game);
    // Asking for the version the demo has changes nothing.
    if (wanted == source.version) {
        options.flags &= ~OPT_CHANGE_VERSION;
        return;
    }
    plan.header_changed = true;
    if (source.game == GAME_HERETIC) impossible(input);
    // Each version of the Boom, MBF and PrBoom family is a compatibility
    // level of its own: the engine reads the option bytes and plays the
    // game by other rules, so the demo would part from its recording.
    if (source.extended && lmp_is_extended_version(wanted))
        fatal_message(ERR_IMPOSSIBLE_VERSION_CHANGE,
                      "%s: versions %d and %d are played with other options and compatibility rules: "
                      "impossible version change",
                      input, source.version, wanted);
    // TASDoom keeps the bytes of its records in another order.
    if ((source.game & (GAME_DOOM | GAME_DOOM2)) && (source.version == 110 || wanted == 110))
        fatal_message(ERR_IMPOSSIBLE_VERSION_CHANGE,
                      "%s: version 110 (TASDoom) keeps the bytes of its tic records in another order: "
                      "impossible version change",
                      input);
    // Versions of later engines (two-byte turns, extended headers) differ
    // from the others and from each other in their layout: a change is
    // possible only where header and records keep their sizes.
    if (source.extended || source.long_tics || lmp_has_long_tics(wanted) || lmp_is_extended_version(wanted)) {
        std::uint8_t changed[LMP_MAX_HEADER];
        std::memcpy(changed, source.header, sizeof changed);
        changed[0] = wanted;
        bool same_layout = source.extended && lmp_is_extended_version(wanted) &&
                           lmp_has_long_tics(wanted) == source.long_tics &&
                           lmp_extended_header_size(changed, LMP_MAX_HEADER) == source.header_size;
        if (!same_layout)
            fatal_error(ERR_IMPOSSIBLE_VERSION_CHANGE, "%s: versions %d and %d are demo formats of other layouts",
                        input, source.version, wanted);
        options.new_version = wanted;
        plan.new_version = wanted;
        std::fprintf(stderr, "version %s -> %s ", source.version_name.c_str(), lmp_extended_name(changed));
        return;
    }
    if (is_hexen(source.game)) {
        if (wanted != GAME_HEXEN_10 && wanted != GAME_HEXEN_11) impossible(input);
        if (wanted == GAME_HEXEN_11) {
            plan.new_game = GAME_HEXEN_11;
        } else {
            // The 1.0 layout has present flags for players 0 to 3 only.
            if (source.player_count > 4) impossible(input);
            for (int i = 0; i < source.player_count; ++i)
                if (source.players[i] >= 4) impossible(input);
            plan.new_game = GAME_HEXEN_10;
        }
        plan.rewrite = true;
    } else if (wanted == 0) {
        if (!(source.game & GAME_DOOM)) impossible(input);
        // The readers find bytes after the end marker of the 7-byte layout
        // only when they are a WAD (whose header tells their size); other
        // bytes there would be read as tic records of another game.
        if (!source.footer.empty() && !lmp_is_wad_footer(source.footer))
            fatal_message(ERR_IMPOSSIBLE_VERSION_CHANGE,
                          "%s: the %zu bytes after the end marker have no place in a demo of DOOM before 1.4: "
                          "impossible version change",
                          input, source.footer.size());
        refuse_old_layout(source, input);
        plan.new_game = GAME_DOOM_OLD;
        plan.rewrite = true;
    } else {
        if (source.game == GAME_DOOM_OLD) {
            plan.new_game = GAME_DOOM;
            plan.rewrite = true;
            if (!source.prefix.empty())
                fatal_message(ERR_IMPOSSIBLE_VERSION_CHANGE,
                              "%s: a demo with a source port's prefix keeps its header layout: impossible version change",
                              input);
        }
        // A version byte the layout cannot carry would make the demo
        // unreadable: the 13-byte layout is known by a byte of 104 or
        // more, Strife by 101.
        if (plan.new_game == GAME_STRIFE || wanted < 104) impossible(input);
    }
    options.new_version = wanted;
    plan.new_version = wanted;
    std::string game_name, version_name;
    lmp_game_names(wanted, plan.new_game, game_name, version_name);
    std::fprintf(stderr, "version %s -> %s ", source.version_name.c_str(), version_name.c_str());
}

void plan_player(edit_plan& plan, command_options& options, const lmp_file& source, const char* input) {
    if (!(options.flags & OPT_CHANGE_PLAYER)) return;
    if (options.new_player >= source.max_players)
        fatal_message(ERR_INVALID_OPTION_VALUE, "%s: -p %i: the players of this demo are 0 to %i", input,
                      options.new_player, source.max_players - 1);
    // A view of a player who did not play crashes the engine.
    bool present = false;
    for (int i = 0; i < source.player_count; ++i) present = present || source.players[i] == options.new_player;
    if (!present)
        fatal_message(ERR_IMPOSSIBLE_VERSION_CHANGE, "%s: -p %d: player %d did not play in this demo", input,
                      options.new_player, options.new_player);
    if (source.game & (GAME_DOOM_OLD | GAME_HERETIC | GAME_HEXEN_10 | GAME_HEXEN_11))
        fatal_message(ERR_IMPOSSIBLE_VERSION_CHANGE,
                      "%s: -p %d: a demo of %s %s has no recording player to change (it is seen from player 0)", input,
                      options.new_player, source.game_name.c_str(), source.version_name.c_str());
    if (options.new_player == source.view_player)
        options.flags &= ~OPT_CHANGE_PLAYER;
    else
        plan.header_changed = true;
    std::fprintf(stderr, "player %i -> %i ", source.view_player, options.new_player);
}

void plan_wait(edit_plan& plan, command_options& options, const lmp_file& source) {
    if (!(options.flags & OPT_ADD_WT)) return;
    if (options.wt_seconds == 0) {
        options.flags &= ~OPT_ADD_WT;
    } else {
        plan.wait_records = static_cast<long>(source.player_count) * 35 * options.wt_seconds;
        // Appending is more than a header change: it goes through the
        // temporary file too.
        plan.rewrite = true;
    }
    std::fprintf(stderr, "+%lisec ", static_cast<long>(options.wt_seconds));
}

// Tic records a game tic at a time, with save games cleared and paused
// game tics cut as the engine plays them: the tic that starts a pause does
// not run (its movement is lost), the tics of the pause do not run, and
// the tic that ends it runs with the special buttons cleared. So the tics
// from the pause start up to the one before its end go, for all players,
// and the end tic stays with its pause byte cleared.
// Returns the number of records written; without a destination, only
// counts them, silently.
long copy_filtered(lmp_file& source, lmp_file* destination, const command_options& options) {
    bool clear_save = options.flags & OPT_CLEAR_SAVE;
    bool remove_pause = options.flags & OPT_REMOVE_PAUSE;
    const int tic_size = source.tic_size;
    std::uint8_t records[LMP_MAX_PLAYERS * LMP_MAX_TIC_SIZE];
    unsigned long game_tic = 1;
    unsigned long pause_start = 0;
    bool paused = false;
    long written = 0;
    long remaining = source.tic_records;
    while (remaining > 0) {
        int count = remaining < source.player_count ? static_cast<int>(remaining) : source.player_count;
        remaining -= count;
        for (int p = 0; p < count; ++p) {
            std::uint8_t* tic = records + p * tic_size;
            lmp_read_tic(source, tic);
            std::uint8_t& buttons = tic[lmp_buttons_offset(source)];
            if (clear_save && (buttons & 0x82) == 0x82) buttons = 0;
            // The engine's pause: the special bit with the pause code in the
            // two low bits, whatever the other bits hold.
            if (remove_pause && (buttons & 0x83) == 0x81) {
                buttons = 0;
                if (!paused) {
                    if (destination) {
                        std::fprintf(stderr, "PS at %lu", game_tic);
                        status_line_open();
                    }
                    pause_start = game_tic;
                } else if (destination) {
                    std::fprintf(stderr, ", PE at %lu (%lu tics removed)\n", game_tic, game_tic - pause_start);
                    status_line_close();
                }
                paused = !paused;
            }
        }
        if (!paused) {
            if (destination)
                for (int p = 0; p < count; ++p) lmp_write_tic(*destination, records + p * tic_size);
            written += count;
        }
        ++game_tic;
    }
    // A pause without its end: everything after PS is gone; the line ends.
    if (paused && destination) {
        std::fprintf(stderr, ", no PE (%lu tics to the end removed)\n", game_tic - pause_start);
        status_line_close();
    }
    return written;
}

// The tic records unchanged, in blocks.
void copy_records(lmp_file& source, lmp_file& destination) {
    char block[65536];
    std::int64_t remaining = source.data_size;
    while (remaining > 0) {
        std::size_t size = remaining < static_cast<std::int64_t>(sizeof block) ? static_cast<std::size_t>(remaining)
                                                                               : sizeof block;
        if (std::fread(block, 1, size, source.handle) != size)
            fatal_error(ERR_READ, "%s", source.file_name.c_str());
        errno = 0;
        if (std::fwrite(block, 1, size, destination.handle) != size)
            fatal_error(write_error_code(), "%s", destination.file_name.c_str());
        remaining -= static_cast<std::int64_t>(size);
    }
}

void close_checked(lmp_file& file) {
    errno = 0;
    if (std::fflush(file.handle) != 0 || std::ferror(file.handle))
        fatal_error(write_error_code(), "%s", file.file_name.c_str());
    lmp_close(file);
}

std::string described(const lmp_file& file) {
    std::string text = file.game_name;
    if (!file.version_name.empty()) text += " " + file.version_name;
    return text + ", " + std::to_string(file.player_count) + (file.player_count == 1 ? " player, " : " players, ") +
           std::to_string(file.tic_records) + " tic records";
}

bool same_players(const lmp_file& a, const lmp_file& b) {
    if (a.player_count != b.player_count) return false;
    for (int i = 0; i < a.player_count; ++i)
        if (a.players[i] != b.players[i] || a.classes[i] != b.classes[i]) return false;
    return true;
}

// The game as the readers settle it agrees with the intended one: the
// same, or DOOM or DOOM II where the header cannot tell them apart and one
// of them was meant.
bool same_game(std::uint32_t read, std::uint32_t meant) {
    constexpr std::uint32_t doom_either = GAME_DOOM | GAME_DOOM2;
    return read == meant || (read == doom_either && (meant & doom_either) && !(meant & ~doom_either));
}

// The edited demo read back at `path` with the recognition every action
// uses: no other format may take it, and it must be the intended game and
// layout with the intended header, records and ending. Empty when it is;
// otherwise what would be read instead, for the refusal's line. `year`
// gets the modification year of the file read back.
std::string read_back_difference(const char* path, const lmp_file& meant, const command_options& options,
                                 bool (*other_format)(const char* name), int& year) {
    year = -1;
    if (other_format != nullptr && other_format(path)) return "the demo would be taken for a file of another format";
    lmp_file back;
    lmp_open(back, path, "rb");
    year = back.file_year;
    lmp_split_ends(back);
    int error = 0;
    back.game = lmp_recognise_game(back, options, error);
    if (back.game != 0) error = lmp_try_read_header(back);
    if (error != 0) {
        const char* text = error_text(error);
        return "the demo would not read back as " + described(meant) + " (" + (text != nullptr ? text : "unreadable") +
               ")";
    }
    const bool same = same_game(back.game, meant.game) && back.header_size == meant.header_size &&
                      back.tic_size == meant.tic_size && back.long_tics == meant.long_tics &&
                      back.extended == meant.extended && back.version == meant.version && same_players(back, meant) &&
                      back.tic_records == meant.tic_records && back.footer == meant.footer &&
                      back.end_byte == meant.end_byte && back.prefix == meant.prefix &&
                      back.key_frame == meant.key_frame &&
                      std::memcmp(back.header, meant.header, static_cast<std::size_t>(meant.header_size)) == 0;
    if (same) return "";
    std::string line = "the demo would read back as " + described(back) + " instead of " + described(meant);
    if (described(back) == described(meant)) line += " with the header written";
    return line;
}

// Where nothing else tells a Heretic demo from a Hexen 1.1 demo, the year of
// the file's last change does; a demo written now would so change its game.
// Given the source's modification time back, it reads as the source did.
bool keep_modification_time(const char* path, const struct stat& source_status) {
    const struct timespec times[2] = {source_status.st_atim, source_status.st_mtim};
    return utimensat(AT_FDCWD, path, times, 0) == 0;
}

// Reads the edited demo back at `path`; on a difference, `undo` (may be
// null) puts the old demo back and the run ends with the refusal.
void check_read_back(const char* path, const char* output, const lmp_file& source, const struct stat& source_status,
                     const lmp_file& meant,
                     const command_options& options, bool (*other_format)(const char* name),
                     void (*undo)(const void* context), const void* undo_context) {
    int year = -1;
    std::string difference = read_back_difference(path, meant, options, other_format, year);
    if (!difference.empty() && year != source.file_year && (source.game & (GAME_HERETIC | GAME_HEXEN_11)) &&
        keep_modification_time(path, source_status))
        difference = read_back_difference(path, meant, options, other_format, year);
    if (difference.empty()) return;
    if (undo != nullptr) undo(undo_context);
    fatal_message(ERR_IMPOSSIBLE_VERSION_CHANGE, "%s: edited, %s; the edit is refused", output, difference.c_str());
}

// The header bytes an in-place edit overwrote, to be put back.
struct header_undo {
    const char* name;
    const std::uint8_t* bytes;
    std::size_t size;
};

void restore_header(const void* context) {
    const header_undo& undo = *static_cast<const header_undo*>(context);
    std::FILE* file = std::fopen(undo.name, "r+b");
    if (!file) fatal_error(errno, "%s", undo.name);
    errno = 0;
    const bool written = std::fwrite(undo.bytes, 1, undo.size, file) == undo.size;
    if (std::fclose(file) != 0 || !written) fatal_error(write_error_code(), "%s", undo.name);
}

}  // namespace

void lmp_edit(const char* input, const char* output, const command_options& given,
              bool (*other_format)(const char* name)) {
    command_options options = given;
    lmp_file source;
    lmp_open_for_reading(source, input, options);
    // The times of the demo before the edit (see keep_modification_time).
    struct stat source_status;
    if (fstat(fileno(source.handle), &source_status) != 0) fatal_error(errno, "%s", input);
    std::fprintf(stderr, "%s (LMP bin) ", input);
    status_line_open();

    edit_plan plan;
    plan.new_game = source.game;
    plan.rewrite = std::strcmp(input, output) != 0;
    plan_version(plan, options, source, input);
    plan_player(plan, options, source, input);
    plan_wait(plan, options, source);
    if (options.flags & OPT_REMOVE_PAUSE) {
        plan.rewrite = true;
        std::fputs("-PS -PE ", stderr);
    }
    if (options.flags & OPT_CLEAR_SAVE) {
        plan.rewrite = true;
        std::fputs("-SG ", stderr);
    }
    std::fprintf(stderr, "%s (LMP bin)\n", output);
    status_line_close();

    replacing_output target;
    lmp_file destination;
    copy_header_fields(destination, source);
    destination.file_name = output;
    if (plan.rewrite) {
        destination.handle = replacing_output_open(target, output);
    } else {
        lmp_close(source);
        destination.handle = std::fopen(input, "r+b");
        if (!destination.handle) fatal_error(errno, "%s", input);
    }
    destination.game = plan.new_game;
    if (options.flags & OPT_CHANGE_VERSION) destination.version = plan.new_version;
    lmp_set_layout(destination);
    if (options.flags & OPT_CHANGE_PLAYER) destination.view_player = options.new_player;

    // The header bytes before the change, written back should the changed
    // demo not read back.
    std::uint8_t old_header[LMP_MAX_HEADER];
    std::memcpy(old_header, source.header, sizeof old_header);
    const std::size_t old_header_size = static_cast<std::size_t>(source.header_size);
    if (plan.rewrite && lmp_dsda_format(destination.prefix)) {
        // The DSDA prefix stores the offset of the end marker and the number
        // of records: counted before the header goes out.
        std::int64_t records = source.tic_records, bytes = source.data_size;
        if (options.flags & OPT_REMOVE_PAUSE) {
            records = copy_filtered(source, nullptr, options);
            bytes = records * source.tic_size;
            if (fseeko(source.handle, lmp_data_offset(source), SEEK_SET) != 0) fatal_error(errno, "%s", input);
        }
        records += plan.wait_records;
        bytes += plan.wait_records * destination.tic_size;
        lmp_dsda_set_counts(destination.prefix, static_cast<std::uint32_t>(lmp_data_offset(destination) + bytes),
                            static_cast<std::uint32_t>(records));
    }
    if (plan.header_changed || plan.rewrite) lmp_write_header(destination);
    if (plan.rewrite) {
        long written;
        if (options.flags & (OPT_REMOVE_PAUSE | OPT_CLEAR_SAVE)) {
            written = copy_filtered(source, &destination, options);
        } else {
            copy_records(source, destination);
            written = source.tic_records;
        }
        std::uint8_t idle[LMP_MAX_TIC_SIZE] = {};
        for (long i = 0; i < plan.wait_records; ++i) lmp_write_tic(destination, idle);
        lmp_write_end(destination);
        lmp_write_footer(destination);
        destination.tic_records = written + plan.wait_records;
    }
    close_checked(destination);
    lmp_game_names(destination.version, destination.game, destination.game_name, destination.version_name);
    if (destination.extended || (destination.long_tics && (destination.game & (GAME_DOOM | GAME_DOOM2))))
        destination.version_name = lmp_extended_name(destination.header);
    // The new demo must be what the edit meant before it replaces the old
    // one; an in-place header change gets the old header back.
    if (plan.rewrite) {
        // Standard output, a pipe or a device took the data as they came.
        if (!target.temp_name.empty())
            check_read_back(target.temp_name.c_str(), output, source, source_status, destination, options, other_format, nullptr,
                            nullptr);
    } else {
        const header_undo undo{input, old_header, old_header_size};
        check_read_back(input, output, source, source_status, destination, options, other_format,
                        plan.header_changed ? restore_header : nullptr, &undo);
    }
    if (plan.rewrite) {
        lmp_close(source);
        replacing_output_commit(target);
    }
}
