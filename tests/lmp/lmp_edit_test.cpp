// zorv -v, -p, -w, -r and -c on LMP demos: each alone and together, in
// place and into a second file, with the progress line, the pause reports
// and the refusals; a failed edit never harms its input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lmp/lmp_fixtures.h"

namespace {

// DOOM 1.9 co-op, recorded by player 1, eight game tics. Player 0 pauses
// in game tic 3 and player 1 ends the pause in game tic 6, strafing; save games in
// tics 2, 5 and 7 (130, 131 and 0xA2 all have bits 7 and 1 set). Player 0
// fires in game tic 6, which keeps the edited demos apart from the DEM
// block layout.
const byte_list coop_header = {109, 2, 2, 3, 0, 0, 0, 0, 1, 1, 1, 0, 0};
const std::vector<byte_list> coop_tics = {
    {1, 0, 0, 0}, {2, 0, 0, 0},  {0, 0, 0, 130}, {3, 0, 0, 0},   {0, 0, 0, 129}, {4, 0, 0, 0},
    {5, 0, 0, 0}, {6, 0, 0, 0},  {7, 0, 0, 0},   {0, 0, 0, 131}, {8, 0, 0, 0},   {0, 12, 0, 129},
    {9, 0, 0, 1}, {0, 0, 0, 0xA2}, {10, 0, 0, 0}, {11, 0, 0, 0},
};

std::vector<byte_list> without_pause(std::vector<byte_list> tics) {
    tics[11][3] = 0;                                 // the pause end stays, cleared
    tics.erase(tics.begin() + 4, tics.begin() + 10);  // game tics 3 to 5 go
    return tics;
}

std::vector<byte_list> without_saves(std::vector<byte_list> tics) {
    for (byte_list& tic : tics)
        if ((tic[3] & 0x82) == 0x82) tic[3] = 0;
    return tics;
}

std::vector<byte_list> with_idle(std::vector<byte_list> tics, int records) {
    for (int i = 0; i < records; ++i) tics.push_back({0, 0, 0, 0});
    return tics;
}

ino_t inode_of(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

std::size_t entries(const temp_dir& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path), {}));
}

}  // namespace

TEST(LmpEdit, EditsAloneAndTogether) {
    const std::string coop = lmp_bytes(coop_header, coop_tics);
    byte_list header_108 = coop_header;
    header_108[0] = 108;
    byte_list header_view0 = coop_header;
    header_view0[8] = 0;
    byte_list header_108_view0 = header_view0;
    header_108_view0[0] = 108;
    struct edit_case {
        const char* name;
        std::vector<std::string> options;
        bool second_file;
        std::string expected;
        std::string message;  // between "demo.lmp (LMP bin) " and the output piece
        std::string reports;  // after the line
        bool in_place;        // the same file, changed without a copy
    } cases[] = {
        {"player", {"-p", "0"}, false, lmp_bytes(header_view0, coop_tics), "player 1 -> 0 ", "", true},
        {"same player", {"-p", "1"}, false, coop, "player 1 -> 1 ", "", true},
        {"same version", {"-v", "1.9"}, false, coop, "", "", true},
        {"version within the layout", {"-v", "1.8"}, false, lmp_bytes(header_108, coop_tics),
         "version 1.9 -> 1.8 ", "", true},
        {"wait tics", {"-w", "2"}, false, lmp_bytes(coop_header, with_idle(coop_tics, 140)), "+2sec ", "", false},
        {"no wait tics", {"-w", "0"}, false, coop, "+0sec ", "", true},
        {"pause", {"-r"}, false, lmp_bytes(coop_header, without_pause(coop_tics)), "-PS -PE ",
         "PS at 3, PE at 6 (3 tics removed)\n", false},
        {"save games", {"-c"}, false, lmp_bytes(coop_header, without_saves(coop_tics)), "-SG ", "", false},
        {"copy without change", {"-w", "0"}, true, coop, "+0sec ", "", false},
        {"all together",
         {"-v", "1.8", "-p", "0", "-w", "1", "-r", "-c"},
         true,
         lmp_bytes(header_108_view0, with_idle(without_saves(without_pause(coop_tics)), 70)),
         "version 1.9 -> 1.8 player 1 -> 0 +1sec -PS -PE -SG ",
         "PS at 3, PE at 6 (3 tics removed)\n",
         false},
    };
    for (const edit_case& c : cases) {
        temp_dir dir;
        write_file(dir.file("demo.lmp"), coop);
        ino_t before = inode_of(dir.file("demo.lmp"));
        std::vector<std::string> args = c.options;
        std::string output = c.second_file ? "out.lmp" : "demo.lmp";
        args.push_back("demo.lmp");
        if (c.second_file) args.push_back("out.lmp");
        process_result result = run_zorv(args, dir.path);
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        EXPECT_EQ(result.err, "demo.lmp (LMP bin) " + c.message + output + " (LMP bin)\n" + c.reports) << c.name;
        EXPECT_EQ(hex_of(read_file(dir.file(output))), hex_of(c.expected)) << c.name;
        EXPECT_EQ(read_file(dir.file("demo.lmp")), c.second_file ? coop : c.expected) << c.name;
        EXPECT_EQ(inode_of(dir.file("demo.lmp")) == before, c.in_place || c.second_file) << c.name;
        EXPECT_EQ(entries(dir), c.second_file ? 2u : 1u) << c.name;
    }
}

