// zorv -i and -s on the DMO fixtures, run as a program. The expected texts
// in tests/data/dmo were checked by hand against the records that
// dmo_fixtures.cpp builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "common/command_options.h"
#include "dmo/dmo_builder.h"
#include "support/process.h"

namespace {

// A temporary folder holding copies of the named fixtures, so that the
// names in messages and texts are the plain file names.
struct fixture_dir {
    // Owned by the fixture set, so the copies go away with it.
    temp_dir dir;
    explicit fixture_dir(std::initializer_list<const char*> names) {
        // Each fixture is copied from the dmo folder of the test data under its plain name.
        for (const char* name : names)
            std::filesystem::copy_file(test_data(std::string("dmo/") + name), dir.file(name));
    }
};

// Splits only on "\r\n". Text after the last separator is dropped, so "a\r\nb" gives {"a"} and an
// empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The inverse of split_lines for text whose every line ends in "\r\n".
std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The data lines between DataStart and DataEnd.
std::vector<std::string> data_lines(const std::string& text) {
    // Only lines after the first DataStart and before the first DataEnd are kept. A text without
    // DataStart gives nothing.
    std::vector<std::string> lines = split_lines(text), data;
    bool inside = false;
    for (const std::string& line : lines) {
        if (line == "DataEnd") break;
        // The push comes before the DataStart test, so the DataStart line itself is never taken as
        // data.
        if (inside) data.push_back(line);
        if (line == "DataStart") inside = true;
    }
    return data;
}

}  // namespace

TEST(DmoInfo, SummariesOfEveryLayout) {
    fixture_dir fixtures({"duke10.dmo", "duke13d_4p.dmo", "duke13d_single.dmo", "duke13d_rule0.dmo",
                          "redneck_coop.dmo", "redneck_single.dmo"});
    process_result r = run_zorv({"-i", "duke10.dmo", "duke13d_4p.dmo", "duke13d_single.dmo", "duke13d_rule0.dmo",
                                 "redneck_coop.dmo", "redneck_single.dmo"},
                                fixtures.dir.path);
    // The summaries go to standard error, one name line and one length line per file; nothing goes
    // to standard output.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // Lengths run at 30 game tics per second: 40 tics give 1.33s, and 2700 tics give 1:30.00m.
    EXPECT_EQ(r.err,
              "duke10.dmo: Duke Nukem 3D 1.0 or 1.1 E2M4 skill 3, single\n"
              "40 game tics, 1.33s.\n"
              "duke13d_4p.dmo: Duke Nukem 3D 1.3D E1M3 skill 3, 4 players /t1 /c1\n"
              "2700 game tics, 1:30.00m.\n"
              "duke13d_single.dmo: Duke Nukem 3D 1.3D E3M7 skill 4, single /t2 /t3 /m\n"
              "6 game tics, 0.20s.\n"
              "duke13d_rule0.dmo: Duke Nukem 3D 1.3D E1M1 skill 2, 2 players /c0\n"
              "5 game tics, 0.16s.\n"
              "redneck_coop.dmo: Redneck Rampage 0.7 alpha E1M5 skill 2, 3 players /a /c2\n"
              "4 game tics, 0.13s.\n"
              "redneck_single.dmo: Redneck Rampage 0.7 alpha E1M1 skill 1, single /t1 -name \n"
              "3 game tics, 0.10s.\n");

    // A lone file name means -i; a forced game that fits gives the same.
    process_result lone = run_zorv({"duke13d_4p.dmo"}, fixtures.dir.path);
    // -g n forces a game that fits the file, so the summary must equal the one for the lone name.
    process_result forced = run_zorv({"-g", "n", "-i", "duke13d_4p.dmo"}, fixtures.dir.path);
    EXPECT_EQ(lone.err, "duke13d_4p.dmo: Duke Nukem 3D 1.3D E1M3 skill 3, 4 players /t1 /c1\n2700 game tics, 1:30.00m.\n");
    EXPECT_EQ(forced.err, lone.err);
}

TEST(DmoToText, WholeTextsOfEveryLayout) {
    const char* names[] = {"duke10", "duke13d_single", "duke13d_rule0", "redneck_coop", "redneck_single"};
    // Each fixture is converted in its own folder and compared with its whole stored text;
    // duke13d_4p is checked by the range tests below instead.
    for (const char* name : names) {
        std::string dmo = std::string(name) + ".dmo", txt = std::string(name) + ".txt";
        fixture_dir fixtures({dmo.c_str()});
        process_result r = run_zorv({"-s", dmo, txt}, fixtures.dir.path);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(r.err, dmo + " (DMO bin) -> " + txt + " (DMO txt)\n");
        EXPECT_EQ(read_file(fixtures.dir.file(txt)), read_file(test_data("dmo/" + txt))) << name;
    }
}

