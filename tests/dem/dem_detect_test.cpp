// Recognition of binary and text DEM files and the layout search.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "dem/dem.h"
#include "support/process.h"

namespace {

// One block: length, three zero angles, `length` message bytes of 1 (nop).
std::string block_bytes(std::int32_t length, std::size_t present = SIZE_MAX) {
    // The 16-byte header is the length and three zero floats; memcpy writes the length in host
    // byte order.
    std::string bytes(16, '\0');
    std::memcpy(bytes.data(), &length, 4);
    // A negative length gets no body, and present cuts the body short: block_bytes(20, 19) is 35
    // bytes, one short of its block.
    std::size_t body = length < 0 ? 0 : static_cast<std::size_t>(length);
    bytes.append(std::min(body, present), '\1');
    return bytes;
}

}  // namespace

// A layout is the track text length plus the number of whole blocks after it. It is found for an
// empty file and for track text alone, and not for a length over 65536 or below 0.
TEST(DemFindLayout, TakesTheSmallestFittingTrackLength) {
    temp_dir dir;
    struct {
        const char* what;
        std::string bytes;
        bool fits;
        int track_length;
        long blocks;
    } cases[] = {
        {"default track, two blocks", "-1\n" + block_bytes(3) + block_bytes(0), true, 3, 2},
        {"no track text", block_bytes(5), true, 0, 1},
        {"track text only", "-1\n", true, 3, 0},
        {"empty file", "", true, 0, 0},
        {"nine-byte track text", "12345678\n" + block_bytes(2), true, 9, 1},
        {"largest length", "2\n" + block_bytes(65536), true, 2, 1},
        {"length 65537", "-1\n" + block_bytes(65537, 10), false, 0, 0},
        {"negative length", "-1\n" + block_bytes(-1), false, 0, 0},
        // Cut short: the complete blocks before the cut (DemCutLayout).
        {"cut inside the last block", "-1\n" + block_bytes(4) + block_bytes(20, 19), true, 3, 1},
        {"one byte after the last block", "-1\n" + block_bytes(20) + "x", true, 3, 1},
        {"fits only from another offset", "-1\n" + block_bytes(4) + "x", true, 8, 1},
    };
    // A layout that fits but whose track text is no CD track text
    // (printable characters ended by a line feed) is no DEM recording.
    const std::string chance_fit = "fits only from another offset";
    for (auto& c : cases) {
        std::string path = dir.file("a.dem");
        write_file(path, c.bytes);
        dem_layout layout;
        bool fits = dem_find_layout(path.c_str(), layout);
        EXPECT_EQ(fits, c.fits) << c.what;
        if (fits && c.fits) {
            EXPECT_EQ(layout.track_length, c.track_length) << c.what;
            EXPECT_EQ(layout.block_count, c.blocks) << c.what;
        }
        // dem_detect_binary gives the block count only when the layout also has CD track text. In
        // the chance fit, the 24 bytes read from offset 8 as one empty 16-byte block whose length
        // comes from zero angle bytes, so the track text would be "-1\n" plus five bytes of the
        // first block.
        EXPECT_EQ(dem_detect_binary(path.c_str()), c.fits && c.what != chance_fit ? c.blocks : 0) << c.what;
    }
    // Each layout here fits, so only the track text decides detection: printable characters ended
    // by a line feed, even a line feed alone.
    const struct {
        const char* what;
        std::string bytes;
        long detected;
    } tracks[] = {
        {"a DOOM demo fitting from offset 3", std::string("\x04\x01\x01\x01\0\0\0", 7) + std::string(12, '\0') + "\x80", 0},
        {"a track text without its line feed", "123456789" + block_bytes(2), 0},
        {"a track text with a control character", "-\x01\n" + block_bytes(2), 0},
        {"any printable track text", "my cut\n" + block_bytes(2), 1},
        {"a line feed alone", "\n" + block_bytes(2), 1},
    };
    for (const auto& t : tracks) {
        std::string path = dir.file("b.dem");
        write_file(path, t.bytes);
        dem_layout layout;
        EXPECT_TRUE(dem_find_layout(path.c_str(), layout)) << t.what;
        EXPECT_EQ(dem_detect_binary(path.c_str()), t.detected) << t.what;
    }
}

