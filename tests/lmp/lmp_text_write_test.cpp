// zorv -s on LMP demos: the whole text of a small demo, the token form of
// every kind of tic byte per game, marks, tic ranges and the statistics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lmp/lmp_fixtures.h"

namespace {

// One tic record and the exact data line that `expect_lines` should find for it, padding and
// trailing blanks included.
struct token_case {
    byte_list tic;
    std::string line;
};

// Runs zorv -s -m 0 (no marks) on a demo made of the cases' records and
// compares each data line with its case.
void expect_lines(const byte_list& header, const std::vector<token_case>& cases,
                  const std::vector<std::string>& extra_args = {}) {
    // Each call gets its own directory, so calling `expect_lines` twice in one test, as the DOOM
    // II test does, never reads a file left by the other call.
    temp_dir dir;
    std::vector<byte_list> tics;
    for (const token_case& c : cases) tics.push_back(c.tic);
    // Every case becomes one record in case order, so record i of the demo and line i of the data
    // section belong to the same case.
    write_file(dir.file("demo.lmp"), lmp_bytes(header, tics));
    // With `-m 0` no tic carries a mark, so any `# ...` comment left on a line comes from the
    // tokens themselves, such as an unknown value or a weapon name.
    std::vector<std::string> args = {"-s", "-m", "0"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    // The input and output names go after all options, including the extra ones a caller adds,
    // such as `-g heretic`.
    args.insert(args.end(), {"demo.lmp", "demo.txt"});
    process_result result = run_zorv(args, dir.path);
    // An ASSERT inside this void helper returns only from the helper; the calling test keeps
    // running but is already marked as failed.
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = data_lines(read_file(dir.file("demo.txt")));
    // The counts must agree before the loop below indexes `lines` by case number.
    ASSERT_EQ(lines.size(), cases.size());
    // The record index in the message points to the failing case in the caller's list.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(lines[i], cases[i].line) << "record " << i;
}

// Builds a line whose `#` starts at column 24 when possible. "GF25" (4 characters) gets 20 blanks.
// A token string of exactly 24 characters gets none, so `#` follows it directly. Anything longer
// gets a fixed 24 blanks instead of a single separator.
std::string padded(const std::string& tokens, const std::string& comment) {
    // Example: "G0x80 S0x80 T0x80 U0x4d" is 23 characters, so it gets one blank. The longer Strife
    // token line is over 24 characters and takes the third branch.
    std::size_t pad = tokens.size() == 24 ? 0 : tokens.size() < 24 ? 24 - tokens.size() : 24;
    return tokens + std::string(pad, ' ') + "# " + comment;
}

}  // namespace

TEST(LmpToText, WritesTheWholeTextOfATwoPlayerDemo) {
    temp_dir dir;
    // DOOM 1.9 co-op, nomonsters, recorded by player 1; five records make
    // two whole game tics and one record of a third.
    byte_list header = {109, 2, 2, 3, 0, 0, 0, 1, 1, 1, 1, 0, 0};
    // Records alternate between player 0 and player 1. Records 0–1 form tic 1 and records 2–3 form
    // tic 2. Record 4 holds only player 0's part of tic 3, so the header counts 2 game tics and
    // 0.05s of play.
    write_file(dir.file("demo.lmp"),
               lmp_bytes(header, {{25, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 2, 1}, {231, 0, 0, 0}, {0, 0, 0, 0}}));
    // No `-m` option is given, and each game tic's first record gets a mark. The times 0.02s,
    // 0.05s and 0.08s for tics 1–3 match 35 tics a second cut to two decimals: 2/35 = 0.057
    // becomes 0.05.
    process_result result = run_zorv({"-s", "demo.lmp", "demo.txt"}, dir.path);
    EXPECT_EQ(result.status, 0);
    // The progress line on stderr names both files together with their detected and target
    // formats.
    EXPECT_EQ(result.err, "demo.lmp (LMP bin) -> demo.txt (LMP txt)\n");
    // Player 0's single WT comes from the fifth, partial record, yet the percentage divides by the
    // two whole tics: 1 of 2 is 50.0%.
    std::string expected = crlf({
        "# DOOM LMP file:            demo.lmp",
        "# Number of players:        2",
        "# Total play time:          0.05s",
        "# Number of game tics:      2",
        "",
        "HeaderStart",
        " Game:         DOOM",
        " Version:      1.9",
        " Skill:        3",
        " Episode:      2",
        " Map:          3",
        " Player0:      0        # green player",
        " Player1:      1        # indigo player",
        " MultiRule:    Cooperative",
        " NoMonsters:   1",
        "ViewOfPlayer: 1",
        "HeaderEnd",
        "",
        "DataStart",
        "GF25                    #     1 (0.02s)",
        "WT",
        "TL2 FW                  #     2 (0.05s)",
        "GB25",
        "WT                      #     3 (0.08s)",
        "DataEnd",
        "",
        "# Statistics for player 0",
        "# 1 * GF25",
        "# 1 * TL2",
        "# This player plays with keyboard/joystick only. Give him a mouse.",
        "# This player plays without STRAFE. Show him the README.",
        "# 1 * WT in 2 tics (50.0%)",
        "",
        "# Statistics for player 1",
        "# 1 * GB25",
        "# This player plays with keyboard/joystick only. Give him a mouse.",
        "# This player plays without STRAFE. Show him the README.",
        "# 1 * WT in 2 tics (50.0%)",
        "# This LMP was originally recorded with a new version (>=1.4)",
    });
    // The whole file must match, including CR LF line ends and the closing version guess.
    EXPECT_EQ(read_file(dir.file("demo.txt")), expected);
}

TEST(LmpToText, WritesTheHeaderLinesOfEachGame) {
    struct header_case {
        const char* name;
        byte_list header;
        // A count that leaves the LMP layout unambiguous and the file apart
        // from the DEM and QWD block layouts (the QWD walk is tried before
        // LMP: five cleric tics happen to form a chain of QWD blocks).
        int records, tic_size;
        std::vector<std::string> args;
        std::vector<std::string> lines;  // HeaderStart to HeaderEnd
    } cases[] = {
        {"doom old", {2, 1, 3, 1, 0, 0, 0}, 5, 4, {},
         {" Game:         DOOM", " Version:      1.1 or 1.2 or <1.4", " Skill:        3", " Episode:      1",
          " Map:          3"}},
        {"doom or doom 2, one player with a rule and flags", {106, 0, 1, 5, 2, 1, 1, 1, 0, 1, 0, 0, 0}, 5, 4, {},
         {" Game:         DOOM or DOOM ][", " Version:      1.6beta or 1.666", " Skill:        1", " Episode:      1",
          " Map:          5", " MultiRule:    AltDeath", " Respawn:      1", " Fast:         1",
          " NoMonsters:   1"}},
        {"version without a name, lone player 2, rule 7", {120, 4, 1, 12, 7, 0, 0, 0, 2, 0, 0, 1, 0}, 3, 4, {},
         {" Game:         DOOM ][", " Version:      120", " Skill:        5", " Episode:      1",
          " Map:          12", " Player0:      2        # brown player", " MultiRule:    7",
          "ViewOfPlayer: 2"}},
        {"heretic, present flag 8", {2, 2, 4, 8, 1, 0, 0}, 3, 6, {},
         {" Game:         HERETIC", " Skill:        3", " Episode:      2", " Map:          4",
          " Player0:      0        # green player", " Present0:     8", " Player1:      1        # yellow player"}},
        {"hexen 1.1, one cleric", hexen11_header({{0, 1}}), 7, 6, {},
         {" Game:         HEXEN", " Version:      1.1", " Skill:        3", " Episode:      1", " Map:          12",
          " Class:        1        # cleric"}},
        {"hexen 1.1, players 1 and 6, class 3", hexen11_header({{1, 2}, {6, 3}}), 3, 6, {},
         {" Game:         HEXEN", " Version:      1.1", " Skill:        3", " Episode:      1", " Map:          12",
          " Player0:      1        # red player", " Class0:       2        # mage",
          " Player1:      6        # hazel player", " Class1:       3        # unknown"}},
        {"strife", {101, 2, 3, 1, 0, 0, 0, 5, 0, 1, 0, 0, 0, 0, 0, 1}, 3, 6, {},
         {" Game:         STRIFE", " Version:      1.0", " Skill:        3", " Map:          3",
          " Player0:      1        # red player", " Player1:      7        # super-hero blue player",
          " MultiRule:    DEATHMATCH", "ViewOfPlayer: 5"}},
    };
    for (const header_case& c : cases) {
        temp_dir dir;
        // All-zero records are enough, because only the header lines are compared.
        std::vector<byte_list> tics(static_cast<std::size_t>(c.records),
                                    byte_list(static_cast<std::size_t>(c.tic_size), 0));
        write_file(dir.file("demo.lmp"), lmp_bytes(c.header, tics));
        std::vector<std::string> args = c.args;
        // Per-case options go before `-s`; every case here leaves them empty.
        args.insert(args.end(), {"-s", "demo.lmp", "demo.txt"});
        process_result result = run_zorv(args, dir.path);
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        std::vector<std::string> lines = text_lines(read_file(dir.file("demo.txt")));
        std::vector<std::string> header;
        bool inside = false;
        // Keeps exactly the lines strictly between the markers. The break comes first, so
        // HeaderEnd is left out. The push comes before `inside` is set, so HeaderStart is left out
        // too.
        for (const std::string& line : lines) {
            if (line == "HeaderEnd") break;
            if (inside) header.push_back(line);
            if (line == "HeaderStart") inside = true;
        }
        EXPECT_EQ(header, c.lines) << c.name;
    }
}

// Signed bytes give the direction. 231 = -25 is GB25, 246 = -10 is SL10 and 251 = -5 is TR5, while
// 128 has no signed form here and is written raw.
TEST(LmpToText, WritesDoomTokens) {
    expect_lines(doom_header(),
                 {
                     {{0, 0, 0, 0}, "WT"},
                     {{25, 0, 0, 0}, "GF25"},
                     {{231, 0, 0, 0}, "GB25"},
                     {{128, 0, 0, 0}, padded("G0x80", "Unknown Go")},
                     {{0, 10, 0, 0}, "SR10"},
                     {{0, 246, 0, 0}, "SL10"},
                     {{0, 128, 0, 0}, padded("S0x80", "Unknown Strafe")},
                     {{0, 0, 5, 0}, "TL5"},
                     {{0, 0, 251, 0}, "TR5"},
                     {{0, 0, 128, 0}, padded("T0x80", "DOOM mouse spinner Turn")},
                     {{0, 0, 0, 1}, "FW "},
                     {{0, 0, 0, 2}, "UT "},
                     {{0, 0, 0, 3}, "FW UT "},
                     {{0, 0, 0, 0x15}, padded("FW  NW3", "Shotgun")},
                     {{0, 0, 0, 0x3C}, padded("NW8", "Chainsaw")},
                     // Fire with an unknown weapon or use value: the whole
                     // byte in one raw token.
                     {{0, 0, 0, 0x4D}, padded("U0x4d", "Unknown Weapon")},
                     {{0, 0, 0, 0x08}, padded("U0x08", "Unknown Use")},
                     {{0, 0, 0, 0x0B}, padded("U0x0b", "Unknown Use")},
                     {{0, 0, 0, 129}, "PS"},
                     {{0, 0, 0, 129}, "PE"},
                     {{0, 0, 0, 130}, "SG0"},
                     {{0, 0, 0, 158}, "SG7"},
                     // A save slot beyond three bits has no SG form.
                     {{0, 0, 0, 0xA2}, padded("U0xa2", "Unknown Use")},
                     {{0, 0, 0, 128}, padded("U0x80", "Unknown Use")},
                     {{0, 0, 0, 255}, padded("U0xff", "Unknown Use")},
                     {{25, 246, 251, 0x15}, padded("GF25 SL10 TR5 FW  NW3", "Shotgun")},
                     {{128, 128, 128, 0x4D},
                      padded("G0x80 S0x80 T0x80 U0x4d",
                             "Unknown Go Unknown Strafe DOOM mouse spinner Turn Unknown Weapon")},
                 });
}

// Only the weapon comment depends on the game. DOOM II, or a header that could be either game,
// names both weapons for weapon slot 3.
TEST(LmpToText, WritesDoom2WeaponNames) {
    byte_list header = doom_header();
    header[2] = 1;
    // `header` is edited between the two calls, and each call writes a fresh demo from its current
    // bytes.
    header[3] = 12;  // map 12: DOOM II
    expect_lines(header, {{{0, 0, 0, 0x15}, padded("FW  NW3", "Shotgun/Super Shotgun")}});
    header[3] = 5;  // episode 1, map 5: DOOM or DOOM II
    expect_lines(header, {{{0, 0, 0, 0x15}, padded("FW  NW3", "Shotgun/Super Shotgun")}});
}

TEST(LmpToText, WritesHereticTokens) {
    expect_lines(heretic_header(),
                 {
                     {{0, 0, 0, 0, 0x17, 0}, "LU7 FU1"},
                     {{0, 0, 0, 0, 0x98, 0}, "LC FD7"},
                     {{0, 0, 0, 0, 0x8F, 0}, "LD1 FC"},
                     {{0, 0, 0, 0, 0, 1}, padded("ATa", "Ring of Invincibility")},
                     {{0, 0, 0, 0, 0, 10}, padded("ATj", "Mystic Urn")},
                     {{0, 0, 0, 0, 0, 11}, padded("A0x0b", "Unknown Artifact")},
                     {{0, 0, 0, 0, 0, 0x80}, padded("A0x80", "Unknown Artifact")},
                     {{0, 0, 0, 0x3C, 0, 7}, padded("NW8 ATg", "Gauntlets of the Necromancer Time Bomb of the Ancients")},
                     // An odd record count keeps DOOM before 1.4 out.
                     {{0, 0, 0, 0, 0, 0}, "WT"},
                 },
                 {"-g", "heretic"});
}

// The same weapon byte 0x0C names a different weapon by class, because records alternate between
// the fighter and the mage. The first two cases show this.
TEST(LmpToText, WritesHexenTokensByClass) {
    // Records alternate between a fighter (player 0) and a mage (player 3).
    expect_lines(hexen11_header({{0, 0}, {3, 2}}),
                 {
                     {{0, 0, 0, 0x0C, 0, 0}, padded("NW2", "Timon's Axe")},
                     {{0, 0, 0, 0x0C, 0, 0}, padded("NW2", "Frost Shards")},
                     {{0, 0, 0, 0, 0, 0x80}, "JU"},
                     {{0, 0, 0, 0, 0, 0xA1}, padded("JU UA", "Use All")},
                     {{0, 0, 0, 0, 0, 0x8B}, padded("JU ATk", "bunishment device")},
                     {{0, 0, 0, 0, 0, 0x21}, padded("UA", "Use All")},
                     {{0, 0, 0, 0, 0, 0x0F}, padded("ATo", "disc of repulsion")},
                     // Jump bit and an unknown artifact: the whole byte raw.
                     {{0, 0, 0, 0, 0, 0x90}, padded("A0x90", "Unknown Artifact")},
                     {{0, 0, 0, 0, 0, 0x10}, padded("A0x10", "Unknown Artifact")},
                     {{0, 0, 0, 0x24, 0, 0}, padded("U0x24", "Unknown Weapon")},
                 });
}

TEST(LmpToText, WritesStrifeTokens) {
    // The Strife records are six bytes: the fifth holds the look, run and similar bits, and the
    // sixth holds the artifact byte.
    expect_lines(strife_header(),
                 {
                     {{0, 0, 0, 0, 0x03, 0}, "LU LD"},
                     {{0, 0, 0, 0, 0xFF, 0}, "LU LD RU IN DR JU AC6 HE"},
                     {{0, 0, 0, 0, 0, 0x74}, padded("A0x74", "toughness")},
                     {{0, 0, 0, 0, 0, 0xB7}, padded("A0xb7", "offering chalice")},
                     {{0, 0, 0, 0, 0, 0x01}, padded("A0x01", "Unknown Artifact")},
                     {{0, 0, 0, 0x44, 0, 0}, padded("NW9", "Punch Dagger")},
                     // Tokens longer than 24 characters are followed by all
                     // 24 blanks.
                     {{128, 128, 128, 0x4D, 0xFF, 0x74},
                      padded("G0x80 S0x80 T0x80 U0x4d LU LD RU IN DR JU AC6 HE A0x74",
                             "Unknown Go Unknown Strafe DOOM mouse spinner Turn Unknown Weapon toughness")},
                 });
}

TEST(LmpToText, MarksTicsAndLimitsTheRange) {
    temp_dir dir;
    // Two players, seven game tics; player 0 goes forward by the tic number
    // and fires in tic 2 (which keeps the file apart from the DEM layout).
    std::vector<byte_list> tics;
    for (int tic = 1; tic <= 7; ++tic) {
        // Player 0's go value equals the tic number, so each data line identifies its tic (GF5 is
        // tic 5). The fire in tic 2 shows up only in the statistics.
        tics.push_back({tic, 0, 0, tic == 2 ? 1 : 0});
        tics.push_back({0, 0, 0, 0});
    }
    // Both players' records are interleaved: 14 records make 7 whole tics.
    write_file(dir.file("demo.lmp"), lmp_bytes(doom_header(2, 0), tics));
    struct range_case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{"-m", "3", "-t", "5:7"}, {"GF5", "WT", "GF6", "WT", padded("GF7", "    7 (0.20s)"), "WT"}},
        {{"-m", "1", "-t", ":1"}, {padded("GF1", "    1 (0.02s)"), "WT"}},
        {{"-m", "0", "-t", "7:"}, {"GF7", "WT"}},
    };
    for (const range_case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-s", "demo.lmp", "demo.txt"});
        process_result result = run_zorv(args, dir.path);
        ASSERT_EQ(result.status, 0) << result.err;
        std::string text = read_file(dir.file("demo.txt"));
        EXPECT_EQ(data_lines(text), c.lines);
        // The statistics count every tic, inside the range or not.
        EXPECT_NE(text.find("# 1 * GF1, 1 * GF2\r\n"), std::string::npos);
        // Player 1 is all-zero records, so every one of its 7 tics is a WT, and the range does not
        // shrink the count.
        EXPECT_NE(text.find("# 7 * WT in 7 tics (100.0%)\r\n"), std::string::npos);
    }
}

