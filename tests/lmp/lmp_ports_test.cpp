// Demos of today's source ports: the 255 prefixes of DSDA-Doom (format
// versions, key frame, the action byte of every record) and of PrBoom-Plus
// with UMAPINFO, bytes after the end marker that are no WAD footer, and the
// game of short or idle version-less demos. Each is summarised, comes back
// from its text byte for byte, and takes -w as the engine would play it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lmp/lmp_fixtures.h"

namespace {

std::string raw(const byte_list& list) {
    std::string bytes;
    for (int b : list) bytes += static_cast<char>(b);
    return bytes;
}

void put_big_32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

// A DSDA-prefixed demo as the engine writes it: the prefix of `format`
// (1 to 3) with the end marker's offset and the record count filled in,
// the header, the key frame (when given: its flag set, its length before
// it), the records (each with its action byte and extra bytes) and the
// end marker.
std::string dsda_demo(int format, const byte_list& header, const std::vector<byte_list>& records,
                      const std::string& key_frame = "") {
    std::string bytes = raw({255, 0x1D, 'D', 'S', 'D', 'A', 0xE6, format, 0, 0, 0, 0, 0, 0, 0, 0});
    if (format >= 2) bytes += static_cast<char>(key_frame.empty() ? 0 : 1);
    if (format >= 3) bytes += '\x01';
    bytes += raw(header);
    if (!key_frame.empty()) {
        const auto length = static_cast<std::uint32_t>(key_frame.size());
        bytes += raw({static_cast<int>(length & 0xFF), static_cast<int>(length >> 8 & 0xFF), 0, 0}) + key_frame;
    }
    for (const byte_list& record : records) bytes += raw(record);
    put_big_32(bytes, 8, static_cast<std::uint32_t>(bytes.size()));
    put_big_32(bytes, 12, static_cast<std::uint32_t>(records.size()));
    bytes += '\x80';
    return bytes;
}

// PrBoom-Plus's UMAPINFO prefix naming the starting map, before `demo`.
std::string umapinfo_demo(const std::string& map, const std::string& demo) {
    std::string prefix = raw({255, 'P', 'R', '+', 'U', 'M', 0, 1, 1, 0, 8}) + "UMAPINFO" + map;
    prefix.resize(27, '\0');
    return prefix + demo;
}

// The demo with `seconds` seconds of idle records of `record` bytes added
// before its end marker at `marker`, and a DSDA prefix's counts moved on.
std::string with_wait(std::string demo, std::size_t marker, std::size_t record, int players, int seconds) {
    const std::size_t added = static_cast<std::size_t>(players * 35 * seconds);
    demo.insert(marker, std::string(added * record, '\0'));
    if (static_cast<unsigned char>(demo[0]) == 255 && demo[1] == 0x1D) {
        std::uint32_t count = 0;
        for (int i = 12; i < 16; ++i) count = count << 8 | static_cast<unsigned char>(demo[static_cast<std::size_t>(i)]);
        put_big_32(demo, 8, static_cast<std::uint32_t>(marker + added * record));
        put_big_32(demo, 12, count + static_cast<std::uint32_t>(added));
    }
    return demo;
}


struct port_case {
    const char* name;
    std::string demo;
    std::string summary;     // after "demo.lmp: "
    std::size_t marker;      // offset of the end marker
    std::size_t record;      // bytes of an idle record, action byte included
    int players;
    // Seconds for -w: chosen so that the longer demo fits no other layout.
    int wait = 1;
};

// Summary, text and back, and -w 1, of each demo.
void check_port_case(const port_case& c) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_file(dir.file("demo.lmp"), c.demo);
    process_result info = run_zorv({"-i", "demo.lmp"}, dir.path);
    EXPECT_EQ(info.err, "demo.lmp: " + c.summary);
    EXPECT_EQ(info.status, 0);
    process_result to_text = run_zorv({"-s", "demo.lmp", "demo.txt"}, dir.path);
    ASSERT_EQ(to_text.status, 0) << to_text.err;
    process_result back = run_zorv({"-l", "demo.txt", "back.lmp"}, dir.path);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(hex_of(read_file(dir.file("back.lmp"))), hex_of(c.demo));
    process_result wait = run_zorv({"-w", std::to_string(c.wait), "demo.lmp", "wait.lmp"}, dir.path);
    ASSERT_EQ(wait.status, 0) << wait.err;
    EXPECT_EQ(hex_of(read_file(dir.file("wait.lmp"))),
              hex_of(with_wait(c.demo, c.marker, c.record, c.players, c.wait)));
}

}  // namespace