TEST(DmoToText, TicRangeKeepsTheHeaderAndTheMarks) {
    fixture_dir fixtures({"duke10.dmo"});
    process_result r = run_zorv({"-s", "-t", "5:10", "duke10.dmo", "out.txt"}, fixtures.dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole text less the data lines of game tics 1 to 4 and 11 to 40.
    std::vector<std::string> all = split_lines(read_file(test_data("dmo/duke10.txt"))), expected;
    std::size_t data_start = 0;
    while (all[data_start] != "DataStart") ++data_start;
    // The header up to and including DataStart.
    expected.assign(all.begin(), all.begin() + static_cast<long>(data_start) + 1);
    // Offsets 5 to 10 past DataStart are the data lines of game tics 5 to 10; the end iterator at
    // offset 11 is exclusive.
    expected.insert(expected.end(), all.begin() + static_cast<long>(data_start) + 5,
                    all.begin() + static_cast<long>(data_start) + 11);
    // Nothing after DataEnd is expected, so the converted range must end there.
    expected.push_back("DataEnd");
    EXPECT_EQ(read_file(fixtures.dir.file("out.txt")), join_lines(expected));
}

TEST(DmoToText, MarkSteps) {
    fixture_dir fixtures({"duke10.dmo", "duke13d_4p.dmo"});
    // -m 0 turns marks off, so no data line may hold a '#'.
    process_result none = run_zorv({"-s", "-m", "0", "duke10.dmo", "none.txt"}, fixtures.dir.path);
    ASSERT_EQ(none.status, 0) << none.err;
    std::vector<std::string> plain = data_lines(read_file(fixtures.dir.file("none.txt")));
    ASSERT_EQ(plain.size(), 40u);
    EXPECT_EQ(plain[0], "WT");
    EXPECT_EQ(plain[1], "GX5 TL3 NW2 JU");
    for (const std::string& line : plain) EXPECT_EQ(line.find('#'), std::string::npos) << line;

    // Every 30th game tic from the first, on the first player's line only.
    process_result step = run_zorv({"-s", "-m", "30", "duke13d_4p.dmo", "step.txt"}, fixtures.dir.path);
    ASSERT_EQ(step.status, 0) << step.err;
    std::vector<std::string> lines = data_lines(read_file(fixtures.dir.file("step.txt")));
    // 2700 game tics for four players give 10800 lines, one per player per tic.
    ASSERT_EQ(lines.size(), 10800u);
    std::vector<std::size_t> marked;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find('#') != std::string::npos) marked.push_back(i);
    // 2700 / 30 = 90 marked tics.
    ASSERT_EQ(marked.size(), 90u);
    // Each marked tic is 30 tics after the one before, and only its first player's line carries
    // the mark: 30 × 4 = 120 lines apart.
    for (std::size_t k = 0; k < marked.size(); ++k) EXPECT_EQ(marked[k], k * 30 * 4) << k;
    EXPECT_EQ(lines[240], "TR2                                     #    61 (2.03s)");
}

TEST(DmoToText, RowsRestartWithEachBatch) {
    // Five batches of 630 game tics for four players; the range crosses the
    // first batch boundary (between game tics 630 and 631).
    fixture_dir fixtures({"duke13d_4p.dmo"});
    process_result r =
        run_zorv({"-s", "-t", "629:632", "-m", "30", "duke13d_4p.dmo", "duke13d_4p.txt"}, fixtures.dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(fixtures.dir.file("duke13d_4p.txt")), read_file(test_data("dmo/duke13d_4p_t629-632_m30.txt")));

    // -t 2700: runs from the last game tic, whose four data lines are one per player.
    process_result tail = run_zorv({"-s", "-t", "2700:", "-m", "0", "duke13d_4p.dmo", "tail.txt"}, fixtures.dir.path);
    ASSERT_EQ(tail.status, 0) << tail.err;
    EXPECT_EQ(data_lines(read_file(fixtures.dir.file("tail.txt"))),
              (std::vector<std::string>{"TR2 JU", "TR2 CR", "GY-50 TR2 FW", "TR2 AU"}));
}

