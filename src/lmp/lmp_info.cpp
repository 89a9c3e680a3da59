// The two-line summary of an LMP demo.
#include <string>

#include "common/runtime.h"
#include "lmp/lmp.h"

namespace {

const char* class_name(std::uint8_t player_class) {
    static constexpr const char* names[] = {"fighter", "cleric", "mage"};
    return player_class < 3 ? names[player_class] : "unknown";
}

const char* rule_name(std::uint8_t rule) {
    static constexpr const char* names[] = {"cooperative ", "deathmatch ", "altdeath "};
    return rule < 3 ? names[rule] : "unknown rule ";
}

}  // namespace

void lmp_info(const char* name, const command_options& options) {
    lmp_file file;
    lmp_open_for_reading(file, name, options);

    std::string line = file.file_name + ": " + file.game_name + " " + file.version_name + " ";
    char piece[128];
    bool hexen = file.game & (GAME_HEXEN_10 | GAME_HEXEN_11);
    if (file.game == GAME_DOOM2 || file.game == GAME_STRIFE || hexen)
        std::snprintf(piece, sizeof piece, "Map%02d", file.map);
    else
        std::snprintf(piece, sizeof piece, "E%dM%d", file.episode, file.map);
    line += piece;
    std::snprintf(piece, sizeof piece, " skill %d, ", file.skill + 1);
    line += piece;

    if (file.player_count == 1) {
        line += "single";
    } else {
        std::snprintf(piece, sizeof piece, "%d ", file.player_count);
        line += piece;
        if (file.game & (GAME_DOOM | GAME_DOOM2 | GAME_STRIFE)) line += rule_name(file.multi_rule);
        line += "players";
    }
    if (hexen) {
        line += " (";
        for (int i = 0; i < file.player_count; ++i) {
            if (i > 0) line += ",";
            line += class_name(file.classes[i]);
        }
        line += ")";
    }
    if (file.respawn) line += ", respawn ";
    if (file.fast) line += ", fast ";
    if (file.nomonsters) line += ", nomonsters ";
    line += "\n";

    if (file.player_count > 1) {
        std::snprintf(piece, sizeof piece, "rec. by player %d, ", file.view_player);
        line += piece;
    }
    char time[40];
    std::snprintf(piece, sizeof piece, "%li game tics, %s", file.game_tics, format_playtime(file.play_time, time));
    line += piece;
    if (!file.footer.empty()) {
        std::snprintf(piece, sizeof piece, ", footer of %zu bytes", file.footer.size());
        line += piece;
    }
    std::snprintf(piece, sizeof piece, ".\n");
    line += piece;
    std::fputs(line.c_str(), stderr);
    lmp_close(file);
}