TEST(LmpPorts, DsdaPrefixesAreReadThroughWrittenBackAndExtended) {
    const byte_list doom = doom_header();
    const byte_list doom_two = doom_header(2, 1);
    const byte_list mbf21 = extended_header(221);
    const byte_list heretic = {2, 2, 4, 1, 0, 0, 0};
    // Records of DOOM (4 bytes), MBF21 (5, two-byte turns) and Heretic (6),
    // each with its action byte: none, jump (1), god mode (8).
    const std::vector<byte_list> doom_records = {{25, 0, 0, 0, 0}, {25, 0, 2, 1, 1}, {50, 0, 0, 0, 8}};
    const std::vector<byte_list> mbf21_records = {{25, 0, 0, 2, 0, 0}, {50, 0, 0, 0xFF, 1, 1}};
    const std::vector<byte_list> heretic_records = {{25, 0, 0, 0, 1, 0, 0}, {25, 0, 2, 0, 0, 3, 1}, {50, 0, 0, 0, 0, 0, 0}};
    const std::string frame = "saved game state";
    const port_case cases[] = {
        {"format 1, DOOM 1.9", dsda_demo(1, doom, doom_records), "DOOM 1.9 DSDA format 1 E2M3 skill 3, single\n3 game tics, 0.08s.\n",
         16 + 13 + 15, 5, 1},
        {"format 2, two players", dsda_demo(2, doom_two, {{1, 0, 0, 0, 0}, {2, 0, 0, 0, 1}}),
         "DOOM 1.9 DSDA format 2 E2M3 skill 3, 2 cooperative players\nrec. by player 1, 1 game tics, 0.02s.\n",
         17 + 13 + 10, 5, 2},
        {"format 3, MBF21 with a key frame", dsda_demo(3, mbf21, mbf21_records, frame),
         "DOOM MBF21 DSDA format 3 from a key frame E2M3 skill 3, single\n2 game tics, 0.05s.\n",
         18 + mbf21.size() + 4 + frame.size() + 12, 6, 1},
        {"format 2, Heretic", dsda_demo(2, heretic, heretic_records),
         "HERETIC 1.0 DSDA format 2 E2M4 skill 3, single\n3 game tics, 0.08s.\n", 17 + 7 + 21, 7, 1},
    };
    for (const port_case& c : cases) {
        EXPECT_FALSE(fits_dem_layout(c.demo)) << c.name;
        check_port_case(c);
    }
}

TEST(LmpPorts, UmapinfoPrefixesNameTheirMap) {
    // Built without the check of lmp_bytes: the prefix keeps the whole file
    // apart from the DEM layout.
    const std::string boom = raw(extended_header(202)) + raw({25, 0, 0, 0, 50, 1, 0, 0, 0x80});
    const std::string doom = raw(doom_header()) + raw({25, 0, 0, 0, 50, 1, 0, 0, 50, 1, 2, 0, 0x80});
    const port_case cases[] = {
        {"boom 2.02", umapinfo_demo("MAP07", boom), "DOOM boom v2.02 UMAPINFO MAP07 skill 3, single\n2 game tics, 0.05s.\n",
         27 + boom.size() - 1, 4, 1},
        {"DOOM 1.9", umapinfo_demo("E1M9", doom), "DOOM 1.9 UMAPINFO E1M9 skill 3, single\n3 game tics, 0.08s.\n",
         27 + doom.size() - 1, 4, 1},
        // A PrBoom-Plus recording (Boom 2.02 level) with its footer.
        {"PrBoom-Plus", read_file(test_data("lmp/ports_p_um_cl9.lmp")),
         "DOOM ][ boom v2.02 UMAPINFO MAP15 skill 3, single\n2003 game tics, 57.22s, footer of 123 bytes.\n", 8148, 4, 1},
    };
    for (const port_case& c : cases) {
        EXPECT_FALSE(fits_dem_layout(c.demo)) << c.name;
        check_port_case(c);
    }
}

