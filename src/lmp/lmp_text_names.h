// The names of the LMP text form: player colours, Hexen classes, weapons,
// artifacts, Strife inventory items and the Strife extra-button tokens.
// Shared by the text writer, its statistics and the text reader.
#pragma once

#include <cstdint>

#include "common/command_options.h"

// Colour names indexed by colour base plus player number.
inline constexpr const char* lmp_colour_names[] = {
    // DOOM (both layouts), DOOM II: base 0
    "green", "indigo", "brown", "red",
    // Heretic: base 4
    "green", "yellow", "red", "blue",
    // Hexen: base 8
    "blue", "red", "yellow", "green", "jade", "white", "hazel", "purple",
    // Strife: base 16
    "brown", "red", "redbrown", "grey", "dark green", "gold", "bright green", "super-hero blue",
};

inline constexpr const char* lmp_class_names[] = {"fighter", "cleric", "mage"};

// The first list whose games meet the demo's game applies, so DOOM II's
// names stand first: they are those of a demo of DOOM or DOOM II as well.
struct lmp_weapon_list {
    std::uint32_t games;  // the games this list is for (Hexen: by class)
    int hexen_class;      // -1 outside Hexen
    int count;
    const char* names[9];
};

inline constexpr lmp_weapon_list lmp_weapon_lists[] = {
    {GAME_DOOM2, -1, 8,
     {"Fist/Chainsaw", "Pistol", "Shotgun/Super Shotgun", "Chaingun", "Rocket Launcher", "Plasma Rifle",
      "BFG 9000", "Chainsaw"}},
    {GAME_DOOM_OLD | GAME_DOOM, -1, 8,
     {"Fist/Chainsaw", "Pistol", "Shotgun", "Chaingun", "Rocket Launcher", "Plasma Rifle", "BFG 9000", "Chainsaw"}},
    {GAME_HERETIC, -1, 8,
     {"Staff/Gauntlets of the Necromancer", "Crystal", "Ethereal Crossbow", "Dragon Claw", "Hellstaff",
      "Phoenix Rod", "Mace", "Gauntlets of the Necromancer"}},
    {GAME_HEXEN_10 | GAME_HEXEN_11, 0, 4,
     {"Spiked Gauntlets", "Timon's Axe", "Hammer of Retribution", "Quietus"}},
    {GAME_HEXEN_10 | GAME_HEXEN_11, 1, 4, {"Mace of Contrition", "Serpent Staff", "Firestorm", "Justifieri"}},
    {GAME_HEXEN_10 | GAME_HEXEN_11, 2, 4, {"Sapphire Wand", "Frost Shards", "Arc of Death", "Bloodscourge"}},
    {GAME_STRIFE, -1, 9,
     {"Punch Dagger", "Crossbow", "Pulse Rifle", "Missle Launcher", "Grenade Launcher", "Flame Thrower",
      "Blaster", "SIGIL", "Punch Dagger"}},
};

inline constexpr const char* lmp_heretic_artifacts[] = {
    "Ring of Invincibility", "Shadowsphere", "Quartz Flask", "Chaos Device", "Tome of Power",
    "Torch", "Time Bomb of the Ancients", "Morph Ovum", "Wings of Wrath", "Mystic Urn",
};

inline constexpr const char* lmp_hexen_artifacts[] = {
    "icon of the defender", "quartz flask", "mystic urn", "clerical healing key", "dark servant",
    "torch", "porkalator", "wings of wrath", "chaos device", "flechette",
    "bunishment device", "boots of speed", "krater of might", "dragonskin bracers", "disc of repulsion",
};

// Strife extra-button tokens, bit 0 to bit 7.
inline constexpr const char* lmp_strife_buttons[] = {"LU", "LD", "RU", "IN", "DR", "JU", "AC6", "HE"};

struct lmp_strife_item {
    std::uint8_t code;
    const char* name;
};

inline constexpr lmp_strife_item lmp_strife_items[] = {
    {0x74, "toughness"},     {0x75, "accuracy"},     {0x76, "full health"},        {0x7B, "teleportor beacon"},
    {0x7C, "metal armor"},   {0x7D, "leather armor"}, {0xA1, "med patch"},         {0xA2, "medical kit"},
    {0xA3, "coin"},          {0xA7, "shadow armor"}, {0xA8, "environmental suit"}, {0xB7, "offering chalice"},
};