// The engine does not run the tic that starts a pause nor the paused ones,
// and runs the tic that ends it with its special buttons cleared: removing
// the pause gives the demo recorded without it.
TEST(LmpEdit, RemovingAPauseGivesTheDemoRecordedWithoutIt) {
    const std::vector<byte_list> recorded = {{10, 0, 0, 1}, {20, 0, 0, 0}, {30, 5, 0, 0}, {40, 0, 3, 1}, {50, 0, 0, 0}};
    // Game tic 2 starts the pause (its movement is lost), tics 3 and 4 are
    // paused, tic 5 ends it and carries the movement of the recording's
    // second tic.
    const std::vector<byte_list> paused = {{10, 0, 0, 1}, {99, 0, 0, 129}, {0, 0, 0, 0},  {0, 0, 0, 0},
                                           {20, 0, 0, 129}, {30, 5, 0, 0},  {40, 0, 3, 1}, {50, 0, 0, 0}};
    temp_dir dir;
    write_file(dir.file("demo.lmp"), lmp_bytes(doom_header(), paused));
    process_result result = run_zorv({"-r", "demo.lmp"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "demo.lmp (LMP bin) -PS -PE demo.lmp (LMP bin)\nPS at 2, PE at 5 (3 tics removed)\n");
    EXPECT_EQ(hex_of(read_file(dir.file("demo.lmp"))), hex_of(lmp_bytes(doom_header(), recorded)));
}

TEST(LmpEdit, RefusesTheViewOfAPlayerWhoDidNotPlay) {
    struct refusal {
        const char* name;
        byte_list header;
        std::size_t tic_size;
        const char* player;
    } cases[] = {
        {"doom, player 2 of a co-op of 0 and 1", coop_header, 4, "2"},
        {"doom, one player", doom_header(), 4, "3"},
        {"strife, player 5", strife_header(), 6, "5"},
        {"heretic, player 1", heretic_header(), 6, "1"},
    };
    for (const refusal& c : cases) {
        temp_dir dir;
        byte_list forward(c.tic_size, 0), back(c.tic_size, 0);
        forward[0] = 25;
        back[0] = 231;
        forward[3] = 1;
        std::vector<byte_list> tics = {forward, back, byte_list(c.tic_size, 0)};
        if (c.tic_size == 4) tics.push_back(byte_list(c.tic_size, 0));  // apart from the DEM layout
        std::string demo = lmp_bytes(c.header, tics);
        write_file(dir.file("demo.lmp"), demo);
        std::vector<std::string> args = {"-p", c.player, "demo.lmp"};
        if (c.header == heretic_header()) args.insert(args.begin(), {"-g", "heretic"});
        process_result result = run_zorv(args, dir.path);
        EXPECT_EQ(result.status, 20009 & 0xFF) << c.name << ": " << result.err;
        EXPECT_EQ(result.err, "demo.lmp (LMP bin) \n" + std::string("zorv") + ": demo.lmp: -p " + c.player +
                                  ": player " + c.player + " did not play in this demo\n")
            << c.name;
        EXPECT_EQ(read_file(dir.file("demo.lmp")), demo) << c.name;
    }
}

TEST(LmpEdit, DropsEverythingAfterAPauseThatNeverEnds) {
    temp_dir dir;
    std::vector<byte_list> tics = {{1, 0, 0, 1}, {2, 0, 0, 0}, {3, 0, 0, 1}, {6, 0, 0, 0},
                                   {0, 0, 0, 129}, {4, 0, 0, 0}, {5, 0, 0, 0}, {7, 0, 0, 0}};
    write_file(dir.file("demo.lmp"), lmp_bytes(doom_header(), tics));
    process_result result = run_zorv({"-r", "demo.lmp"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "demo.lmp (LMP bin) -PS -PE demo.lmp (LMP bin)\nPS at 5, no PE (4 tics to the end removed)\n");
    EXPECT_EQ(read_file(dir.file("demo.lmp")), lmp_bytes(doom_header(), {{1, 0, 0, 1}, {2, 0, 0, 0}, {3, 0, 0, 1}, {6, 0, 0, 0}}));
}

TEST(LmpEdit, ChangesTheLayoutOfHexenAndOldDoom) {
    struct layout_case {
        const char* name;
        byte_list header;
        std::vector<std::string> options;
        byte_list expected_header;
        std::string message;
    } cases[] = {
        {"hexen 1.1 to 1.0", hexen11_header({{0, 1}, {2, 2}}), {"-v", "1.0"},
         {2, 1, 12, 1, 1, 0, 0, 1, 2, 0, 0}, "version 1.1 -> 1.0 "},
        {"hexen 1.1 to 1.1", hexen11_header({{0, 1}}), {"-v", "1.1"}, hexen11_header({{0, 1}}), ""},
        {"hexen 1.0 to 1.1", {2, 1, 12, 1, 0, 0, 0, 1, 2, 0, 0}, {"-v", "1.1"},
         hexen11_header({{0, 0}, {2, 2}}), "version 1.0 -> 1.1 "},
        {"old doom to 1.9", {2, 2, 3, 1, 0, 0, 0}, {"-v", "1.9"}, {109, 2, 2, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0},
         "version 1.1 or 1.2 or <1.4 -> 1.9 "},
        // A co-op demo seen from player 0 without options fits the old
        // layout; "1.1" names DOOM before 1.4.
        {"doom 1.9 co-op to old", {109, 2, 2, 3, 0, 0, 0, 0, 0, 1, 1, 0, 0}, {"-v", "0"}, {2, 2, 3, 1, 1, 0, 0},
         "version 1.9 -> 1.1 or 1.2 or <1.4 "},
        {"doom 1.9 co-op to \"1.1\"", {109, 2, 2, 3, 0, 0, 0, 0, 0, 1, 1, 0, 0}, {"-v", "1.1"}, {2, 2, 3, 1, 1, 0, 0},
         "version 1.9 -> 1.1 or 1.2 or <1.4 "},
    };
    for (const layout_case& c : cases) {
        temp_dir dir;
        std::size_t tic_size = c.header.size() == 7 || c.header.size() == 13 ? 4 : 6;
        std::vector<byte_list> tics(5, byte_list(tic_size, 0));
        tics[1][0] = 25;   // forward
        tics[3][0] = 231;  // and back, which keeps the file apart from the DEM layout
        write_file(dir.file("demo.lmp"), lmp_bytes(c.header, tics));
        std::vector<std::string> args = c.options;
        args.push_back("demo.lmp");
        process_result result = run_zorv(args, dir.path);
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        EXPECT_EQ(result.err, "demo.lmp (LMP bin) " + c.message + "demo.lmp (LMP bin)\n") << c.name;
        EXPECT_EQ(hex_of(read_file(dir.file("demo.lmp"))), hex_of(lmp_bytes(c.expected_header, tics))) << c.name;
    }
}

TEST(LmpEdit, RefusesImpossibleChangesAndLeavesTheDemo) {
    std::vector<std::pair<int, int>> five_players = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
    struct refusal {
        const char* name;
        byte_list header;
        std::vector<std::string> options;
        std::string pieces;
    } cases[] = {
        {"heretic version", heretic_header(), {"-v", "1.9"}, ""},
        {"doom 2 to old", {109, 2, 1, 12, 0, 0, 0, 0, 0, 1, 0, 0, 0}, {"-v", "0"}, ""},
        {"strife to old", strife_header(), {"-v", "0"}, ""},
        {"strife to another byte", strife_header(), {"-v", "109"}, ""},
        {"doom to a byte of no layout", doom_header(), {"-v", "50"}, ""},
        {"hexen to 1.9", hexen11_header({{0, 0}}), {"-v", "1.9"}, ""},
        {"hexen, five players to 1.0", hexen11_header(five_players), {"-v", "1.0"}, ""},
        {"hexen, player 4 to 1.0", hexen11_header({{4, 0}}), {"-v", "1.0"}, ""},
    };
    for (const refusal& c : cases) {
        temp_dir dir;
        std::size_t tic_size = c.header.size() == 13 ? 4 : 6;
        std::string demo = lmp_bytes(c.header, {byte_list(tic_size, 0)});
        write_file(dir.file("demo.lmp"), demo);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"demo.lmp", "out.lmp"});
        process_result result = run_zorv(args, dir.path);
        EXPECT_EQ(result.status, 20009 & 0xFF) << c.name << ": " << result.err;
        EXPECT_EQ(result.err, "demo.lmp (LMP bin) \n" + std::string("zorv") + ": demo.lmp: impossible version change\n")
            << c.name;
        EXPECT_EQ(read_file(dir.file("demo.lmp")), demo) << c.name;
        EXPECT_EQ(entries(dir), 1u) << c.name;
    }
}

