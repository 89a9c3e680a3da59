// The two-line summary of a DMO demo. The switches after the player count
// have the form of the games' own command-line switches.
#include <string>

#include "common/runtime.h"
#include "dmo/dmo.h"

namespace {

void append(std::string& line, const char* format, long value) {
    char piece[64];
    std::snprintf(piece, sizeof piece, format, value);
    line += piece;
}

void append_respawn_switches(std::string& line, const dmo_file& file) {
    if (file.respawn_monsters) line += " /t1";
    if (file.respawn_items) line += " /t2";
    if (file.respawn_inventory) line += " /t3";
}

void append_switches(std::string& line, const dmo_file& file) {
    if (file.kind == GAME_DUKE_13D) {
        append_respawn_switches(line, file);
        if (file.no_monsters) line += " /m";
        if (file.player_count > 1) append(line, " /c%li", file.multi_rule);
    } else if (file.kind == GAME_REDNECK) {
        append_respawn_switches(line, file);
        if (file.fake_player_ai) line += " /a";
        if (file.no_monsters) line += " /m";
        if (file.player_count > 1) append(line, " /c%li", file.multi_rule);
        if (file.player_name != "LEONARD") line += " -name " + file.player_name;
    }
}

}  // namespace

void dmo_info(const char* name, const command_options& options) {
    dmo_file file;
    dmo_open_for_reading(file, name, options, options.dmo_game);

    std::string line = file.name + ": " + file.game_name + " " + file.version_name + " ";
    append(line, "E%li", file.episode);
    append(line, "M%li", file.map);
    append(line, " skill %li, ", file.skill);
    if (file.player_count == 1)
        line += "single";
    else
        append(line, "%li players", file.player_count);
    append_switches(line, file);
    line += "\n";

    char time[40];
    append(line, "%li game tics, ", static_cast<long>(file.game_tics));
    line += format_playtime(file.play_time, time);
    line += ".\n";
    std::fputs(line.c_str(), stderr);
    dmo_close(file);
}