TEST(LmpToText, JudgesOldKeyboardTurningAndTheSpinner) {
    temp_dir dir;
    // DOOM before 1.4 (episode 2 rules out Hexen); keyboard turning by 1,
    // 3 and 5 to the left and 1 and 2 to the right is the older engine's.
    std::vector<byte_list> tics = {{0, 0, 1, 0},   {0, 0, 1, 0},   {0, 0, 1, 0}, {0, 0, 3, 0},   {0, 0, 3, 0},
                                   {0, 0, 5, 0},   {0, 0, 255, 0}, {0, 0, 254, 0}, {0, 0, 254, 0}, {0, 0, 128, 0}};
    // Old-format header with no version byte; the skill byte 2 becomes Skill 3. With one player
    // each record is a whole tic, so the 10 records are 10 tics.
    write_file(dir.file("demo.lmp"), lmp_bytes({2, 2, 3, 1, 0, 0, 0}, tics));
    process_result result = run_zorv({"-s", "demo.lmp", "demo.txt"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    std::string text = read_file(dir.file("demo.txt"));
    // 9 is the length of "DataEnd\r\n", so the compared text starts at the blank line before the
    // statistics.
    std::string statistics = text.substr(text.find("DataEnd\r\n") + 9);
    // Counts are listed largest first within each direction. 255 and 254 are turns of -1 and -2,
    // read as TR1 and TR2. The 128 record feeds the spinner remark, not the turn lists, and no
    // record is a WT.
    EXPECT_EQ(statistics, crlf({
                              "",
                              "# Statistics for player 0",
                              "# 3 * TL1, 2 * TL3, 1 * TL5",
                              "# 2 * TR2, 1 * TR1",
                              "# This player plays with keyboard/joystick only. Give him a mouse.",
                              "# This player plays without STRAFE. Show him the README.",
                              "# This player plays with the DOOM mouse spinner.",
                              "# 0 * WT in 10 tics (0.0%)",
                              "# This LMP was originally recorded with an old version (<1.4)",
                          }));
}

TEST(LmpToText, WritesNoStatisticsWithoutAWholeGameTic) {
    temp_dir dir;
    // One record for a two-player header never completes a game tic.
    write_file(dir.file("demo.lmp"), lmp_bytes(doom_header(2, 0), {{25, 0, 0, 0}}));
    process_result result = run_zorv({"-s", "demo.lmp", "demo.txt"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    std::string text = read_file(dir.file("demo.txt"));
    // The record is still written and marked as tic 1, but the file ends at DataEnd with no
    // statistics section.
    EXPECT_EQ(text.substr(text.find("DataStart")), crlf({"DataStart", padded("GF25", "    1 (0.02s)"), "DataEnd"}));
}

TEST(LmpToText, FailsOnABadDemoWithoutTouchingTheOutput) {
    temp_dir dir;
    // Five bytes that the reader refuses as a demo.
    write_file(dir.file("bad.lmp"), std::string("\x01\x02\x03\x04\x05", 5));
    // The old output content must survive a failed conversion.
    write_file(dir.file("out.txt"), "old");
    process_result result = run_zorv({"-s", "bad.lmp", "out.txt"}, dir.path);
    // Only the low 8 bits of the error code reach the exit status: 20006 & 0xFF = 38.
    EXPECT_EQ(result.status, 20006 & 0xFF);
    EXPECT_EQ(result.err, std::string("zorv") + ": bad.lmp: bad LMP file\n");
    EXPECT_EQ(read_file(dir.file("out.txt")), "old");
}
