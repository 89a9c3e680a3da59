// Version names to version bytes: a name given in full wins over the
// three-character agreement, so "1.10" is DOOM 1.10 while "1.1" keeps the
// first agreeing entry of the table.
#include <gtest/gtest.h>

#include "lmp/lmp.h"

TEST(LmpVersionByte, TellsDoom110FromTheOldVersions) {
    struct version_case {
        const char* text;
        std::uint32_t mask;
        int byte;
    } cases[] = {
        {"1.10", 0, 110},
        {"1.10", GAME_DOOM_OLD | GAME_DOOM, 110},
        {"1.10", GAME_DOOM, 110},
        {"1.10", GAME_DOOM2, 110},
        {"1.1", 0, 0},
        {"1.1", GAME_DOOM_OLD | GAME_DOOM, 0},
        {"1.1", GAME_HEXEN_10 | GAME_HEXEN_11, 32},
        {"1.1 OR 1.2 OR <1.4", GAME_DOOM_OLD | GAME_DOOM, 0},
        {"1.666", GAME_DOOM2, 106},
        {"1.6", 0, 106},
        {"1.7A", GAME_DOOM_OLD | GAME_DOOM, 107},
        {"1.0", GAME_STRIFE, 101},
        {"1.0", 0, 0},
        {"109", 0, 109},
        {"0x6d", 0, 109},
        {"", 0, 0},
    };
    for (const version_case& c : cases) EXPECT_EQ(lmp_version_byte(c.text, c.mask), c.byte) << c.text;
}