// -p takes only a player position the demo's game has (DOOM: 0 to 3).
TEST(LmpEdit, RefusesAPlayerTheGameDoesNotHave) {
    temp_dir dir;
    const std::string demo = lmp_bytes(doom_header(), {byte_list(4, 0)});
    write_file(dir.file("demo.lmp"), demo);
    process_result result = run_zorv({"-p", "4", "demo.lmp", "out.lmp"}, dir.path);
    EXPECT_EQ(result.status, 20012 & 0xFF);
    EXPECT_EQ(result.err, "demo.lmp (LMP bin) \n" + std::string("zorv") +
                              ": demo.lmp: -p 4: the players of this demo are 0 to 3\n");
    EXPECT_EQ(read_file(dir.file("demo.lmp")), demo);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.lmp")));
    // A position the game has is judged by the players of the demo.
    EXPECT_EQ(run_zorv({"-p", "0", "demo.lmp", "out.lmp"}, dir.path).status, 0);
}

TEST(LmpEdit, AWriteErrorLeavesTheInput) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    temp_dir dir;
    std::string demo = lmp_bytes(coop_header, coop_tics);
    write_file(dir.file("demo.lmp"), demo);
    process_result result = run_zorv({"-c", "demo.lmp", "/dev/full"}, dir.path);
    EXPECT_EQ(result.status, ENOSPC);
    EXPECT_NE(result.err.find("/dev/full: " + std::string(std::strerror(ENOSPC)) + "\n"), std::string::npos)
        << result.err;
    EXPECT_EQ(read_file(dir.file("demo.lmp")), demo);
}

