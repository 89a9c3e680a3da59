// The two-line summary of an LMP demo.
#include <cstdio>
#include <string>

#include "common/summary.h"
#include "lmp/lmp.h"
#include "lmp/lmp_prefix.h"

namespace {

// Hexen class bytes 0 to 2 have names; any higher value prints as "unknown".
const char* class_name(std::uint8_t player_class) {
    static constexpr const char* names[] = {"fighter", "cleric", "mage"};
    return player_class < 3 ? names[player_class] : "unknown";
}

// Only multi_rule values 0 to 2 have names; any other value gives "unknown rule".
const char* rule_name(std::uint8_t rule) {
    static constexpr const char* names[] = {"cooperative", "deathmatch", "altdeath"};
    return rule < 3 ? names[rule] : "unknown rule";
}

}  // namespace

// The demo is closed at the end of the inner block, before the summary is printed, so printing
// works only from the copied fields.
void lmp_info(const char* name, const command_options& options) {
    demo_summary summary;
    {
        lmp_file file;
        lmp_open_for_reading(file, name, options);
        summary.file = file.file_name;
        summary.format = "LMP";
        summary.form = "bin";
        summary.game = file.game_name;
        summary.version = file.version_name;
        const bool hexen = file.game & (GAME_HEXEN_10 | GAME_HEXEN_11);
        char map[32];
        // Doom 2, Strife and Hexen number their maps alone (map 7 gives "Map07"); the other games
        // use episode and map (episode 2, map 3 gives "E2M3").
        if (file.game == GAME_DOOM2 || file.game == GAME_STRIFE || hexen)
            std::snprintf(map, sizeof map, "Map%02d", file.map);
        else
            std::snprintf(map, sizeof map, "E%dM%d", file.episode, file.map);
        summary.map = map;
        // PrBoom-Plus starts the map its UMAPINFO prefix names.
        const std::string lump = lmp_umapinfo_map(file.prefix);
        // An empty result means there is no UMAPINFO prefix, and the map name built above stays.
        if (!lump.empty()) summary.map = lump;
        // The header stores skill from 0, and the summary shows it from 1: 0 becomes 1.
        summary.skill = file.skill + 1;
        summary.players = file.player_count;
        // A rule is shown only for multiplayer demos of Doom, Doom 2 and Strife.
        if (file.player_count > 1 && (file.game & (GAME_DOOM | GAME_DOOM2 | GAME_STRIFE)))
            summary.rule = rule_name(file.multi_rule);
        if (hexen)
            for (int i = 0; i < file.player_count; ++i) summary.classes.push_back(class_name(file.classes[i]));
        if (file.respawn) summary.settings.push_back("respawn");
        if (file.fast) summary.settings.push_back("fast");
        if (file.nomonsters) summary.settings.push_back("nomonsters");
        summary.settings_style = SETTINGS_WORDS;
        // The recording player is shown only when there is more than one player to choose from.
        if (file.player_count > 1) summary.recorded_by = file.view_player;
        summary.tics = file.game_tics;
        summary.duration = file.play_time;
        summary.footer_bytes = static_cast<long>(file.footer.size());
        // Footer bytes count as a trailer unless lmp_is_wad_footer accepts them.
        summary.trailer = !file.footer.empty() && !lmp_is_wad_footer(file.footer);
        lmp_close(file);
    }
    summary_print(summary, options);
}
