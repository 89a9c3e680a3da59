// The two-line summary of a DMO demo. The switches after the player count
// have the form of the games' own command-line switches.
#include <cstdio>
#include <string>
#include <vector>

#include "common/summary.h"
#include "dmo/dmo.h"

namespace {

std::vector<std::string> switches_of(const dmo_file& file) {
    std::vector<std::string> switches;
    if (file.kind != GAME_DUKE_13D && file.kind != GAME_REDNECK) return switches;
    if (file.respawn_monsters) switches.push_back("/t1");
    if (file.respawn_items) switches.push_back("/t2");
    if (file.respawn_inventory) switches.push_back("/t3");
    if (file.kind == GAME_REDNECK && file.fake_player_ai) switches.push_back("/a");
    if (file.no_monsters) switches.push_back("/m");
    // Appended piece by piece: GCC 12 at -O3 gives a false -Wrestrict
    // warning for a text joined to a temporary std::string with +.
    if (file.player_count > 1) switches.push_back(std::string("/c").append(std::to_string(file.multi_rule)));
    if (file.kind == GAME_REDNECK && file.player_name != "LEONARD") switches.push_back("-name " + file.player_name);
    return switches;
}

}  // namespace

void dmo_info(const char* name, const command_options& options) {
    demo_summary summary;
    {
        dmo_file file;
        dmo_open_for_reading(file, name, options, options.dmo_game);
        summary.file = file.name;
        summary.format = "DMO";
        summary.form = "bin";
        summary.game = file.game_name;
        summary.version = file.version_name;
        char map[32];
        std::snprintf(map, sizeof map, "E%dM%d", file.episode, file.map);
        summary.map = map;
        summary.skill = file.skill;
        summary.players = file.player_count;
        summary.settings = switches_of(file);
        summary.settings_style = SETTINGS_SWITCHES;
        summary.tics = file.game_tics;
        summary.duration = file.play_time;
        dmo_close(file);
    }
    summary_print(summary, options);
}
