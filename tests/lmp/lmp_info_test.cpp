// Summaries of LMP demos: every header layout, the detection rules, damaged
// files and the real recordings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <map>
#include <filesystem>
#include <random>
#include <string>

#include "common/runtime.h"
#include "lmp/lmp.h"
#include "lmp/lmp_detect.h"
#include "support/process.h"

namespace {

std::string program_error(const std::string& detail, const std::string& text) {
    return std::string("zorv") + ": " + detail + ": " + text + "\n";
}

void set_year(const std::string& path, int year) {
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = 5;
    when.tm_mday = 15;
    when.tm_hour = 12;
    utimbuf times{};
    times.actime = times.modtime = std::mktime(&when);
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// Header bytes followed by `records` zero tic records of `tic_size` bytes
// and the end marker.
std::string lmp_bytes(std::initializer_list<int> header, int records, int tic_size) {
    std::string bytes;
    for (int b : header) bytes += static_cast<char>(b);
    bytes.append(static_cast<std::size_t>(records * tic_size), '\0');
    bytes += '\x80';
    return bytes;
}

}  // namespace

TEST(LmpInfo, EveryLayout) {
    struct {
        const char* file;
        const char* summary;
    } cases[] = {
        {"doom_old.lmp", "DOOM 1.1 or 1.2 or <1.4 E1M3 skill 3, single\n5 game tics, 0.14s.\n"},
        {"doom_coop.lmp", "DOOM 1.9 E2M7 skill 4, 2 cooperative players\nrec. by player 1, 3 game tics, 0.08s.\n"},
        {"doom_either.lmp", "DOOM or DOOM ][ 1.9 E1M5 skill 2, single\n4 game tics, 0.11s.\n"},
        {"doom2_dm.lmp",
         "DOOM ][ 1.666 Map11 skill 5, 3 deathmatch players, respawn , fast \nrec. by player 2, 3 game tics, 0.08s.\n"},
        {"heretic.lmp", "HERETIC 1.0 E2M4 skill 2, single\n3 game tics, 0.08s.\n"},
        {"hexen10.lmp", "HEXEN 1.0 Map05 skill 3, 2 players (fighter,mage)\nrec. by player 0, 2 game tics, 0.05s.\n"},
        {"hexen11.lmp", "HEXEN 1.1 Map12 skill 4, single (mage)\n3 game tics, 0.08s.\n"},
        {"strife.lmp", "STRIFE 1.0 Map02 skill 2, 2 altdeath players, nomonsters \nrec. by player 1, 3 game tics, 0.08s.\n"},
    };
    for (auto& c : cases) {
        std::string path = test_data(std::string("lmp/") + c.file);
        process_result r = run_zorv({"-i", path});
        EXPECT_EQ(r.err, path + ": " + c.summary);
        EXPECT_EQ(r.status, 0) << c.file;
    }
    // Several files in one run, in command-line order.
    std::string a = test_data("lmp/heretic.lmp"), b = test_data("lmp/strife.lmp");
    process_result r = run_zorv({"-i", a, b});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find(a), 0u);
    EXPECT_NE(r.err.find(b), std::string::npos);
}

