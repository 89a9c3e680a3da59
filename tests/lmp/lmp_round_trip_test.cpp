// Binary to text to binary gives the same bytes, and text to binary to text
// the same text: for every byte value of every tic field in each game, for
// headers the text must carry exactly, and for the real recordings.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lmp/lmp_fixtures.h"

namespace {

struct trip_result {
    std::string text;
    std::string error;
};

// zorv -s demo.lmp demo.txt, zorv -l demo.txt demo.lmp, zorv -s demo.lmp
// again (same names, so the texts compare whole). Records failures.
trip_result expect_round_trip(const std::string& bytes, const std::string& what,
                              const std::vector<std::string>& game = {}) {
    // Writes the binary into a fresh temporary folder, converts it to text with the game options,
    // and rebuilds it with -l without them, so the text alone must carry the game. It then
    // compares the rebuilt bytes and converts once more. A failing first conversion is returned in
    // error with an empty text; every later mismatch is recorded as a test failure, and the first
    // text is still returned.
    temp_dir dir;
    write_file(dir.file("demo.lmp"), bytes);
    // Puts the game options in front of the arguments, so {"-g", "heretic"} and {"-s", "demo.lmp",
    // "demo.txt"} become {"-g", "heretic", "-s", "demo.lmp", "demo.txt"}; an empty list leaves the
    // arguments unchanged.
    auto with_game = [&](std::vector<std::string> args) {
        args.insert(args.begin(), game.begin(), game.end());
        return args;
    };
    process_result to_text = run_zorv(with_game({"-s", "demo.lmp", "demo.txt"}), dir.path);
    // Nothing further can be checked without a text, so the failure is returned to the caller
    // rather than asserted here.
    if (to_text.status != 0) return {"", what + ": -s failed: " + to_text.err};
    std::string text = read_file(dir.file("demo.txt"));
    // The rebuilt binary overwrites demo.lmp, so the second -s reads the rebuilt file and not the
    // original.
    process_result to_binary = run_zorv({"-l", "demo.txt", "demo.lmp"}, dir.path);
    EXPECT_EQ(to_binary.status, 0) << what << ": " << to_binary.err;
    std::string rebuilt = read_file(dir.file("demo.lmp"));
    // The size is checked on its own because the offset search below stops at the shorter length;
    // when one file is a prefix of the other, the reported offset is that shorter length.
    EXPECT_EQ(rebuilt.size(), bytes.size()) << what;
    if (rebuilt != bytes) {
        std::size_t at = 0;
        while (at < rebuilt.size() && at < bytes.size() && rebuilt[at] == bytes[at]) ++at;
        ADD_FAILURE() << what << ": first differing byte at offset " << at;
    }
    // Writes to the same demo.txt, so the comparison below is against the text captured before the
    // rebuild.
    process_result again = run_zorv(with_game({"-s", "demo.lmp", "demo.txt"}), dir.path);
    EXPECT_EQ(again.status, 0) << what << ": " << again.err;
    EXPECT_EQ(read_file(dir.file("demo.txt")), text) << what << ": the text changed";
    return {text, ""};
}

// Every value of every tic byte once, then random records.
std::vector<byte_list> all_byte_values(std::size_t tic_size, unsigned seed) {
    // For a 4-byte tic this gives 4 * 256 = 1024 single-field records plus 2000 random ones, 3024
    // in all; for a 6-byte tic it gives 1536 + 2000 = 3536.
    std::vector<byte_list> tics;
    for (std::size_t field = 0; field < tic_size; ++field)
        for (int value = 0; value < 256; ++value) {
            // Every other field stays zero, so each of these records varies exactly one field.
            byte_list tic(tic_size, 0);
            tic[field] = value;
            tics.push_back(tic);
        }
    // A fixed seed makes the random records the same on every run; the caller passes a different
    // seed for each game.
    std::mt19937 random(seed);
    for (int i = 0; i < 2000; ++i) {
        byte_list tic(tic_size);
        // Masking with 0xFF keeps each value in 0..255, the range of one byte.
        for (int& b : tic) b = static_cast<int>(random() & 0xFF);
        tics.push_back(tic);
    }
    return tics;
}

void expect_lines_within_limit(const std::string& text, const std::string& what) {
    // Each line of the text, as split by text_lines, may hold at most 197 characters; the
    // offending line is printed with the failure.
    for (const std::string& line : text_lines(text)) EXPECT_LE(line.size(), 197u) << what << ": " << line;
}

}  // namespace