// A 255 prefix is read through or refused, whatever game is forced; a
// record count or marker that the records do not meet is a bad file.
TEST(LmpPorts, PrefixedFilesAreNeverReadAsAnotherLayout) {
    const std::string heretic = dsda_demo(2, {2, 2, 4, 1, 0, 0, 0}, {{25, 0, 0, 0, 0, 0, 0}, {25, 0, 0, 0, 0, 0, 0}});
    std::string wrong_count = heretic;
    wrong_count[15] = 3;
    std::string eternity = raw({255, 'E', 'T', 'E', 'R', 'N', 0, 1, 0, 0, 0, 0, 0, 2, 1, 1, 0, 0, 1, 0, 0, 0}) +
                           std::string(12, '\x01') + "\x80";
    const std::string bad = "bad LMP file", wrong_game = "wrong predefined game type";
    struct {
        const char* name;
        std::string demo;
        std::vector<std::string> options;
        std::string error;  // empty: read
    } cases[] = {
        {"Heretic forced to DOOM", heretic, {"-g", "doom"}, wrong_game},
        {"Heretic forced to DOOM II", heretic, {"-g", "doom2"}, wrong_game},
        {"Heretic forced to Hexen", heretic, {"-g", "hexen"}, wrong_game},
        {"Heretic forced to Heretic", heretic, {"-g", "heretic"}, ""},
        {"a record count the records do not meet", wrong_count, {}, bad},
        {"the same forced", wrong_count, {"-g", "heretic"}, bad},
        {"another engine's 255 prefix", eternity, {}, bad},
        {"the same forced to DOOM", eternity, {"-g", "doom"}, bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        write_file(dir.file("demo.lmp"), c.demo);
        for (const char* action : {"-i", "-s", "-w"}) {
            std::vector<std::string> args = c.options;
            args.push_back(action);
            if (std::string(action) == "-w") args.push_back("1");
            args.insert(args.end(), {"demo.lmp", "out.lmp"});
            if (std::string(action) == "-i") args.pop_back();
            process_result r = run_zorv(args, dir.path);
            if (c.error.empty()) {
                EXPECT_EQ(r.status, 0) << action << ": " << r.err;
            } else {
                EXPECT_NE(r.status, 0) << action;
                EXPECT_NE(r.err.find(std::string("zorv") + ": demo.lmp: " + c.error + "\n"), std::string::npos)
                    << action << ": " << r.err;
            }
        }
        EXPECT_EQ(read_file(dir.file("demo.lmp")), c.demo);
    }
}

// An action byte with a save slot, load slot or look value makes records
// of different lengths: the summary counts them, the text form refuses.
TEST(LmpPorts, ActionBytesWithDataAreCountedAndNotGuessed) {
    temp_dir dir;
    const std::string demo =
        dsda_demo(2, doom_header(), {{25, 0, 0, 0, 0}, {0, 0, 0, 0, 2, 5}, {0, 0, 0, 0, 0x20, 0x10, 0xFF}, {25, 0, 0, 0, 0}});
    write_file(dir.file("demo.lmp"), demo);
    process_result info = run_zorv({"-i", "demo.lmp"}, dir.path);
    EXPECT_EQ(info.err, "demo.lmp: DOOM 1.9 DSDA format 2 E2M3 skill 3, single\n4 game tics, 0.11s.\n");
    process_result text = run_zorv({"-s", "demo.lmp", "demo.txt"}, dir.path);
    EXPECT_NE(text.status, 0);
    EXPECT_NE(text.err.find("save, load or look data"), std::string::npos) << text.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("demo.txt")));
    for (const char* edit : {"-r", "-c"}) {
        process_result refused = run_zorv({edit, "demo.lmp", "out.lmp"}, dir.path);
        EXPECT_NE(refused.status, 0) << edit;
        EXPECT_NE(refused.err.find("save, load or look data are not edited one by one"), std::string::npos) << refused.err;
    }
    // -w copies the records whole and appends idle ones.
    process_result wait = run_zorv({"-w", "1", "demo.lmp", "wait.lmp"}, dir.path);
    ASSERT_EQ(wait.status, 0) << wait.err;
    EXPECT_EQ(hex_of(read_file(dir.file("wait.lmp"))), hex_of(with_wait(demo, demo.size() - 1, 5, 1, 1)));
    EXPECT_EQ(read_file(dir.file("demo.lmp")), demo);
}