TEST(LmpEdit, KeepsThePermissionsOfTheFileItReplaces) {
    temp_dir dir;
    write_file(dir.file("demo.lmp"), lmp_bytes(coop_header, coop_tics));
    ::chmod(dir.file("demo.lmp").c_str(), 0640);
    process_result result = run_zorv({"-c", "demo.lmp"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    struct stat status;
    ASSERT_EQ(::stat(dir.file("demo.lmp").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// An edit whose result the readers would not take back as the demo it
// means to make is refused, and the demo stays as it was: in place (the
// header written back) and into a second file (which is not made).
TEST(LmpEdit, RefusesAnEditThatWouldNotReadBack) {
    // A DOOM 1.8 demo whose version byte 109 would make its first four
    // bytes the length of a DM2 block that the bytes of record 25 chain up
    // to the end of the file.
    std::vector<byte_list> chained(30, byte_list{1, 0, 0, 0});
    chained[24] = {1, 0, 0, 0};
    chained[25] = {17, 0, 0, 0};
    const std::string dm2_lookalike = lmp_bytes({108, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, chained);
    std::string with_trailer = read_file(test_data("lmp/doom_coop.lmp")) + "TRAIL";
    const std::string refused = "; the edit is refused\n";
    struct refusal {
        const char* name;
        std::string demo;
        std::vector<std::string> options;
        std::string pieces;  // after "demo.lmp (LMP bin) "
        std::string error;   // after "zorv: "
    } cases[] = {
        {"wait tics that make an old DOOM demo undecidable", read_file(test_data("lmp/doom_old.lmp")), {"-w", "2"},
         "+2sec OUT (LMP bin)\n",
         "OUT: edited, the demo would not read back as DOOM 1.1 or 1.2 or <1.4, 1 player, 75 tic records (unknown "
         "game type)" + refused},
        {"the old layout cannot keep bytes after the end marker", with_trailer, {"-v", "0"}, "\n",
         "demo.lmp: the 5 bytes after the end marker have no place in a demo of DOOM before 1.4: impossible version "
         "change\n"},
        {"a version byte that makes a DM2 block chain", dm2_lookalike, {"-v", "1.9"},
         "version 1.8 -> 1.9 OUT (LMP bin)\n",
         "OUT: edited, the demo would be taken for a file of another format" + refused},
    };
    for (const refusal& c : cases) {
        for (bool second_file : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (second_file ? ", into a second file" : ", in place"));
            temp_dir dir;
            write_file(dir.file("demo.lmp"), c.demo);
            const ino_t before = inode_of(dir.file("demo.lmp"));
            const std::string output = second_file ? "out.lmp" : "demo.lmp";
            std::vector<std::string> args = c.options;
            args.push_back("demo.lmp");
            if (second_file) args.push_back(output);
            process_result result = run_zorv(args, dir.path);
            auto named = [&](std::string text) {
                for (std::size_t at; (at = text.find("OUT")) != std::string::npos;) text.replace(at, 3, output);
                return text;
            };
            EXPECT_EQ(result.status, 20009 & 0xFF);
            EXPECT_EQ(result.err, "demo.lmp (LMP bin) " + named(c.pieces) + std::string("zorv") + ": " + named(c.error));
            EXPECT_EQ(hex_of(read_file(dir.file("demo.lmp"))), hex_of(c.demo));
            EXPECT_EQ(inode_of(dir.file("demo.lmp")), before);
            EXPECT_EQ(entries(dir), 1u);
        }
    }
}

// A damaged demo whose last byte is not the end marker keeps that byte
// through every edit that rewrites it, as the text form keeps it.
TEST(LmpEdit, KeepsALastByteOtherThanTheEndMarker) {
    const std::vector<byte_list> tics = {{25, 0, 0, 1},   {0, 0, 0, 129}, {5, 0, 0, 0},
                                         {30, 0, 0, 129}, {231, 0, 0, 0}, {7, 0, 0, 0}};
    std::string demo = lmp_bytes(doom_header(), tics);
    demo.back() = '\x41';
    struct edit_case {
        std::vector<std::string> options;
        std::vector<byte_list> tics;
    } cases[] = {
        {{"-r"}, {{25, 0, 0, 1}, {30, 0, 0, 0}, {231, 0, 0, 0}, {7, 0, 0, 0}}},
        {{"-w", "1"}, with_idle(tics, 35)},
        {{"-v", "1.8"}, tics},
    };
    for (const edit_case& c : cases) {
        temp_dir dir;
        write_file(dir.file("demo.lmp"), demo);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"demo.lmp", "out.lmp"});
        process_result result = run_zorv(args, dir.path);
        EXPECT_EQ(result.status, 0) << c.options[0] << ": " << result.err;
        byte_list header = doom_header();
        if (c.options[0] == "-v") header[0] = 108;
        std::string expected = lmp_bytes(header, c.tics);
        expected.back() = '\x41';
        EXPECT_EQ(hex_of(read_file(dir.file("out.lmp"))), hex_of(expected)) << c.options[0];
    }
}

// A Heretic demo that only the year of its last change tells from a Hexen
// 1.1 demo: the edited demo keeps the old modification time, so that it
// is still read as Heretic (written now, it would be taken for Hexen).
TEST(LmpEdit, KeepsTheYearThatDecidesBetweenHereticAndHexen) {
    const std::string demo = lmp_bytes({0, 1, 1, 1, 0, 0, 0}, std::vector<byte_list>(401, byte_list{0, 0, 1, 0, 0, 0}));
    for (bool second_file : {false, true}) {
        SCOPED_TRACE(second_file ? "into a second file" : "in place");
        temp_dir dir;
        write_file(dir.file("demo.lmp"), demo);
        std::tm when{};
        when.tm_year = 95;
        when.tm_mon = 5;
        when.tm_mday = 15;
        utimbuf times{};
        times.actime = times.modtime = std::mktime(&when);
        ASSERT_EQ(utime(dir.file("demo.lmp").c_str(), &times), 0);
        const std::string output = second_file ? "out.lmp" : "demo.lmp";
        ASSERT_EQ(run_zorv({"-i", "demo.lmp"}, dir.path).err, "demo.lmp: HERETIC 1.0 E1M1 skill 1, single\n401 game tics, 11.45s.\n");
        std::vector<std::string> args = {"-w", "2", "demo.lmp"};
        if (second_file) args.push_back(output);
        process_result result = run_zorv(args, dir.path);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(run_zorv({"-i", output}, dir.path).err,
                  output + ": HERETIC 1.0 E1M1 skill 1, single\n471 game tics, 13.45s.\n");
        struct stat status;
        ASSERT_EQ(::stat(dir.file(output).c_str(), &status), 0);
        EXPECT_EQ(status.st_mtime, times.modtime);
    }
}

// Each refusal says why: the layout that cannot hold the rule, the options
// or the recording player; versions the engine plays by other rules; a
// player the demo has no place for.
TEST(LmpEdit, RefusalsSayWhy) {
    auto doom_with = [](int rule, int respawn, int view, int players) {
        byte_list h = doom_header(players, view);
        h[4] = rule;
        h[5] = respawn;
        return h;
    };
    const std::string impossible = ": impossible version change";
    struct refusal {
        const char* name;
        byte_list header;
        std::size_t tic_size;
        std::vector<std::string> options;
        std::string line;  // after "demo.lmp: "
    } cases[] = {
        {"altdeath to DOOM before 1.4", doom_with(2, 0, 2, 3), 4, {"-v", "0"},
         "a demo of DOOM before 1.4 is always cooperative, this one is altdeath" + impossible},
        {"respawn to DOOM before 1.4", doom_with(0, 1, 0, 1), 4, {"-v", "0"},
         "a demo of DOOM before 1.4 has no respawn, fast or nomonsters option" + impossible},
        {"co-op seen from player 1 to DOOM before 1.4", doom_with(0, 0, 1, 2), 4, {"-v", "0"},
         "a demo of DOOM before 1.4 is seen from player 0, this one was recorded by player 1" + impossible},
        {"Boom 2.02 to PrBoom 2.1.0", extended_header(202), 4, {"-v", "210"},
         "versions 202 and 210 are played with other options and compatibility rules" + impossible},
        {"MBF to Boom 2.01", extended_header(203), 4, {"-v", "201"},
         "versions 203 and 201 are played with other options and compatibility rules" + impossible},
        {"MBF to PrBoom 2.4.0", extended_header(203), 4, {"-v", "213"},
         "versions 203 and 213 are played with other options and compatibility rules" + impossible},
        {"TASDoom to 1.9", {110, 2, 2, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 4, {"-v", "1.9"},
         "version 110 (TASDoom) keeps the bytes of its tic records in another order" + impossible},
        {"1.9 to TASDoom", doom_header(), 4, {"-v", "110"},
         "version 110 (TASDoom) keeps the bytes of its tic records in another order" + impossible},
        {"Heretic player", heretic_header(), 6, {"-g", "heretic", "-p", "0"},
         "-p 0: a demo of HERETIC 1.0 has no recording player to change (it is seen from player 0)"},
        {"Heretic player with -w", heretic_header(), 6, {"-g", "heretic", "-w", "1", "-p", "0"},
         "-p 0: a demo of HERETIC 1.0 has no recording player to change (it is seen from player 0)"},
        {"old DOOM player", {2, 1, 3, 1, 0, 0, 0}, 4, {"-p", "0"},
         "-p 0: a demo of DOOM 1.1 or 1.2 or <1.4 has no recording player to change (it is seen from player 0)"},
        {"Hexen player", hexen11_header({{0, 1}}), 6, {"-p", "0"},
         "-p 0: a demo of HEXEN 1.1 has no recording player to change (it is seen from player 0)"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        byte_list moving(c.tic_size, 0);
        moving[0] = 25;
        moving[1] = 3;
        std::vector<byte_list> tics(5, moving);
        const std::string demo = lmp_bytes(c.header, tics);
        write_file(dir.file("demo.lmp"), demo);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"demo.lmp", "out.lmp"});
        process_result result = run_zorv(args, dir.path);
        EXPECT_EQ(result.status, 20009 & 0xFF) << result.err;
        EXPECT_NE(result.err.find(std::string("zorv") + ": demo.lmp: " + c.line + "\n"), std::string::npos)
            << result.err;
        EXPECT_EQ(read_file(dir.file("demo.lmp")), demo);
        EXPECT_EQ(entries(dir), 1u);
    }
}

// The engine pauses on every buttons byte with the special bit and the
// pause code in its low bits, 129, 0x85 or 0xC1 alike: -r removes each
// such pause (the tics from its start to the one before its end), and
// leaves other special bytes.
TEST(LmpEdit, RemovesEveryPauseTheEnginePausesOn) {
    temp_dir dir;
    const std::vector<byte_list> tics = {{25, 0, 0, 1}, {0, 0, 0, 0x85}, {5, 0, 0, 0}, {6, 0, 0, 0xC1},
                                         {7, 0, 0, 0},  {8, 0, 0, 0x83}, {9, 3, 0, 0}, {231, 0, 0, 0}};
    write_file(dir.file("demo.lmp"), lmp_bytes(doom_header(), tics));
    process_result result = run_zorv({"-r", "demo.lmp", "out.lmp"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("PS at 2, PE at 4 (2 tics removed)\n"), std::string::npos) << result.err;
    EXPECT_EQ(hex_of(read_file(dir.file("out.lmp"))),
              hex_of(lmp_bytes(doom_header(), {{25, 0, 0, 1}, {6, 0, 0, 0}, {7, 0, 0, 0}, {8, 0, 0, 0x83}, {9, 3, 0, 0},
                                               {231, 0, 0, 0}})));
}