TEST(LmpRoundTrip, KeepsEveryByteValueOfEveryGame) {
    // One row per game layout: its header bytes, the size of one tic record, and the options
    // naming the game. Rows with no options leave the program only the header to go by.
    struct game_case {
        const char* name;
        byte_list header;
        std::size_t tic_size;
        std::vector<std::string> game;
    } cases[] = {
        {"doom", doom_header(2, 1), 4, {}},
        {"doom 2", {109, 3, 1, 12, 1, 0, 0, 0, 0, 1, 1, 1, 1}, 4, {}},
        {"doom before 1.4", {2, 1, 3, 1, 1, 0, 0}, 4, {"-g", "doom"}},
        {"heretic", {2, 2, 4, 1, 0, 1, 0}, 6, {"-g", "heretic"}},
        {"hexen 1.1, four classes", hexen11_header({{0, 0}, {1, 1}, {5, 2}, {7, 3}}), 6, {}},
        {"hexen 1.0", {2, 1, 12, 1, 2, 0, 0, 1, 0, 0, 0}, 6, {"-g", "hexen"}},
        {"strife", {101, 2, 3, 1, 0, 0, 0, 5, 1, 1, 0, 0, 0, 1, 0, 0}, 6, {}},
    };
    // The seed is incremented per case, so each game gets its own random records.
    unsigned seed = 1;
    for (const game_case& c : cases) {
        std::vector<byte_list> tics = all_byte_values(c.tic_size, seed++);
        // An odd record count keeps the old 7-byte layouts apart.
        if (tics.size() % 2 == 0) tics.push_back(byte_list(c.tic_size, 0));
        trip_result result = expect_round_trip(lmp_bytes(c.header, tics), c.name, c.game);
        EXPECT_EQ(result.error, "");
        expect_lines_within_limit(result.text, c.name);
    }
}