TEST(LmpInfo, DamagedAndOddFiles) {
    temp_dir dir;
    struct {
        std::string name;
        std::string bytes;
        const char* text;
    } cases[] = {
        {"empty.lmp", "", "bad LMP file"},
        {"one.lmp", "\x02", "bad LMP file"},
        {"seven.lmp", std::string(7, '\x01'), "bad LMP file"},
        // Fits DOOM before 1.4, Heretic and Hexen 1.1: undecidable below 2000 bytes.
        {"eight.lmp", std::string("\x02\x01\x01\x01\x00\x00\x00\x80", 8), "unknown game type"},
        // A version byte with a size that fits no 13-byte layout.
        {"badsize.lmp", std::string("\x6d\x02\x01\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x80", 15),
         "bad LMP file"},
        // Strife version byte, too short for its header.
        {"strife.lmp", std::string("\x65\x01\x01\x01\x00\x00\x00\x00\x00\x00\x80", 11), "bad LMP file"},
        // No player present.
        {"noplayer.lmp", lmp_bytes({109, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 4), "bad LMP file"},
        // A later engine's extended header (version 202, 0x1D, "Boom", 0xE6),
        // shorter than its layout.
        {"boom.lmp", lmp_bytes({202, 0x1D, 'B', 'o', 'o', 'm', 0xE6, 0, 3, 1, 1, 0, 0}, 3, 4), "bad LMP file"},
    };
    for (auto& c : cases) {
        std::string path = dir.file(c.name);
        write_file(path, c.bytes);
        process_result r = run_zorv({"-i", path});
        EXPECT_EQ(r.err, program_error(path, c.text)) << c.name;
        EXPECT_EQ(r.status, (c.text[0] == 'u' ? 20005 : 20006) & 255) << c.name;
    }
    // A forced game settles a small file the content cannot: it is read in
    // that game's layout when its size fits.
    process_result r = run_zorv({"-i", "-g", "heretic", dir.file("eight.lmp")});
    EXPECT_EQ(r.err, dir.file("eight.lmp") + ": HERETIC 1.0 E1M1 skill 3, single\n0 game tics, 0.00s.\n");
    // A 704-byte Hexen 1.1 demo fits DOOM before 1.4, Heretic and Hexen 1.1
    // alike; its header rules none out.
    std::string hexen("\x02\x01\x01\x01", 4);
    hexen.resize(19, '\0');
    for (int i = 0; i < 114; ++i) hexen += std::string("\x19\0\0\0\0\0", 6);
    hexen += '\x80';
    ASSERT_EQ(hexen.size(), 704u);
    write_file(dir.file("hexen.lmp"), hexen);
    r = run_zorv({"-i", dir.file("hexen.lmp")});
    EXPECT_EQ(r.err, program_error(dir.file("hexen.lmp"), "unknown game type"));
    r = run_zorv({"-i", "-g", "hexen", dir.file("hexen.lmp")});
    EXPECT_EQ(r.err, dir.file("hexen.lmp") + ": HEXEN 1.1 Map01 skill 3, single (fighter)\n114 game tics, 3.25s.\n");
    // A forced game whose layouts the size fits nowhere is still refused.
    r = run_zorv({"-i", "-g", "strife", dir.file("eight.lmp")});
    EXPECT_EQ(r.err, program_error(dir.file("eight.lmp"), "unknown game type"));

    r = run_zorv({"-i", dir.path});
    EXPECT_EQ(r.err, program_error(dir.path, "Is a directory"));
    EXPECT_EQ(r.status, 21);

    if (geteuid() != 0) {
        std::string locked = dir.file("locked.lmp");
        write_file(locked, read_file(test_data("lmp/doom_old.lmp")));
        chmod(locked.c_str(), 0);
        r = run_zorv({"-i", locked});
        EXPECT_EQ(r.err, program_error(locked, "Permission denied"));
        EXPECT_EQ(r.status, 13);
    }
}

TEST(LmpDetect, HereticAgainstHexenByContentThenByYear) {
    temp_dir dir;
    // No content evidence: zero tics, a fighter in the Hexen reading. The
    // size fits Heretic and Hexen 1.1 only, so the file's year decides.
    std::string path = dir.file("plain.lmp");
    write_file(path, lmp_bytes({1, 1, 1, 1, 0, 0, 0}, 335, 6));
    set_year(path, 1995);
    EXPECT_EQ(run_zorv({"-i", path}).err, path + ": HERETIC 1.0 E1M1 skill 2, single\n335 game tics, 9.57s.\n");
    set_year(path, 1996);
    EXPECT_EQ(run_zorv({"-i", path}).err,
              path + ": HEXEN 1.1 Map01 skill 2, single (fighter)\n333 game tics, 9.51s.\n");

    // Content evidence wins over the year.
    struct {
        const char* what;
        int offset, value;
        std::uint32_t game;
    } cases[] = {
        {"hexen jump bit", 7 + 6 * 10 + 5, 0x80, GAME_HEXEN_11},
        {"hexen artifact 33", 7 + 6 * 10 + 5, 33, GAME_HEXEN_11},
        {"heretic weapon 5", 7 + 6 * 10 + 3, 4 | (5 << 3), GAME_HERETIC},
        {"bad hexen pair", 5, 7, GAME_HERETIC},
    };
    for (auto& c : cases) {
        std::string bytes = lmp_bytes({1, 1, 1, 1, 0, 0, 0}, 335, 6);
        bytes[static_cast<std::size_t>(c.offset)] = static_cast<char>(c.value);
        auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        EXPECT_EQ(lmp_heretic_hexen_evidence(data, bytes.size() - 1), c.game) << c.what;
    }
    // Run speed against the Hexen class: a fighter never runs at 50.
    std::string bytes = lmp_bytes({1, 1, 1, 1, 0, 0, 0}, 335, 6);
    for (std::size_t at = 7 + 6 * 3; at + 6 < bytes.size(); at += 6) bytes[at] = 50;
    EXPECT_EQ(lmp_heretic_hexen_evidence(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() - 1),
              GAME_HERETIC);
    for (std::size_t at = 7 + 6 * 3; at + 6 < bytes.size(); at += 6) bytes[at] = 60;
    EXPECT_EQ(lmp_heretic_hexen_evidence(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() - 1),
              GAME_HEXEN_11);
}

TEST(LmpVersion, TableLookups) {
    install_throwing_fatal_hook();
    EXPECT_EQ(lmp_version_byte("1.10", 0), 110);  // a full name wins over "1.1"
    EXPECT_EQ(lmp_version_byte("1.10", GAME_DOOM_OLD | GAME_DOOM), 110);
    EXPECT_EQ(lmp_version_byte("1.1", 0), 0);
    EXPECT_EQ(lmp_version_byte("1.1", GAME_HEXEN_11), 32);
    EXPECT_EQ(lmp_version_byte("1.666", 0), 106);
    EXPECT_EQ(lmp_version_byte("1.6", 0), 106);
    EXPECT_EQ(lmp_version_byte("1.7", GAME_DOOM), 107);
    EXPECT_EQ(lmp_version_byte("109", 0), 109);
    EXPECT_EQ(lmp_version_byte("0x6d", 0), 109);
    EXPECT_EQ(lmp_version_byte("", 0), 0);
    testing::internal::CaptureStderr();
    EXPECT_THROW(lmp_version_byte("abc", 0), fatal_exit);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(": abc: "), std::string::npos);

    std::string game, version;
    lmp_game_names(106, GAME_DOOM, game, version);
    EXPECT_EQ(version, "1.6beta or 1.666");
    lmp_game_names(107, GAME_DOOM2, game, version);
    EXPECT_EQ(version, "1.7 or 1.7a");
    lmp_game_names(107, GAME_DOOM, game, version);
    EXPECT_EQ(version, "1.7a");
    lmp_game_names(120, GAME_DOOM | GAME_DOOM2, game, version);
    EXPECT_EQ(game, "DOOM or DOOM ][");
    EXPECT_EQ(version, "");
}