// Bytes after the end marker that are no WAD are kept and named, on every
// layout; on the version-less ones the marker the records meet decides
// where the demo ends.
TEST(LmpPorts, TrailersAreKeptAndNamed) {
    const std::string trailer = "DemoEXT:\x01";
    const std::vector<byte_list> doom_tics = {{25, 3, 2, 1}, {25, 3, 2, 1}, {25, 3, 2, 1}, {25, 3, 2, 1}, {25, 3, 2, 1}};
    const std::vector<byte_list> raven_tics = {{25, 3, 2, 1, 0, 0}, {25, 3, 2, 1, 0, 1}, {25, 3, 2, 1, 0, 0}};
    const std::string old_doom = lmp_bytes({2, 2, 3, 1, 0, 0, 0}, doom_tics);
    const std::string heretic = lmp_bytes({2, 2, 4, 1, 0, 0, 0}, raven_tics);
    const std::string hexen = lmp_bytes(hexen11_header({{0, 2}}), raven_tics);
    const std::string doom = lmp_bytes(doom_header(), doom_tics);
    const std::string boom = lmp_bytes(extended_header(202), doom_tics);
    const port_case cases[] = {
        {"DOOM before 1.4", old_doom + trailer,
         "DOOM 1.1 or 1.2 or <1.4 E2M3 skill 3, single\n5 game tics, 0.14s, trailer of 9 bytes.\n", old_doom.size() - 1, 4, 1},
        {"Heretic", heretic + trailer, "HERETIC 1.0 E2M4 skill 3, single\n3 game tics, 0.08s, trailer of 9 bytes.\n",
         heretic.size() - 1, 6, 1, 2},
        {"Hexen 1.1", hexen + trailer, "HEXEN 1.1 Map12 skill 3, single (mage)\n3 game tics, 0.08s, trailer of 9 bytes.\n",
         hexen.size() - 1, 6, 1},
        {"DOOM 1.9", doom + trailer, "DOOM 1.9 E2M3 skill 3, single\n5 game tics, 0.14s, trailer of 9 bytes.\n",
         doom.size() - 1, 4, 1},
        {"Boom 2.02", boom + trailer, "DOOM boom v2.02 E2M3 skill 3, single\n5 game tics, 0.14s, trailer of 9 bytes.\n",
         boom.size() - 1, 4, 1},
        {"DSDA", dsda_demo(2, doom_header(), {{25, 0, 0, 0, 0}}) + trailer,
         "DOOM 1.9 DSDA format 2 E2M3 skill 3, single\n1 game tics, 0.02s, trailer of 9 bytes.\n", 17 + 13 + 5, 5, 1},
    };
    for (const port_case& c : cases) {
        EXPECT_FALSE(fits_dem_layout(c.demo)) << c.name;
        check_port_case(c);
    }
}