TEST(LmpRoundTrip, KeepsTheLongestLinesWithinTheReadersLimit) {
    // A Heretic record with every comment part at its longest, at a game
    // tic with a long mark, and a file name longer than a line.
    std::vector<byte_list> tics(200001, byte_list(6, 0));
    // Only the last of the 200001 zero records is changed, so the longest comment falls at a late
    // game tic.
    tics.back() = {128, 128, 128, 0x04, 0x88, 7};
    std::string bytes = lmp_bytes({2, 2, 4, 1, 0, 0, 0}, tics);
    temp_dir dir;
    // The name is 200 characters plus ".lmp", 204 in all, which is longer than the 197-character
    // line limit.
    std::string name(200, 'n');
    name += ".lmp";
    write_file(dir.file(name), bytes);
    process_result result = run_zorv({"-g", "heretic", "-s", name, "demo.txt"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    std::string text = read_file(dir.file("demo.txt"));
    expect_lines_within_limit(text, "long lines");
    result = run_zorv({"-l", "demo.txt", "demo.lmp"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    // The file is about 7 + 200001 * 6 + 1 bytes, roughly 1.2 MB; with EXPECT_TRUE on == a failure
    // prints no dump of the bytes.
    EXPECT_TRUE(read_file(dir.file("demo.lmp")) == bytes);
}

TEST(LmpRoundTrip, KeepsADoom110Demo) {
    byte_list header = doom_header();
    // Byte 0 holds the version, as the expected "1.10" in the text shows.
    header[0] = 110;
    trip_result result = expect_round_trip(lmp_bytes(header, {{25, 0, 0, 1}}), "doom 1.10");
    EXPECT_NE(result.text.find("\r\n Version:      1.10\r\n"), std::string::npos);
}

// A source port's footer: a small WAD after the end marker, whose header
// accounts for every byte to the end of the file.
std::string pwad_footer(const std::string& lump) {
    // Builds the footer as a one-lump WAD: the tag, the lump count, the directory offset, the
    // lump, then one 16-byte directory entry. For the 32-byte command line used below, the
    // directory offset is 12 + 32 = 44, and the footer is 44 + 16 = 60 bytes, ending exactly at
    // the end of the file.
    std::string wad = "PWAD";
    // Appends the value in little-endian order, low byte first; >> binds tighter than &, so each
    // step takes one shifted byte.
    auto le32 = [&wad](std::size_t value) {
        for (int i = 0; i < 4; ++i) wad += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    le32(1);
    le32(12 + lump.size());
    wad += lump;
    le32(12);
    le32(lump.size());
    // The explicit length keeps the NUL that pads the 7-letter lump name to 8 bytes; without it
    // the string would stop at the NUL.
    wad += std::string("CMDLINE\0", 8);
    return wad;
}

TEST(LmpRoundTrip, KeepsAFooterThroughTextAndEdits) {
    const std::string footer = pwad_footer("-iwad \"doom2.wad\" -complevel 2 \n");
    // Single-player records, two of them with buttons 129, the pause byte that the -r edit acts
    // on.
    const std::vector<byte_list> tics = {{25, 0, 0, 1},   {0, 0, 0, 129}, {0, 0, 0, 0},
                                         {30, 0, 0, 129}, {231, 0, 0, 0}, {0, 0, 0, 1}};
    const std::string demo = lmp_bytes(doom_header(), tics) + footer;
    trip_result result = expect_round_trip(demo, "footer");
    EXPECT_EQ(result.error, "");
    EXPECT_NE(result.text.find("\r\nDataEnd\r\nFooterStart "), std::string::npos) << result.text;

    temp_dir dir;
    write_file(dir.file("demo.lmp"), demo);
    process_result info = run_zorv({"-i", "demo.lmp"}, dir.path);
    // The summary is written to standard error. Six records of one player are 6 game tics, and 6 /
    // 35 gives the 0.17 seconds shown.
    EXPECT_EQ(info.err, "demo.lmp: DOOM 1.9 E2M3 skill 3, single\n6 game tics, 0.17s, footer of " +
                            std::to_string(footer.size()) + " bytes.\n");
    struct edit_case {
        std::vector<std::string> options;
        std::vector<byte_list> tics;
    } cases[] = {
        {{"-r"}, {{25, 0, 0, 1}, {30, 0, 0, 0}, {231, 0, 0, 0}, {0, 0, 0, 1}}},
        {{"-w", "1"}, [&] {
             std::vector<byte_list> more = tics;
             more.resize(more.size() + 35, byte_list(4, 0));
             return more;
         }()},
    };
    for (const edit_case& c : cases) {
        // The edits rewrite the file in place, so each case starts again from the unedited demo.
        write_file(dir.file("demo.lmp"), demo);
        std::vector<std::string> args = c.options;
        args.push_back("demo.lmp");
        process_result edit = run_zorv(args, dir.path);
        EXPECT_EQ(edit.status, 0) << edit.err;
        // Both sides are compared as hexadecimal, so a failure shows readable bytes.
        EXPECT_EQ(hex_of(read_file(dir.file("demo.lmp"))), hex_of(lmp_bytes(doom_header(), c.tics) + footer))
            << c.options[0];
    }
    // An edit in place (the view player) leaves the footer where it is.
    byte_list two = doom_header(2, 0);
    std::string coop = lmp_bytes(two, {{25, 0, 0, 1}, {0, 0, 0, 0}, {231, 0, 0, 0}, {0, 0, 0, 1}}) + footer;
    write_file(dir.file("coop.lmp"), coop);
    process_result edit = run_zorv({"-p", "1", "coop.lmp"}, dir.path);
    EXPECT_EQ(edit.status, 0) << edit.err;
    // The -p 1 edit must change only byte 8 and keep the size, so the expected file is the input
    // with that one byte changed and the footer still at the same offset.
    coop[8] = 1;
    EXPECT_EQ(hex_of(read_file(dir.file("coop.lmp"))), hex_of(coop));
}

// A damaged demo whose last byte is not the end marker: DataEnd carries
// the byte, so the binary made of the text ends with it again. A DataEnd
// without a byte (every text of a sound demo) still ends with the marker;
// more than one byte is a syntax error.
TEST(LmpRoundTrip, KeepsALastByteOtherThanTheEndMarker) {
    const std::vector<byte_list> tics = {{25, 0, 0, 1}, {0, 0, 0, 0}, {231, 0, 0, 0}, {7, 0, 0, 0}};
    // Covers zero, values below and above 0x80, and 0xFF in place of the final byte.
    for (int last : {0x00, 0x41, 0x7F, 0x81, 0xFF}) {
        std::string demo = lmp_bytes(doom_header(), tics);
        demo.back() = static_cast<char>(last);
        char line[16];
        // For 0x41 this yields "\r\nDataEnd 41 ", 13 characters, which the 16-byte buffer holds
        // with its terminating NUL.
        std::snprintf(line, sizeof line, "\r\nDataEnd %02X ", last);
        trip_result result = expect_round_trip(demo, "last byte " + std::to_string(last));
        EXPECT_EQ(result.error, "");
        EXPECT_NE(result.text.find(line), std::string::npos) << result.text;
    }
    // Left as built, so it keeps its end marker; its text must show DataEnd with no byte after it.
    const std::string sound = lmp_bytes(doom_header(), tics);
    EXPECT_NE(expect_round_trip(sound, "end marker").text.find("\r\nDataEnd\r\n"), std::string::npos);

    temp_dir dir;
    write_file(dir.file("demo.lmp"), sound);
    ASSERT_EQ(run_zorv({"-s", "demo.lmp", "demo.txt"}, dir.path).status, 0);
    const std::string text = read_file(dir.file("demo.txt"));
    // The + 2 skips the CRLF, so end is the offset of the D of DataEnd. text.substr(end + 7) keeps
    // everything after the 7-letter word, so each case replaces only that word with its own line.
    const std::size_t end = text.find("\r\nDataEnd\r\n") + 2;
    struct text_case {
        const char* data_end;
        int status;
        std::string last;  // the last byte of the binary, or the error
    } cases[] = {
        {"dataend 2a", 0, "\x2A"},
        {"DataEnd\t80   # the marker itself", 0, "\x80"},
        {"DataEnd 41 42", 1, "Syntax error in line"},
        {"DataEnd 4", 1, "Syntax error in line"},
        {"DataEnd x1", 1, "Syntax error in line"},
    };
    for (const text_case& c : cases) {
        write_file(dir.file("edited.txt"), text.substr(0, end) + c.data_end + text.substr(end + 7));
        process_result result = run_zorv({"-l", "edited.txt", "out.lmp"}, dir.path);
        EXPECT_EQ(result.status, c.status) << c.data_end << ": " << result.err;
        if (c.status == 0) {
            const std::string binary = read_file(dir.file("out.lmp"));
            // Every byte but the last must match the unedited demo; only the final byte comes from
            // the DataEnd line.
            EXPECT_EQ(binary.substr(0, binary.size() - 1), sound.substr(0, sound.size() - 1)) << c.data_end;
            EXPECT_EQ(binary.substr(binary.size() - 1), c.last) << c.data_end;
        } else {
            // The line of DataEnd is one more than the number of newlines before it, so the error
            // must name that line. The cast gives the iterator offset a signed type.
            EXPECT_NE(result.err.find(c.last + " " + std::to_string(std::count(text.begin(), text.begin() + static_cast<long>(end), '\n') + 1) +
                                      ". one byte in hexadecimal expected after DataEnd."),
                      std::string::npos)
                << c.data_end << ": " << result.err;
        }
    }
}

TEST(LmpRoundTrip, KeepsEveryRealRecordingWithASummary) {
    // An empty folder name means there are no real recordings, and the test is skipped rather than
    // failed.
    std::string shared = shared_demos_dir();
    if (shared.empty()) GTEST_SKIP() << "the folder of real recordings is absent";
    int checked = 0;
    for (const auto& folder : std::filesystem::directory_iterator(shared)) {
        // rfind with position 0 tests for a prefix, so only folders whose names begin with "lmp-"
        // are read.
        if (folder.path().filename().string().rfind("lmp-", 0) != 0) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            std::string path = entry.path().string();
            // No working folder is passed here, so the full path of each recording is given to the
            // program.
            EXPECT_EQ(run_zorv({"-i", path}).status, 0) << path;
            std::string bytes = read_file(path);
            trip_result result = expect_round_trip(bytes, path);
            EXPECT_EQ(result.error, "");
            expect_lines_within_limit(result.text, path);
            ++checked;
        }
    }
    std::printf("[ checked  ] %d real LMP recordings\n", checked);
    // At least one recording must have been found, so a folder with no matching files does not
    // pass silently.
    EXPECT_GT(checked, 0);
}

namespace {

// What the text tells of a demo's layout.
struct demo_layout {
    // Sizes in bytes; footer is taken from the footer comment in the text and stays 0 when the
    // text has none.
    std::size_t header_size = 0, tic_size = 0;
    std::size_t footer = 0;  // bytes after the end marker
    int players = 0;
    std::string game, version;
};

// Returns what follows the first occurrence of key, with leading spaces skipped, up to the next
// CRLF, or to the end when no CRLF follows. An absent key gives an empty string. Reading text[at]
// at the very end yields the terminating NUL, which stops the loop.
std::string value_after(const std::string& text, const std::string& key) {
    std::size_t at = text.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    while (text[at] == ' ') ++at;
    return text.substr(at, text.find("\r\n", at) - at);
}

demo_layout layout_of(const std::string& text) {
    demo_layout layout;
    layout.game = value_after(text, "\r\n Game:");
    layout.version = value_after(text, "\r\n Version:");
    // std::stoi throws on an empty string, so a text without the players comment ends the test
    // with an exception.
    layout.players = std::stoi(value_after(text, "# Number of players:"));
    std::string footer = value_after(text, "# Footer:");
    if (!footer.empty()) layout.footer = std::stoul(footer);
    auto set = [&layout](std::size_t header_size, std::size_t tic_size) {
        layout.header_size = header_size;
        layout.tic_size = tic_size;
    };
    // An extended header is given whole in hexadecimal.
    std::size_t hex = 0;
    // Sums the hexadecimal characters of every HeaderBytes line; two characters make one byte, so
    // 218 characters give a 109-byte header.
    for (std::size_t at = text.find(" HeaderBytes:"); at != std::string::npos; at = text.find(" HeaderBytes:", at + 1))
        hex += value_after(text.substr(at), " HeaderBytes:").size();
    // An extended header takes priority over the game. The remaining cases are chosen by game,
    // then by a version beginning with "1.1 or", and otherwise fall to the 13-byte header with
    // 4-byte tics.
    if (hex > 0)
        set(hex / 2, 4);
    else if (layout.game == "HERETIC")
        set(7, 6);
    else if (layout.game == "HEXEN")
        set(layout.version == "1.0" ? 11 : 19, 6);
    else if (layout.game == "STRIFE")
        set(16, 6);
    else if (layout.version.rfind("1.1 or", 0) == 0)
        set(7, 4);
    else
        set(13, 4);
    return layout;
}

// The edits worked out on the bytes, independently of the program.
std::string expected_wait(const std::string& demo, const demo_layout& layout, int seconds) {
    // Drops the end marker, appends players * 35 * seconds * tic_size zero bytes, and puts 0x80
    // back; 2 players with 4-byte tics for one second add 280 bytes.
    std::string bytes = demo.substr(0, demo.size() - 1);
    bytes.append(static_cast<std::size_t>(layout.players) * 35 * static_cast<std::size_t>(seconds) * layout.tic_size,
                 '\0');
    return bytes + '\x80';
}

std::string expected_filtered(const std::string& demo, const demo_layout& layout, bool pause, bool save) {
    // Records counts whole tic records between the header and the end marker: a 13-byte header and
    // 6 four-byte records make 38 bytes, and (38 - 13 - 1) / 4 = 6.
    std::string bytes = demo.substr(0, layout.header_size);
    std::size_t records = (demo.size() - layout.header_size - 1) / layout.tic_size;
    // A game tic is played when the pause is off after its records; every
    // pause byte is cleared.
    bool paused = false;
    std::string group;
    for (std::size_t k = 0; k < records; ++k) {
        std::string tic = demo.substr(layout.header_size + k * layout.tic_size, layout.tic_size);
        // The buttons are read before either edit clears them, so both tests below see the
        // recorded value.
        unsigned char buttons = static_cast<unsigned char>(tic[3]);
        // A save needs both 0x80 and 0x02 set and clears the whole buttons byte, so 0x86 becomes
        // 0. A pause byte of 129 (0x81) lacks 0x02 and is never treated as a save.
        if (save && (buttons & 0x82) == 0x82) tic[3] = 0;
        if (pause && buttons == 129) {
            tic[3] = 0;
            paused = !paused;
        }
        group += tic;
        // One record per player makes up a game tic, and a trailing incomplete group is flushed at
        // the last record. A group is kept only if the pause is off once its records have been
        // read, so the record that ends a pause is kept.
        if ((k + 1) % static_cast<std::size_t>(layout.players) == 0 || k + 1 == records) {
            if (!paused) bytes += group;
            group.clear();
        }
    }
    return bytes + '\x80';
}

// One edit to try on a real recording, with the bytes of the whole demo it must produce before the
// footer.
struct real_edit {
    std::vector<std::string> options;
    std::string expected;  // empty: the edit is refused
};

std::vector<real_edit> edits_of(const std::string& demo, const demo_layout& layout) {
    // These four edits are tried on every layout; the branches below add version and view-player
    // edits only where the header's layout allows them.
    std::vector<real_edit> edits = {
        {{"-w", "1"}, expected_wait(demo, layout, 1)},
        {{"-c"}, expected_filtered(demo, layout, false, true)},
        {{"-r"}, expected_filtered(demo, layout, true, false)},
        {{"-r", "-c"}, expected_filtered(demo, layout, true, true)},
    };
    if (layout.header_size == 13) {
        std::string version = demo;
        bool is_108 = static_cast<unsigned char>(demo[0]) == 108;
        // Swaps between 108 and 109: a demo of 108 becomes 109 with "-v 1.9", and any other
        // version becomes 108 with "-v 1.8".
        version[0] = static_cast<char>(is_108 ? 109 : 108);
        edits.push_back({{"-v", is_108 ? "1.9" : "1.8"}, version});
        // The view of another player, refused when that player did not play.
        int other = demo[8] == 0 ? 1 : 0;
        std::string player = demo;
        player[8] = static_cast<char>(other);
        edits.push_back({{"-p", other == 1 ? "1" : "0"}, demo[9 + other] ? player : ""});
    } else if (layout.game == "HEXEN" && layout.header_size == 19) {
        // To 1.0: the pairs of players 0 to 3, absent ones cleared.
        std::string bytes = demo.substr(0, 3);
        for (int i = 0; i < 4; ++i) {
            char present = demo[3 + 2 * i];
            bytes += present;
            bytes += present ? demo[4 + 2 * i] : '\0';
        }
        edits.push_back({{"-v", "1.0"}, bytes + demo.substr(19)});
        edits.push_back({{"-p", "1"}, ""});
    } else if (layout.game == "HERETIC") {
        edits.push_back({{"-v", "1.9"}, ""});
        edits.push_back({{"-p", "1"}, ""});
    }
    return edits;
}

}  // namespace

TEST(LmpRoundTrip, EditsEveryRealRecordingAsExpected) {
    std::string shared = shared_demos_dir();
    if (shared.empty()) GTEST_SKIP() << "the folder of real recordings is absent";
    int checked = 0;
    for (const auto& folder : std::filesystem::directory_iterator(shared)) {
        if (folder.path().filename().string().rfind("lmp-", 0) != 0) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            std::string path = entry.path().string();
            temp_dir dir;
            // Recordings that cannot be converted to text are skipped, since their layout cannot
            // be read.
            if (run_zorv({"-s", path, dir.file("demo.txt")}).status != 0) continue;
            demo_layout layout = layout_of(read_file(dir.file("demo.txt")));
            std::string original = read_file(path);
            // The edits work on the demo; its footer follows unchanged.
            std::string demo = original.substr(0, original.size() - layout.footer);
            std::string footer = original.substr(demo.size());
            for (const real_edit& edit : edits_of(demo, layout)) {
                std::vector<std::string> args = edit.options;
                // Output goes to out.lmp, so the recording itself must stay unchanged, which is
                // checked after the loop.
                args.insert(args.end(), {path, dir.file("out.lmp")});
                process_result result = run_zorv(args);
                std::string what = path + " " + args[0];
                if (edit.expected.empty()) {
                    // A refused edit must exit with the low byte of 20009, which is 41.
                    EXPECT_EQ(result.status, 20009 & 0xFF) << what;
                    continue;
                }
                EXPECT_EQ(result.status, 0) << what << ": " << result.err;
                EXPECT_TRUE(read_file(dir.file("out.lmp")) == edit.expected + footer) << what;
            }
            EXPECT_TRUE(read_file(path) == original) << path;
            ++checked;
        }
    }
    std::printf("[ checked  ] %d real LMP recordings edited\n", checked);
    EXPECT_GT(checked, 0);
}

// The headers of later engines: each layout is summarised with its engine
// name, and comes back byte for byte through its text.
TEST(LmpExtended, SummaryAndTextOfEveryLayout) {
    // Header sizes are those returned by extended_header; for version 200 it is 301 bytes, and for
    // the lxdoom form of 203 one byte shorter than the other.
    struct layout_case {
        int version;
        bool lxdoom;
        std::size_t header_size;
        const char* name;
    } cases[] = {
        {200, false, 301, "boom v2.01"}, {201, false, 109, "boom v2.01"},        {202, false, 109, "boom v2.02"},
        {203, false, 109, "MBF"},        {203, true, 108, "lxdoom v1.3.2+"},     {210, false, 109, "PrBoom v2.1.0-2.1.1"},
        {213, false, 109, "PrBoom 2.4.0"},
    };
    const std::vector<byte_list> tics = {{25, 0, 0, 1}, {0, 0, 0, 0}, {0, 5, 255, 0}, {231, 0, 0, 0x81}, {1, 2, 3, 4},
                                         {0, 0, 0, 0x81}};
    for (const layout_case& c : cases) {
        byte_list header = extended_header(c.version, 2, 1, c.lxdoom);
        ASSERT_EQ(header.size(), c.header_size) << c.name;
        // The respawn byte sits one byte earlier in the lxdoom form: offset 18 rather than 19.
        header[c.lxdoom ? 7 + 5 + 6 : 8 + 5 + 6] = 1;  // respawn
        std::string demo = lmp_bytes(header, tics);
        temp_dir dir;
        write_file(dir.file("demo.lmp"), demo);
        process_result info = run_zorv({"-i", "demo.lmp"}, dir.path);
        // Six records for two players are 3 game tics, and 3 / 35 = 0.0857 is shown as 0.08, so
        // the seconds are truncated, not rounded.
        EXPECT_EQ(info.err, "demo.lmp: DOOM " + std::string(c.name) +
                                " E2M3 skill 3, 2 cooperative players, respawn \nrec. by player 1, 3 game tics, 0.08s.\n")
            << c.version;
        trip_result result = expect_round_trip(demo, c.name);
        EXPECT_EQ(result.error, "");
        EXPECT_NE(result.text.find(" Version:      " + std::to_string(c.version) + " "), std::string::npos);
    }
}

// A text written by hand with an extended version and no header bytes gets
// the signature of its family.
TEST(LmpExtended, CompletesAHeaderGivenWithoutItsBytes) {
    temp_dir dir;
    write_file(dir.file("demo.txt"), crlf({"HeaderStart", " Game: DOOM", " Version: 202", " Skill: 3", " Episode: 2",
                                           " Map: 3", "HeaderEnd", "DataStart", "GF25 FW", "GB25", "DataEnd"}));
    process_result result = run_zorv({"-l", "demo.txt", "demo.lmp"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    // GB25 is a backward move of 25, stored as 231 (256 - 25), so the records are {25, 0, 0, 1}
    // and {231, 0, 0, 0}.
    byte_list header = extended_header(202);
    // The hand-written text gives no option bits, so byte 13 of the expected header is 0.
    header[8 + 5] = 0;  // no option bits given
    EXPECT_EQ(hex_of(read_file(dir.file("demo.lmp"))), hex_of(lmp_bytes(header, {{25, 0, 0, 1}, {231, 0, 0, 0}})));
}

TEST(LmpExtended, Edits) {
    const byte_list header = extended_header(202, 2, 1);
    // Ten records for two players, five game tics. The pause byte 129 comes at records 2 and 8,
    // and a save (0x82 | 4 = 0x86) at record 7.
    const std::vector<byte_list> tics = {{25, 0, 0, 1},    {0, 0, 0, 0},  {0, 0, 0, 129}, {231, 0, 0, 0},
                                         {0, 0, 0, 0},     {0, 0, 0, 0},  {9, 0, 0, 0},   {0, 0, 0, 0x82 | 4},
                                         {0, 0, 0, 129}, {7, 0, 0, 0}};
    const std::string demo = lmp_bytes(header, tics);
    auto with = [&](int at, int value) {
        byte_list changed = header;
        changed[at] = value;
        return changed;
    };
    struct edit_case {
        std::vector<std::string> options;
        std::string expected;  // empty: refused with the line below
        std::string refusal;
    } cases[] = {
        {{"-p", "0"}, lmp_bytes(with(8 + 4, 0), tics), ""},
        {{"-w", "1"}, lmp_bytes(header, [&] {
             std::vector<byte_list> more = tics;
             // One second for two players is 2 * 35 = 70 zero records.
             more.resize(more.size() + 70, byte_list(4, 0));
             return more;
         }()), ""},
        {{"-r", "-c"}, lmp_bytes(header, {{25, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {7, 0, 0, 0}}), ""},
        {{"-v", "1.9"}, "", "demo.lmp: versions 202 and 109 are demo formats of other layouts: impossible version change"},
        // Another version of the family is another compatibility level,
        // even where the header keeps its size.
        {{"-v", "201"}, "",
         "demo.lmp: versions 202 and 201 are played with other options and compatibility rules: impossible version "
         "change"},
        {{"-v", "214"}, "",
         "demo.lmp: versions 202 and 214 are played with other options and compatibility rules: impossible version "
         "change"},
        {{"-p", "2"}, "", "demo.lmp: -p 2: player 2 did not play in this demo"},
    };
    for (const edit_case& c : cases) {
        temp_dir dir;
        write_file(dir.file("demo.lmp"), demo);
        std::vector<std::string> args = c.options;
        args.push_back("demo.lmp");
        process_result result = run_zorv(args, dir.path);
        if (c.expected.empty()) {
            EXPECT_EQ(result.status, 20009 & 0xFF) << c.options[0];
            EXPECT_NE(result.err.find(c.refusal + "\n"), std::string::npos) << result.err;
            // A refused edit must leave the file byte for byte as it was.
            EXPECT_EQ(read_file(dir.file("demo.lmp")), demo);
            continue;
        }
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(hex_of(read_file(dir.file("demo.lmp"))), hex_of(c.expected)) << c.options[0];
    }
    // A vanilla demo does not become one of a later engine.
    temp_dir dir;
    // A vanilla DOOM header asked to become version 202 must be refused.
    write_file(dir.file("demo.lmp"), lmp_bytes(doom_header(), {{25, 0, 0, 1}, {231, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}}));
    process_result result = run_zorv({"-v", "202", "demo.lmp"}, dir.path);
    EXPECT_EQ(result.status, 20009 & 0xFF);
    EXPECT_NE(result.err.find("demo.lmp: versions 109 and 202 are demo formats of other layouts"), std::string::npos)
        << result.err;
}

// Two-byte turns: version 111, the extended 214 and 221, and Heretic and
// Hexen with the flag in player 0's present byte. Each is summarised,
// comes back byte for byte through its text, and loses its pause the way
// the engine plays it (the buttons byte follows the two turn bytes).
TEST(LmpLongTics, SummaryTextAndPauseRemoval) {
    byte_list hexen = hexen11_header({{0, 2}});
    // Byte 3 is set to 0x11, the same value the Heretic case below has at its byte 3.
    hexen[3] = 0x11;
    struct long_case {
        const char* name;
        byte_list header;
        std::size_t tic_size;
        std::string summary;  // the first line after the file name
        std::vector<std::string> game;
    } cases[] = {
        {"111", {111, 2, 2, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 5, "DOOM 1.91 longtics E2M3 skill 3, single\n", {}},
        {"214", extended_header(214), 5, "DOOM Current PrBoom E2M3 skill 3, single\n", {}},
        {"221", extended_header(221), 5, "DOOM MBF21 E2M3 skill 3, single\n", {}},
        {"heretic", {2, 2, 4, 0x11, 0, 0, 0}, 7, "HERETIC 1.0 E2M4 skill 3, single\n", {"-g", "heretic"}},
        {"hexen", hexen, 7, "HEXEN 1.1 Map12 skill 3, single (mage)\n", {}},
    };
    for (const long_case& c : cases) {
        // Turns 0xff10 (right 240), -32768, 0x1234 (left 4660) and 1; a pause
        // from game tic 3 to game tic 4, whose end tic goes forward.
        std::vector<byte_list> tics = {{25, 0, 0x10, 0xff, 1}, {0, 0, 0x00, 0x80, 0}, {0, 5, 0x34, 0x12, 0x81},
                                       {231, 0, 1, 0, 0x81},   {1, 0, 0, 0, 1},          {2, 0, 0, 0, 0}};
        // Record 2 turns the pause on and is dropped; record 3 ends it and is kept with its
        // buttons cleared, leaving five records.
        std::vector<byte_list> expected = {tics[0], tics[1], {231, 0, 1, 0, 0}, tics[4], tics[5]};
        // Both lists are padded with zeros to the tic size of the case, 5 or 7 bytes.
        for (auto* list : {&tics, &expected})
            for (byte_list& tic : *list) tic.resize(c.tic_size, 0);
        // Seven-byte records get bytes 5 and 6 filled in the first record, and the expected list
        // takes the same record.
        if (c.tic_size == 7) tics[0][5] = 0x11, tics[0][6] = 3, expected[0] = tics[0];
        std::string demo = lmp_bytes(c.header, tics);
        temp_dir dir;
        write_file(dir.file("demo.lmp"), demo);
        std::vector<std::string> args = c.game;
        args.insert(args.end(), {"-i", "demo.lmp"});
        process_result info = run_zorv(args, dir.path);
        // Six single-player records give 6 game tics and 6 / 35 = 0.17 seconds.
        EXPECT_EQ(info.err, "demo.lmp: " + c.summary + "6 game tics, 0.17s.\n") << c.name;
        trip_result result = expect_round_trip(demo, c.name, c.game);
        EXPECT_EQ(result.error, "");
        EXPECT_NE(result.text.find("\r\nGF25 TR240 FW"), std::string::npos) << c.name << result.text;
        // Record 2 must read as side 5, a left turn of 4660 (0x1234), and a pause.
        EXPECT_NE(result.text.find("\r\nSR5 TL4660 PS "), std::string::npos) << c.name;

        args = c.game;
        args.insert(args.end(), {"-r", "demo.lmp"});
        process_result edit = run_zorv(args, dir.path);
        EXPECT_EQ(edit.status, 0) << edit.err;
        EXPECT_EQ(hex_of(read_file(dir.file("demo.lmp"))), hex_of(lmp_bytes(c.header, expected))) << c.name;
    }
}

// The reader's ranges for two-byte turns.
TEST(LmpLongTics, ReadsTheWideTurnTokens) {
    struct token_case {
        const char* line;
        std::string expected;  // record bytes, or the syntax error
    } cases[] = {
        {"TL32767", std::string("\0\0\xff\x7f\0", 5)},
        {"TR32767", std::string("\0\0\x01\x80\0", 5)},
        {"T65535", std::string("\0\0\xff\xff\0", 5)},
        {"TL32768", "TLnumber out of range"},
        {"T65536", "Tnumber out of range"},
        {"TL5 T7", "Tnumber overwrites turn-byte"},
    };
    for (const token_case& c : cases) {
        temp_dir dir;
        // The token line is the 7th line of the text, which is the line the expected syntax errors
        // name.
        write_file(dir.file("demo.txt"), crlf({"HeaderStart", "Game: DOOM", "Version: 111", "Episode: 2", "HeaderEnd",
                                               "DataStart", c.line, "GF1 FW", "GF2 FW", "DataEnd"}));
        process_result result = run_zorv({"-l", "demo.txt", "demo.lmp"}, dir.path);
        // Error messages are longer than five characters, so the length tells an expected error
        // from expected record bytes.
        if (c.expected.size() != 5) {
            EXPECT_NE(result.err.find("line 7. " + c.expected + "."), std::string::npos) << c.line << result.err;
            continue;
        }
        std::string bytes = read_file(dir.file("demo.lmp"));
        // A 13-byte header, three 5-byte records and the end marker make 29 bytes; the token's
        // record is read from offset 13.
        ASSERT_EQ(bytes.size(), 13u + 15u + 1u) << c.line << result.err;
        EXPECT_EQ(hex_of(bytes.substr(13, 5)), hex_of(c.expected)) << c.line;
    }
}