TEST(DmoToText, NoGameTics) {
    temp_dir dir;
    // A header with a record count of 0 and no chunks.
    write_bytes(dir.file("empty.dmo"), header_bytes({.kind = GAME_DUKE_10, .record_count = 0, .player_count = 1}));
    process_result info = run_zorv({"empty.dmo"}, dir.path);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, "empty.dmo: Duke Nukem 3D 1.0 or 1.1 E1M1 skill 0, single\n0 game tics, 0.00s.\n");
    process_result text = run_zorv({"-s", "empty.dmo", "empty.txt"}, dir.path);
    EXPECT_EQ(text.status, 0) << text.err;
    std::string out = read_file(dir.file("empty.txt"));
    // The last 20 characters are "DataStart\r\nDataEnd\r\n" (9 + 2 + 7 + 2), so an empty demo has
    // nothing between the two marks.
    EXPECT_EQ(out.substr(out.size() - 20), "DataStart\r\nDataEnd\r\n");
}

TEST(DmoDispatch, ForcedGamesAndRefusedEdits) {
    fixture_dir fixtures({"duke10.dmo"});
    std::filesystem::copy_file(test_data("lmp/doom2_dm.lmp"), fixtures.dir.file("doom2_dm.lmp"));
    struct {
        std::vector<std::string> args;
        std::string err;  // after the program name
        int status;
    } cases[] = {
        // The Redneck Rampage header is longer than the whole file.
        {{"-g", "redneck", "-i", "duke10.dmo"}, ": duke10.dmo: read error\n", 20002},
        // Both Duke Nukem 3D layouts forced on a file that fits neither.
        {{"-g", "DUKE", "-i", "doom2_dm.lmp"}, ": doom2_dm.lmp: bad DMO file\n", 20019},
        {{"-v", "1.9", "duke10.dmo"}, ": game type: not supported yet\n", 20018},
        {{"-r", "duke10.dmo", "copy.dmo"}, ": game type: not supported yet\n", 20018},
        {{"-g", "R", "-c", "doom2_dm.lmp"}, ": game type: not supported yet\n", 20018},
    };
    for (auto& c : cases) {
        process_result r = run_zorv(c.args, fixtures.dir.path);
        // A child's exit status keeps only its low 8 bits, so 20002 reaches the test as 34, 20019
        // as 51 and 20018 as 50.
        EXPECT_EQ(r.status, c.status & 0xFF) << c.args.back();  // the low 8 bits reach the parent
        // Error lines begin with the invocation name, the built program's path.
        EXPECT_EQ(r.err, "zorv" + c.err) << c.args.back();
    }
    // The refused -r must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(fixtures.dir.file("copy.dmo")));
}

TEST(DmoSharedDemos, EveryFileConverts) {
    std::string shared = shared_demos_dir();
    // The test is skipped when no shared folder or no dmo folder in it is found.
    if (shared.empty() || !std::filesystem::is_directory(shared + "/dmo"))
        GTEST_SKIP() << "no folder of real DMO files (" << (shared.empty() ? "demos" : shared) << "/dmo)";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(shared + "/dmo"))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    if (files.empty()) GTEST_SKIP() << "the dmo folder of the real demos is empty";
    for (const std::string& path : files) {
        temp_dir dir;
        std::string name = std::filesystem::path(path).filename().string();
        // Each file is copied under a lower-case name, and the commands use that name.
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::filesystem::copy_file(path, dir.file(name));
        process_result info = run_zorv({"-i", name}, dir.path);
        EXPECT_EQ(info.status, 0) << name << ": " << info.err;
        process_result text = run_zorv({"-s", name, "out.txt"}, dir.path);
        EXPECT_EQ(text.status, 0) << name << ": " << text.err;
        byte_string bytes = read_bytes(dir.file(name));
        ASSERT_GE(bytes.size(), 4u) << name;
        // The record count is the first four bytes, little-endian, as header_bytes writes them.
        // The last shift is done in unsigned so that a top byte of 0x80 or more does not shift
        // into the sign of int.
        std::uint32_t record_count = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        std::size_t lines = data_lines(read_file(dir.file("out.txt"))).size();
        // Each record must come out as exactly one data line.
        EXPECT_EQ(lines, record_count) << name;
        std::printf("%s: %zu data lines, record count %u\n", name.c_str(), lines, record_count);
    }
}