// Version-less demos that fit several layouts: an idle one that fits DOOM
// before 1.4 is read as that (Chocolate Doom's -gameversion 1.2), and the
// walking and strafing speeds of a Heretic player, which a Hexen fighter
// never moves at, make a demo Heretic whatever the file's year.
TEST(LmpPorts, ShortAndIdleDemosAreReadAsTheirGame) {
    temp_dir dir;
    process_result chocolate = run_zorv({"-i", test_data("lmp/ports_c_v12.lmp")});
    EXPECT_EQ(chocolate.err, test_data("lmp/ports_c_v12.lmp") + ": DOOM 1.1 or 1.2 or <1.4 E1M3 skill 2, single\n507 game tics, 14.48s.\n");
    std::vector<byte_list> walking(400, byte_list{25, 0, 0, 0, 0, 0});
    for (std::size_t i = 0; i < walking.size(); i += 3) walking[i][1] = 232;  // strafing left at 24
    const std::string heretic = lmp_bytes({1, 1, 3, 1, 0, 0, 0}, walking);
    struct {
        const char* name;
        std::string demo;
        std::string summary;
    } cases[] = {
        {"Heretic walking", heretic, "HERETIC 1.0 E1M3 skill 2, single\n400 game tics, 11.42s.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.file("demo.lmp"), c.demo);
        set_year(dir.file("demo.lmp"), 2026);
        process_result r = run_zorv({"-i", "demo.lmp"}, dir.path);
        EXPECT_EQ(r.err, "demo.lmp: " + c.summary);
    }
}

// The engine-written files: each is read as its game, comes back from its
// text byte for byte, and -w adds idle records where the engine reads them
// (before the end marker; the prefix counts moved on; footer kept).
TEST(LmpPorts, EngineWrittenFiles) {
    const std::string root = shared_demos_dir();
    if (root.empty()) GTEST_SKIP() << "no real demo folder beside the repository";
    const std::string folder = (std::filesystem::path(root).parent_path() / "demos2").string();
    struct known {
        const char* name;
        const char* summary;
        std::size_t marker, record;
    };
    static const known files[] = {
        {"c_v12.lmp", "DOOM 1.1 or 1.2 or <1.4 E1M3 skill 2, single\n507 game tics, 14.48s.\n", 2035, 4},
        {"d_cl21.lmp", "DOOM ][ MBF21 Map15 skill 3, single\n3392 game tics, 1:36.91m, footer of 173 bytes.\n", 17050, 5},
        {"d_cl6.lmp", "DOOM ][ 1.10 Map15 skill 3, single\n2928 game tics, 1:23.65m, footer of 186 bytes.\n", 11725, 4},
        {"d_dsda_cl21.lmp",
         "DOOM ][ MBF21 DSDA format 2 Map15 skill 3, single\n3552 game tics, 1:41.48m, footer of 173 bytes.\n", 21419, 6},
        {"h_d_dsda.lmp", "HERETIC 1.0 DSDA format 2 E1M4 skill 3, single\n6945 game tics, 3:18.42m, footer of 185 bytes.\n",
         48639, 7},
        {"p_um_cl9.lmp", "DOOM ][ boom v2.02 UMAPINFO MAP15 skill 3, single\n2003 game tics, 57.22s, footer of 123 bytes.\n",
         8148, 4},
        {"x_d_keyframe.lmp",
         "DOOM or DOOM ][ MBF21 DSDA format 2 from a key frame E1M1 skill 4, single\n154 game tics, 4.40s, footer of 172 bytes.\n",
         100710, 6},
    };
    const std::vector<std::string> paths = tabled_recordings_in(folder, "lmp-ports", ".lmp", [](const std::string& name) {
        for (const known& file : files)
            if (name == file.name) return true;
        return false;
    });
    for (const std::string& path : paths) {
        const std::string name = std::filesystem::path(path).filename().string();
        const known* file = nullptr;
        for (const known& entry : files)
            if (name == entry.name) file = &entry;
        const port_case c{file->name, read_file(path), file->summary, file->marker, file->record, 1};
        check_port_case(c);
    }
}

// A text of a DSDA demo turned back after an edit of its records: the
// prefix gets the end marker's offset and the record count of what the
// text holds, and X tokens set the action byte.
TEST(LmpPorts, ADsdaTextGetsTheCountsOfItsRecords) {
    temp_dir dir;
    const std::vector<byte_list> records = {{25, 0, 0, 0, 0}, {25, 0, 2, 1, 1}, {50, 0, 0, 0, 8}};
    write_file(dir.file("demo.lmp"), dsda_demo(2, doom_header(), records));
    ASSERT_EQ(run_zorv({"-s", "demo.lmp", "demo.txt"}, dir.path).status, 0);
    const std::vector<std::string> lines = text_lines(read_file(dir.file("demo.txt")));
    std::vector<std::string> edited;
    for (const std::string& line : lines) {
        if (line.rfind("GF50", 0) == 0) continue;  // the last record goes
        edited.push_back(line);
        if (line == "DataStart") edited.push_back("GF10 X16");
    }
    write_file(dir.file("edited.txt"), crlf(edited));
    process_result back = run_zorv({"-l", "edited.txt", "edited.lmp"}, dir.path);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(hex_of(read_file(dir.file("edited.lmp"))),
              hex_of(dsda_demo(2, doom_header(), {{10, 0, 0, 0, 16}, records[0], records[1]})));
    // The summary in JSON names the trailer as such.
    write_file(dir.file("trailer.lmp"), dsda_demo(2, doom_header(), records) + "DemoEXT:\x01");
    process_result json = run_zorv({"-i", "--json", "trailer.lmp"}, dir.path);
    EXPECT_NE(json.out.find("\"trailer_bytes\":9"), std::string::npos) << json.out;
}
