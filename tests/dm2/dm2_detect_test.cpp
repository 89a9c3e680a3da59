// Recognition of binary and text DM2 files, the summary line, the names of
// the configstring indexes, and where the dispatcher asks for DM2.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dm2/dm2_test_support.h"
#include "support/process.h"

namespace {

// One block: its length and `length` message bytes of 6 (nop), of which
// only `present` are there.
std::string block_bytes(std::int32_t length, std::size_t present = SIZE_MAX) {
    // A negative length gets no body, and a `present` below the length cuts the block short, as a
    // truncated file would.
    std::string bytes = le32(length);
    const std::size_t body = length < 0 ? 0 : static_cast<std::size_t>(length);
    bytes.append(std::min(body, present), '\6');
    return bytes;
}
// Length -1 ends the chain and counts as one frame.
const std::string end_marker = le32(-1);

}  // namespace

// The count is blocks plus the end marker. Anything after the marker, a block running past the
// end, a partial length field or a negative length other than -1 gives 0. Large lengths pass as
// long as the bytes are there.
TEST(Dm2DetectBinary, CountsBlocksWithTheEndMarker) {
    temp_dir dir;
    struct {
        const char* what;
        std::string bytes;
        long frames;
    } cases[] = {
        {"empty file", "", 0},
        {"end marker only", end_marker, 1},
        {"two blocks and the end marker", block_bytes(3) + block_bytes(7) + end_marker, 3},
        {"two blocks without the end marker", block_bytes(3) + block_bytes(7), 2},
        {"an empty block counts", block_bytes(0) + end_marker, 2},
        {"one byte after the end marker", block_bytes(3) + end_marker + "x", 0},
        {"last block runs past the end", block_bytes(3) + block_bytes(20, 19), 0},
        {"length field cut short", block_bytes(3) + "\1\0", 0},
        {"length -2", block_bytes(3) + block_bytes(-2), 0},
        {"length 70000 passes", block_bytes(70000), 1},
    };
    for (auto& c : cases) {
        // The same path is rewritten for every case.
        const std::string path = dir.file("a.dm2");
        write_file(path, c.bytes);
        EXPECT_EQ(dm2_detect_binary(path.c_str()), c.frames) << c.what;
    }
    // A missing file and a directory also give 0.
    EXPECT_EQ(dm2_detect_binary(dir.file("missing.dm2").c_str()), 0);
    EXPECT_EQ(dm2_detect_binary(dir.path.c_str()), 0) << "a directory";
}

// Only block or endblock as the first statement, after comments and whitespace, marks a DM2 text.
// A file under 20 bytes is refused even when it starts correctly.
TEST(Dm2DetectText, FirstStatementIsBlockOrEndblock) {
    temp_dir dir;
    struct {
        const char* what;
        std::string text;
        bool is_text;
    } cases[] = {
        {"block after comments", "// source: DM2 binary file a.dm2\r\n\r\nblock {\r\n nop;\r\n}\r\n", true},
        {"endblock", "\t\f endblock;                \n", true},
        {"betweenblock first", "betweenblock;\nblock {\n nop;\n}\n", false},
        {"a DEM text", "track \"2\\n\";\nblock {\n camera 0.0 0.0 0.0;\n}\n", false},
        {"endblock under 20 bytes", "endblock;\n", false},
        {"binary bytes", std::string("\x10\0\0\0", 4) + std::string(30, '\6'), false},
    };
    for (auto& c : cases) {
        const std::string path = dir.file("a.txt");
        write_file(path, c.text);
        EXPECT_EQ(dm2_detect_text(path.c_str()), c.is_text) << c.what;
    }
    EXPECT_FALSE(dm2_detect_text(dir.file("missing.txt").c_str()));
}

TEST(Dm2ConfigstringNames, RangesGiveIndexedNames) {
    struct {
        int index;
        const char* name;
    } cases[] = {
        {0, "map name"},     {1, "CD track"},         {4, "sky rotate"},     {5, "statusbar[0]"},
        {29, "statusbar[24]"}, {30, "max clients"},   {31, "map checksum"},  {32, "model[0]"},
        {35, "model[3]"},    {288, "sound[0]"},       {799, "image[255]"},   {800, "lightstyle[0]"},
        {1056, "item[0]"},   {1400, "playerskin[88]"}, {1567, "playerskin[255]"},
    };
    for (auto& c : cases) {
        // ASSERT stops before EXPECT_STREQ would compare against a null name.
        ASSERT_NE(dm2_configstring_name(c.index), nullptr) << c.index;
        EXPECT_STREQ(dm2_configstring_name(c.index), c.name) << c.index;
    }
    // Indexes below 0 or from 1568 on have no name.
    EXPECT_EQ(dm2_configstring_name(-1), nullptr);
    EXPECT_EQ(dm2_configstring_name(1568), nullptr);
}

TEST(Dm2InfoCommand, SummarisesTextFirstAndReportsOtherFiles) {
    temp_dir dir;
    write_file(dir.file("demo.dm2"), block_bytes(3) + block_bytes(0) + end_marker);
    write_file(dir.file("demo.txt"), "// source: DM2 binary file demo.dm2\r\n\r\nendblock;\r\n");
    // A text that is also a block chain: "//" and two zero bytes in a
    // comment line are the length 0x2F2F of a block that the end marker
    // follows.
    std::string both = std::string("//\0\0", 4) + "\nblock {\n nop;\n}\n";
    // "//\0\0" read little-endian is the length 0x2F2F, and padding to 4 + 0x2F2F bytes makes the
    // body fill exactly up to the end marker.
    both.resize(4 + 0x2F2F, ' ');
    write_file(dir.file("both.dm2"), both + end_marker);
    ASSERT_EQ(dm2_detect_binary(dir.file("both.dm2").c_str()), 2);
    // A negative length other than -1 makes the file bad.
    write_file(dir.file("bad.dm2"), block_bytes(-5));

    // The run goes on after the bad file and ends with its status.
    process_result result = run_zorv({"-g", "quake2", "-i", "demo.dm2", "demo.txt", "bad.dm2", "demo.dm2"}, dir.path);
    // Only the low byte of the error code survives as the exit status.
    EXPECT_EQ(result.status, ERR_BAD_DM2 & 0xFF);
    EXPECT_EQ(result.err, "demo.dm2: Quake II (DM2 bin), 3 frames\n"
                          "demo.txt: Quake II (DM2 txt)\n" +
                              std::string("zorv") + ": bad.dm2: bad DM2 file\n"
                              "demo.dm2: Quake II (DM2 bin), 3 frames\n");
    // Without a forced game the content tests find both kinds.
    result = run_zorv({"demo.dm2", "demo.txt", "both.dm2"}, dir.path);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "demo.dm2: Quake II (DM2 bin), 3 frames\n"
                          "demo.txt: Quake II (DM2 txt)\n"
                          "both.dm2: Quake II (DM2 txt)\n");
}
