// lmp_edit: changes a binary LMP demo without a detour through text: its
// version byte (which for some games changes the header layout), its
// recording player, idle tics at its end, paused stretches and save-game
// events, all in one pass.
//
// Only an edit of header bytes within the same layout is done in place.
// Everything else is written to a temporary file beside the output that
// replaces the output when complete, so a failure leaves the old file as
// it was.
#include <cerrno>
#include <cstring>

#include "common/replacing_output.h"
#include "common/runtime.h"
#include "lmp/lmp.h"
#include "lmp/lmp_extended.h"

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
}

struct edit_plan {
    std::uint32_t new_game = 0;
    std::uint8_t new_version = 0;
    bool header_changed = false;
    bool rewrite = false;
    long wait_records = 0;
};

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
        plan.new_game = GAME_DOOM_OLD;
        plan.rewrite = true;
    } else {
        if (source.game == GAME_DOOM_OLD) {
            plan.new_game = GAME_DOOM;
            plan.rewrite = true;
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
    if (!present) fatal_error(ERR_IMPOSSIBLE_VERSION_CHANGE, "%s: player %d did not play", input, options.new_player);
    if (source.game & (GAME_DOOM_OLD | GAME_HERETIC | GAME_HEXEN_10 | GAME_HEXEN_11)) impossible(input);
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
void copy_filtered(lmp_file& source, lmp_file& destination, const command_options& options) {
    bool clear_save = options.flags & OPT_CLEAR_SAVE;
    bool remove_pause = options.flags & OPT_REMOVE_PAUSE;
    const int tic_size = source.tic_size;
    std::uint8_t records[LMP_MAX_PLAYERS * LMP_MAX_TIC_SIZE];
    unsigned long game_tic = 1;
    unsigned long pause_start = 0;
    bool paused = false;
    long remaining = source.tic_records;
    while (remaining > 0) {
        int count = remaining < source.player_count ? static_cast<int>(remaining) : source.player_count;
        remaining -= count;
        for (int p = 0; p < count; ++p) {
            std::uint8_t* tic = records + p * tic_size;
            lmp_read_tic(source, tic);
            std::uint8_t& buttons = tic[lmp_buttons_offset(source)];
            if (clear_save && (buttons & 0x82) == 0x82) buttons = 0;
            if (remove_pause && buttons == 129) {
                buttons = 0;
                if (!paused) {
                    std::fprintf(stderr, "PS at %lu", game_tic);
                    status_line_open();
                    pause_start = game_tic;
                } else {
                    std::fprintf(stderr, ", PE at %lu (%lu tics removed)\n", game_tic, game_tic - pause_start);
                    status_line_close();
                }
                paused = !paused;
            }
        }
        if (!paused)
            for (int p = 0; p < count; ++p) lmp_write_tic(destination, records + p * tic_size);
        ++game_tic;
    }
    // A pause without its end: everything after PS is gone; the line ends.
    if (paused) {
        std::fprintf(stderr, ", no PE (%lu tics to the end removed)\n", game_tic - pause_start);
        status_line_close();
    }
}

// The tic records unchanged, in blocks.
void copy_records(lmp_file& source, lmp_file& destination) {
    char block[65536];
    std::int64_t remaining = source.tic_records * static_cast<std::int64_t>(source.tic_size);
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

}  // namespace

void lmp_edit(const char* input, const char* output, const command_options& given) {
    command_options options = given;
    lmp_file source;
    lmp_open_for_reading(source, input, options);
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

    if (plan.header_changed || plan.rewrite) lmp_write_header(destination);
    if (plan.rewrite) {
        if (options.flags & (OPT_REMOVE_PAUSE | OPT_CLEAR_SAVE))
            copy_filtered(source, destination, options);
        else
            copy_records(source, destination);
        std::uint8_t idle[LMP_MAX_TIC_SIZE] = {};
        for (long i = 0; i < plan.wait_records; ++i) lmp_write_tic(destination, idle);
        lmp_write_end(destination);
        lmp_write_footer(destination);
    }
    close_checked(destination);
    if (plan.rewrite) {
        lmp_close(source);
        replacing_output_commit(target);
    }
}