// Both offsets fit the whole file, and dem_find_layout takes 0.
TEST(DemFindLayout, BlocksFittingFromTwoOffsetsTakeTheSmaller) {
    // One block of length 3 with zero angles and messages (19 bytes). From
    // offset 3 the bytes read as a block of length 0 that also ends there.
    std::string bytes = block_bytes(3);
    bytes.replace(16, 3, 3, '\0');
    temp_dir dir;
    std::string path = dir.file("two.dem");
    write_file(path, bytes);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // From offset 3 the length field is bytes 3 to 6, all zero, so an empty block ends at 3 + 16 =
    // 19.
    EXPECT_EQ(dem_count_blocks(file, 3, 19), 1);
    std::fclose(file);
    dem_layout layout;
    ASSERT_TRUE(dem_find_layout(path.c_str(), layout));
    EXPECT_EQ(layout.track_length, 0);
    EXPECT_EQ(layout.block_count, 1);
}

// dem_count_blocks gets a start offset and the file size. Here 3 + 18 + 23 = 44 covers the track
// text and blocks of 2 and 7 message bytes. From offset 2 no layout fits and it gives -1, and
// either way the file position stays at 5.
TEST(DemCountBlocks, RestoresThePosition) {
    temp_dir dir;
    std::string path = dir.file("a.dem");
    write_file(path, "-1\n" + block_bytes(2) + block_bytes(7));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fseek(file, 5, SEEK_SET);
    EXPECT_EQ(dem_count_blocks(file, 3, 3 + 18 + 23), 2);
    EXPECT_EQ(std::ftell(file), 5);
    EXPECT_EQ(dem_count_blocks(file, 2, 3 + 18 + 23), -1);
    EXPECT_EQ(std::ftell(file), 5);
    std::fclose(file);
}

// Text is recognised by a track statement at the start, after any // comments and whitespace. The
// statement must begin within the first 1000 bytes, and a file under 20 bytes is rejected.
TEST(DemDetectText, FindsTheLeadingTrackStatement) {
    temp_dir dir;
    std::string comments;
    while (comments.size() < 1000) comments += "// comment line\r\n";
    struct {
        const char* what;
        std::string text;
        bool is_text;
    } cases[] = {
        {"plain", "track \"-1\\n\";\r\nblock {\r\n", true},
        {"after comments and blanks", "// made by hand\r\n\t\f\r\n  track \"2\\n\";\r\n", true},
        {"shorter than 20 bytes", "track \"-1\\n\";", false},
        {"another statement first", "block { camera 0 0 0; }\r\n track \"\";", false},
        {"a word in front", "x track \"-1\\n\";\r\n\r\n\r\n", false},
        {"comment never ends", "// only a comment, no line end at all", false},
        {"track after 1000 bytes", comments + "track \"-1\\n\";\r\n", false},
        {"single slash", "/ track \"-1\\n\";\r\n\r\n\r\n", false},
    };
    for (auto& c : cases) {
        std::string path = dir.file("a.txt");
        write_file(path, c.text);
        EXPECT_EQ(dem_detect_text(path.c_str()), c.is_text) << c.what;
    }
    // A file that cannot be opened counts as neither text nor binary.
    EXPECT_FALSE(dem_detect_text(dir.file("missing.txt").c_str()));
    EXPECT_EQ(dem_detect_binary(dir.file("missing.dem").c_str()), 0);
}

TEST(DemDetect, FixturesAreWhatTheyClaim) {
    EXPECT_EQ(dem_detect_binary(test_data("dem/default_track.dem").c_str()), 2);
    EXPECT_EQ(dem_detect_binary(test_data("dem/no_track.dem").c_str()), 1);
    EXPECT_EQ(dem_detect_binary(test_data("dem/track_only.dem").c_str()), 0);
    EXPECT_EQ(dem_detect_binary(test_data("dem/too_long.dem").c_str()), 0);
    // cut.dem has no complete block, so nothing marks it as a recording and detection gives 0.
    EXPECT_EQ(dem_detect_binary(test_data("dem/cut.dem").c_str()), 0);
    EXPECT_TRUE(dem_detect_text(test_data("dem/text.txt").c_str()));
    EXPECT_FALSE(dem_detect_text(test_data("dem/default_track.dem").c_str()));
}
