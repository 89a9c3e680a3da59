// The two-line summary of a DMO demo. The switches after the player count
// have the form of the games' own command-line switches.
#include <string>

#include "common/summary.h"
#include "dmo/dmo.h"

namespace {

void add_respawn_switches(std::vector<std::string>& switches, const dmo_file& file) {
    if (file.respawn_monsters) switches.push_back("/t1");
    if (file.respawn_items) switches.push_back("/t2");
    if (file.respawn_inventory) switches.push_back("/t3");
}

std::vector<std::string> switches_of(const dmo_file& file) {
    std::vector<std::string> switches;
    if (file.kind != GAME_DUKE_13D && file.kind != GAME_REDNECK) return switches;
    add_respawn_switches(switches, file);
    if (file.kind == GAME_REDNECK && file.fake_player_ai) switches.push_back("/a");
    if (file.no_monsters) switches.push_back("/m");
    if (file.player_count > 1) switches.push_back("/c" + std::to_string(file.multi_rule));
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
        summary.map = "E" + std::to_string(file.episode) + "M" + std::to_string(file.map);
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
