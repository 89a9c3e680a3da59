// The MVD container on small recordings: the pieces of real recordings in
// tests/data/mvd, and blocks made here for what no real file shows (a
// payload sent to no player that does not frame as hidden messages, type 0
// blocks, headers that do not fit their type).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

std::string le32(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
            static_cast<char>(v >> 24)};
}

// A block: time, command byte, the mask of a multiple block, the length and the payload.
std::string block(int time, int command, const std::string& payload, std::uint32_t mask = 0) {
    std::string b{static_cast<char>(time), static_cast<char>(command)};
    if ((command & 7) == 3) b += le32(mask);
    return b + le32(static_cast<std::uint32_t>(payload.size())) + payload;
}

// A serverdata of protocol 28 with the hidden messages of MVD1 announced or not.
std::string serverdata(bool hidden) {
    std::string m = "\x0b";
    if (hidden) m += le32(0x3144564D) + le32(0x20);
    m += le32(28) + le32(7) + std::string("qw\0", 3) + le32(0x40a00000) + std::string("Test Map\0", 9);
    for (int i = 0; i < 10; ++i) m += le32(0x3f800000);
    return m;
}

// The four conversions give the file's bytes back; the text is returned.
std::string round_trips(const std::string& bytes, const std::string& name = "demo.mvd") {
    temp_dir dir;
    write_file(dir.file(name), bytes);
    const process_result to_text = run_zorv({"-s", name, "demo.txt"}, dir.path);
    EXPECT_EQ(to_text.status, 0) << to_text.err;
    EXPECT_NE(to_text.err.find("(MVD bin) -> demo.txt (MVD txt)"), std::string::npos) << to_text.err;
    EXPECT_EQ(run_zorv({"-l", name, "copy.mvd"}, dir.path).status, 0);
    EXPECT_EQ(run_zorv({"-l", "demo.txt", "back.mvd"}, dir.path).status, 0);
    EXPECT_EQ(run_zorv({"-s", "demo.txt", "clean.txt"}, dir.path).status, 0);
    EXPECT_EQ(run_zorv({"-l", "clean.txt", "again.mvd"}, dir.path).status, 0);
    EXPECT_TRUE(read_file(dir.file("copy.mvd")) == bytes) << "binary to binary";
    EXPECT_TRUE(read_file(dir.file("back.mvd")) == bytes) << "binary to text to binary";
    EXPECT_TRUE(read_file(dir.file("again.mvd")) == bytes) << "text to text to binary";
    // The text's lines end in CR LF; compared here with LF alone.
    std::string text = read_file(dir.file("demo.txt"));
    std::erase(text, '\r');
    return text;
}

}  // namespace

TEST(MvdContainer, PiecesOfRealRecordingsComeBackByteForByte) {
    const std::string hidden = round_trips(read_file(test_data("mvd/hidden.mvd")));
    EXPECT_NE(hidden.find("extensions \"MVD1\" 32; // MVD1 HIDDEN_MESSAGES\n"), std::string::npos) << "the MVD1 tag and word";
    EXPECT_NE(hidden.find(" type 3; // multiple\n mask 0;\n hidden { // dmgdone\n  type 7;\n"), std::string::npos)
        << hidden;
    EXPECT_NE(hidden.find("disconnect \"EndOfDemo\";"), std::string::npos);
    const std::string set = round_trips(read_file(test_data("mvd/start_and_set.mvd")));
    EXPECT_NE(set.find(" type 1; // read\n"), std::string::npos) << "the old server's start is read blocks";
    EXPECT_NE(set.find(" type 2; // set\n seq1 0;\n seq2 0;\n}"), std::string::npos) << set;
}

// A payload sent to no player is hidden messages only where the serverdata
// announced them and they frame the payload; else its bytes are kept as
// they are. The target of a read block is that of the block before.
TEST(MvdContainer, BlocksToNoPlayerKeepWhatDoesNotFrame) {
    const std::string framed = le32(2) + std::string("\x07\x00\xAA\xBB", 4);
    const std::string unframed = le32(9) + std::string("\x07\x00\xAA\xBB", 4);
    struct {
        bool announced;
        std::string payload;
        const char* expected;
    } cases[] = {
        {true, framed, "hidden { // dmgdone\n  type 7;\n  data 0xAA 0xBB;\n }"},
        {true, unframed, " data 0x09 0x00 0x00 0x00 0x07 0x00 0xAA 0xBB;"},
        {false, framed, " data 0x02 0x00 0x00 0x00 0x07 0x00 0xAA 0xBB;"},
        {true, le32(0) + std::string("\xff\xff", 2), "hidden { // extended\n  type 65535;\n }"},
    };
    for (const auto& c : cases) {
        const std::string file = block(0, 6, serverdata(c.announced)) + block(5, 3, c.payload, 0) +
                                 block(0, 1, c.payload) + block(0, 6, std::string("\x02" "EndOfDemo\0", 11));
        const std::string text = round_trips(file);
        const std::size_t first = text.find(c.expected);
        EXPECT_NE(first, std::string::npos) << c.expected << "\n" << text;
        EXPECT_NE(text.find(c.expected, first + 1), std::string::npos) << "the read block after it too\n" << text;
    }
}

