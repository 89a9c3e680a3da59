// The types every format shares with the zorv driver: the action values,
// the option flags, the game type bits and the options record the driver
// fills from the command line and hands to every action.
#pragma once

#include <cstdint>
#include <string>

enum action_value : std::uint8_t {
    ACTION_NONE = 0,
    ACTION_INFO = 1,
    ACTION_TO_TEXT = 2,
    ACTION_TO_BINARY = 4,
    ACTION_EDIT = 8,
    ACTION_FIX_MULTI = 16,
};

enum option_flag : std::uint32_t {
    OPT_CHANGE_VERSION = 0x1,
    OPT_CHANGE_PLAYER = 0x2,
    OPT_ADD_WT = 0x4,
    OPT_REMOVE_PAUSE = 0x8,
    OPT_CLEAR_SAVE = 0x10,
    OPT_TIC_RANGE = 0x20,
    OPT_GAME = 0x40,
    OPT_MARK_STEP = 0x80,
    OPT_FIX_MULTI = 0x100,
    OPT_JSON = 0x200,  // --json: summaries as JSON objects on standard output
};

// Game type: a bit set; two bits set means one of the two, not yet decided.
enum game_type : std::uint32_t {
    GAME_DOOM_OLD = 0x1,
    GAME_DOOM = 0x2,
    GAME_DOOM2 = 0x4,
    GAME_HERETIC = 0x8,
    GAME_HEXEN_10 = 0x10,
    GAME_HEXEN_11 = 0x20,
    GAME_STRIFE = 0x40,
    GAME_DUKE_10 = 0x80,
    GAME_DUKE_13D = 0x100,
    GAME_REDNECK = 0x200,
    GAME_QUAKE = 0x400,
    GAME_QUAKEWORLD = 0x1000,
    GAME_QUAKE2 = 0x2000,
    GAME_QUAKEWORLD_MVD = 0x4000,
};

constexpr std::uint32_t GAME_DMO_ANY = GAME_DUKE_10 | GAME_DUKE_13D | GAME_REDNECK;
constexpr std::uint32_t GAME_NON_LMP = GAME_DMO_ANY | GAME_QUAKE | GAME_QUAKEWORLD | GAME_QUAKE2 | GAME_QUAKEWORLD_MVD;

struct command_options {
    std::uint8_t action = ACTION_NONE;
    std::uint32_t flags = 0;
    std::uint8_t new_version = 0;
    std::string new_version_text;
    std::uint8_t new_player = 0;
    std::int32_t tic_from = 0;
    std::int32_t tic_to = 0;  // 0: to the last tic
    std::int32_t wt_seconds = 0;
    std::uint32_t game = 0;
    std::uint32_t dmo_game = 0;
    std::int32_t mark_step = 1;
};

// How a run with OPT_FIX_MULTI ends its announcement line once it knows
// whether it removed a reconnect: " multi-level fixed", or " no reconnect
// found"; the empty text without the option.
inline std::string multi_level_suffix(const command_options& options, bool fixed = true) {
    if (!(options.flags & OPT_FIX_MULTI)) return "";
    return fixed ? " multi-level fixed" : " no reconnect found";
}