// Random and truncated files never crash the detector or read outside a
// buffer; each ends with a summary or one error line.
TEST(LmpDetect, SurvivesRandomAndTruncatedInput) {
    install_throwing_fatal_hook();
    temp_dir dir;
    std::mt19937 random(12345);
    std::string real = read_file(test_data("lmp/sample_doom2.lmp"));
    command_options options;
    int summaries = 0, errors = 0;
    for (int round = 0; round < 400; ++round) {
        std::string bytes;
        if (round % 2 == 0) {
            bytes = real.substr(0, random() % real.size());
        } else {
            std::size_t size = random() % 3000;
            for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(random() % 256);
            if (!bytes.empty() && round % 4 == 1) bytes[0] = static_cast<char>(random() % 8);
        }
        std::string path = dir.file("r.lmp");
        write_file(path, bytes);
        testing::internal::CaptureStderr();
        try {
            lmp_info(path.c_str(), options);
            ++summaries;
        } catch (const fatal_exit&) {
            ++errors;
        }
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(said.empty());
    }
    EXPECT_EQ(summaries + errors, 400);
}

// The real DOOM-engine recordings: each gets its summary as the game it is,
// the one with a footer and the one with an extended header included.
TEST(LmpInfo, RealRecordings) {
    std::string root = shared_demos_dir();
    if (root.empty()) GTEST_SKIP() << "no real demo folder beside the repository";
    const std::map<std::string, std::string> expected_lines = {
        {"1156ns01.lmp", "DOOM or DOOM ][ 1.9 E1M1 skill 5, single\n26276 game tics, 12:30.74m, footer of 129 bytes.\n"},
        {"barrel_assist.lmp", "DOOM or DOOM ][ boom v2.02 E1M1 skill 4, single\n353 game tics, 10.08s, footer of 130 bytes.\n"},
    };
    temp_dir dir;
    int summarised = 0;
    for (const char* folder : {"lmp-doom", "lmp-heretic", "lmp-hexen"}) {
        std::filesystem::path path = std::filesystem::path(root) / folder;
        if (!std::filesystem::is_directory(path)) continue;
        for (auto& entry : std::filesystem::directory_iterator(path)) {
            std::string name = entry.path().filename().string();
            // The game must not depend on the file's date.
            for (int year : {1994, 2020}) {
                std::string copy = dir.file(name);
                std::filesystem::copy_file(entry.path(), copy, std::filesystem::copy_options::overwrite_existing);
                set_year(copy, year);
                process_result r = run_zorv({"-i", copy});
                EXPECT_EQ(r.status, 0) << name << ": " << r.err;
                auto it = expected_lines.find(name);
                if (it != expected_lines.end()) {
                    EXPECT_EQ(r.err, copy + ": " + it->second);
                }
                std::string game = std::string(folder) == "lmp-heretic" ? ": HERETIC "
                                   : std::string(folder) == "lmp-hexen" ? ": HEXEN 1.1 "
                                                                        : ": DOOM";
                EXPECT_EQ(r.err.find(copy + game), 0u) << name << " in " << year << ": " << r.err;
                if (year == 1994) ++summarised;
            }
        }
    }
    std::printf("real LMP recordings: %d summarised\n", summarised);
    EXPECT_GT(summarised, 0);
}