// The whole command byte comes back: the player of a single or stats
// block, and high bits where a writer put them on another type; and the
// projectiles of nails2 with their ids.
TEST(MvdContainer, TheCommandByteAndMaskComeBackWhole) {
    const std::string stat = std::string("\x03\x05\x64", 3);
    const std::string file = block(0, 6, serverdata(false)) + block(13, (7 << 3) | 5, stat) +
                             block(0, (31 << 3) | 4, stat) + block(2, (3 << 3) | 6, stat) +
                             block(0, 3, std::string("\x08\x02hi\0", 5), 0x80000001u) +
                             block(0, 6, std::string("\x36\x02\x05\x10\x32\x54\x76\x98\xBA\xFF\x00\x00\x08\x00\xF0\x80", 16));
    const std::string text = round_trips(file);
    EXPECT_NE(text.find(" time 13;\n type 5; // stats\n player 7;\n updatestat {"), std::string::npos) << text;
    EXPECT_NE(text.find(" type 4; // single\n player 31;\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" type 6; // all\n player 3;\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" mask -2147483647;\n print {"), std::string::npos) << text;
    EXPECT_NE(text.find(" nails2 {\n  nail {\n   origin "), std::string::npos) << text;
    EXPECT_NE(text.find("   id 5;\n  }\n  nail {"), std::string::npos) << text;
    EXPECT_NE(text.find("   id 255;\n  }\n }"), std::string::npos) << text;
}

// A serverdata of protocol 28 with the given tag pairs before the number.
std::string serverdata_with(const std::string& tag_pairs) {
    std::string m = "\x0b" + tag_pairs + le32(28) + le32(7) + std::string("qw\0", 3) + le32(0x40a00000) +
                    std::string("Test Map\0", 9);
    for (int i = 0; i < 10; ++i) m += le32(0x3f800000);
    return m;
}

// The words of the serverdata's tag pairs set the layouts of the messages
// after it, MVD's own and the shared ones, in both directions: float
// coords (4-byte origins, 16-bit angles) with the 'FTEX' word, float
// origins alone with the 'MVD1' word; a word bit of unknown layouts keeps
// every message after serverdata's game as bytes.
TEST(MvdContainer, ExtensionWordsSetTheLayoutsBothWays) {
    const std::string ftex = le32(0x58455446);
    const std::string mvd1 = le32(0x3144564D);
    // playerinfo: player 2, flags origin x and angle 1, frame 5, origin x, angle 1.
    const std::string float_player =
        std::string("\x2a\x02\x09\x00\x05", 5) + le32(0x449A5000) + std::string("\x00\x40", 2);
    const std::string coord_player = std::string("\x2a\x02\x09\x00\x05\x94\x26\x00\x40", 9);
    // setangle to player 3: three angles of 16 bits with float coords, of 8 without.
    const std::string short_setangle = std::string("\x0a\x03\x00\x40\x00\x00\x00\x80", 8);
    const std::string byte_setangle = std::string("\x0a\x03\x40\x00\x80", 5);
    // QWD's messages: a spike with its origin, an entity update of entity 1 with origin x.
    const std::string float_spike =
        std::string("\x17\x00", 2) + le32(0x449A5000) + le32(0x449A5000) + le32(0x449A5000);
    const std::string float_entity = std::string("\x2f\x01\x02", 3) + le32(0x449A5000) + std::string("\x00\x00", 2);
    struct {
        std::string tags;
        std::string messages;
        std::vector<const char*> expected;
    } cases[] = {
        {ftex + le32(0x8000), float_player + short_setangle + float_spike,
         {"extensions \"FTEX\" 32768; // FTEX FLOATCOORDS\n", "  origin_x 1234.50000;\n", "  angles_1 90.0000000;\n",
          " setangle {\n  player 3;\n  angles 90.0000000 0.00000000 -180.000000;\n }",
          " temp_entity {\n  entitytype 0;\n  origin 1234.50000 1234.50000 1234.50000;\n }"}},
        {mvd1 + le32(0x21), float_player + byte_setangle + float_entity,
         {"extensions \"MVD1\" 33; // MVD1 FLOATCOORDS HIDDEN_MESSAGES\n", "  origin_x 1234.50000;\n",
          " setangle {\n  player 3;\n  angles 90.0000000 0.00000000 -180.000000;\n }",
          "   entity 1;\n   origin_x 1234.50000;\n"}},
        {"", coord_player + byte_setangle, {"  origin_x 1234.50000;\n", "  angles_1 90.0000000;\n"}},
        {ftex + le32(0x20), coord_player,
         {"  game \"qw\";\n  data 0x00 0x00 0xA0 0x40",
          " unknown { // something is wrong\n  id 0x2A;\n  data 0x02 0x09 0x00 0x05"}},
    };
    for (const auto& c : cases) {
        const std::string file = block(0, 6, serverdata_with(c.tags)) + block(0, 6, c.messages);
        const std::string text = round_trips(file);
        for (const char* expected : c.expected)
            EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
}

// Content decides where only the MVD layout reads the file, whatever its
// name; a block type the readers refuse makes a file no MVD.
TEST(MvdContainer, RecognitionByContent) {
    const std::string good = block(0, 6, serverdata(false)) + block(0, 6, std::string("\x20\x00", 2));
    temp_dir dir;
    write_file(dir.file("match.qwd"), good);
    const process_result named_qwd = run_zorv({"-i", "match.qwd"}, dir.path);
    EXPECT_EQ(named_qwd.status, 0) << named_qwd.err;
    EXPECT_NE(named_qwd.err.find("match.qwd: QuakeWorld (MVD bin), 2 frames, ? \"Test Map\""), std::string::npos)
        << named_qwd.err;
    for (const std::string& bad : {block(0, 0, "x") + good, good + block(0, 7, "x")}) {
        write_file(dir.file("bad.mvd"), bad);
        const process_result info = run_zorv({"-i", "bad.mvd"}, dir.path);
        EXPECT_EQ(info.err.find("MVD bin"), std::string::npos) << info.err;
        const process_result forced = run_zorv({"-g", "MVD", "-s", "bad.mvd", "out.txt"}, dir.path);
        EXPECT_NE(forced.status, 0) << forced.err;
    }
}

// A text the binary cannot carry, or that would read back as something
// else, is refused with its line.
TEST(MvdContainer, TextsTheBinaryCannotCarryAreRefused) {
    struct {
        const char* body;
        const char* expected;
    } cases[] = {
        {" time 0;\n type 6;\n mask 0;\n", "mask"},
        {" time 0;\n type 0;\n", "refused by the reader"},
        {" time 0;\n type 2;\n", "seq1 and seq2"},
        {" time 256;\n type 6;\n", "time"},
        {" time 0;\n type 6;\n playerinfo {\n  player 1;\n  flag 3;\n  frame 0;\n }\n", "flag 3"},
        {" time 0;\n type 6;\n unknown {\n  id 54;\n  data 0;\n }\n", "unknown message id 54"},
        {" time 0;\n type 6;\n data 1 2;\n", "data belongs to a block to no player"},
        {" time 0;\n type 3;\n mask 0;\n cdtrack 2;\n", "hidden messages or data alone"},
        {" time 0;\n type 3;\n mask 0;\n hidden {\n  type 7;\n }\n", "need the MVD1 word"},
        {" time 0;\n type 6;\n serverdata {\n  serverversion 28;\n  extensions \"FTEX\" 32;\n  age 7;\n  game \"qw\";\n"
         " }\n playerinfo {\n  player 1;\n  frame 0;\n }\n",
         "playerinfo is kept as unknown bytes"},
        {" time 0;\n type 6;\n serverdata {\n  serverversion 28;\n  extensions \"FTEX\" 32;\n  age 7;\n  game \"qw\";\n"
         "  time 1.5;\n  mapname \"x\";\n }\n",
         "keeps its fields after game as data"},
        {" time 0;\n type 6;\n serverdata {\n  serverversion 28;\n  age 7;\n  game \"qw\";\n  data 0x01;\n }\n",
         "takes time, not data"},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        write_file(dir.file("bad.txt"), std::string("mblock {\n") + c.body + "}\n");
        const process_result r = run_zorv({"-l", "bad.txt", "out.mvd"}, dir.path);
        EXPECT_NE(r.status, 0) << c.body;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.body << ": " << r.err;
    }
}

// A recording that just stops inside a block is named as cut short by the
// summary (with the complete blocks) and refused by the conversions.
TEST(MvdContainer, ARecordingCutShortIsNamedAsSuch) {
    const std::string whole = read_file(test_data("mvd/start_and_set.mvd"));
    temp_dir dir;
    write_file(dir.file("cut.mvd"), whole.substr(0, whole.size() - 5));
    const process_result info = run_zorv({"-i", "cut.mvd"}, dir.path);
    EXPECT_EQ(info.status, 20042 & 0xFF) << info.err;
    EXPECT_NE(info.err.find("cut.mvd: QuakeWorld (MVD bin), 3 complete frames, last block at offset 1839 cut short "
                            "(5 of 10 bytes)"),
              std::string::npos)
        << info.err;
    const process_result convert = run_zorv({"-s", "cut.mvd", "out.txt"}, dir.path);
    EXPECT_NE(convert.err.find("cut.mvd: last block at offset 1839 cut short (5 of 10 bytes): damaged MVD file"),
              std::string::npos)
        << convert.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
}
