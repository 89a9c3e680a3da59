// Recordings cut short inside their last block (the game crashed, the disk
// filled): recognised by their complete blocks, summarised with the cut,
// converted up to it with a warning line and their own exit status. The
// fixtures are written by tests/data/dem/make_fixtures.py.
#include <gtest/gtest.h>

#include <string>

#include "common/runtime.h"
#include "dem/dem.h"
#include "support/process.h"

namespace {

std::string fixture(const std::string& name) { return read_file(test_data("dem/" + name)); }

constexpr int damaged_status = ERR_DEM_DAMAGED & 0xFF;

std::string warning_line(const std::string& name, const std::string& cut, long blocks, const char* done) {
    return std::string("zorv") + ": " + name + ": last block at offset " + cut + ", " + std::to_string(blocks) +
           " complete blocks " + done + ": damaged DEM file\n";
}

// A folder with the fixtures under their own names.
struct fixture_dir {
    temp_dir dir;
    explicit fixture_dir(std::initializer_list<const char*> names) {
        for (const char* name : names) write_file(dir.file(name), fixture(name));
    }
};

}  // namespace

TEST(DemCutLayout, FindsTheCompleteBlocksAndTheCut) {
    struct {
        std::string bytes;
        bool found;
        int track_length;
        long blocks;
        long long offset, present, declared;
    } cases[] = {
        // Cut inside its messages, and inside its length field.
        {fixture("cut_messages.dem"), true, 3, 2, 145, 20, 25},
        {fixture("cut_length.dem"), true, 3, 2, 145, 2, -1},
        // Cut inside its header after the length field.
        {fixture("default_track.dem") + std::string("\x05\0\0\0\0\0", 6), true, 3, 2, 145, 6, 21},
        {"12\n" + fixture("no_track.dem") + std::string("\x01\0\0", 3), true, 3, 1, 25, 3, -1},
        // Whole blocks: no cut.
        {fixture("default_track.dem"), true, 3, 2, -1, 0, -1},
        // No complete block before the cut: nothing shows it is a DEM file.
        {fixture("cut.dem"), false, 0, 0, -1, 0, -1},
        // No CD track text as the engines write it (a number and a line feed).
        {"x1\n" + fixture("no_track.dem") + std::string("\x05\0", 2), false, 0, 0, -1, 0, -1},
        // A length no block may have where the cut block would start.
        {fixture("default_track.dem") + std::string("\x01\x00\x01\x00\0\0", 6), false, 0, 0, -1, 0, -1},
    };
    temp_dir dir;
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(number);
        const std::string path = dir.file("case" + std::to_string(number++) + ".dem");
        write_file(path, c.bytes);
        dem_layout layout;
        ASSERT_EQ(dem_find_layout(path.c_str(), layout), c.found);
        EXPECT_EQ(dem_detect_binary(path.c_str()), c.blocks);
        if (!c.found) continue;
        EXPECT_EQ(layout.track_length, c.track_length);
        EXPECT_EQ(layout.block_count, c.blocks);
        EXPECT_EQ(layout.cut.offset, c.offset);
        EXPECT_EQ(layout.cut.present, c.present);
        EXPECT_EQ(layout.cut.declared, c.declared);
    }
}

TEST(DemCutCommand, SummaryGivesTheCompleteBlocksAndTheCut) {
    fixture_dir files({"cut_messages.dem", "cut_length.dem", "default_track.dem"});
    process_result result = run_zorv({"-i", "cut_messages.dem", "cut_length.dem", "default_track.dem"}, files.dir.path);
    EXPECT_EQ(result.status, damaged_status);
    EXPECT_EQ(result.err,
              "cut_messages.dem: Quake (DEM bin), 2 complete frames, last block at offset 145 cut short (20 of 25 bytes)\n"
              "cut_length.dem: Quake (DEM bin), 2 complete frames, last block at offset 145 cut short (2 bytes, its "
              "length cut too)\n"
              "default_track.dem: Quake (DEM bin), 2 frames\n");
    result = run_zorv({"-i", "--json", "cut_messages.dem", "cut_length.dem"}, files.dir.path);
    EXPECT_EQ(result.status, damaged_status);
    EXPECT_EQ(result.out,
              "{\"file\":\"cut_messages.dem\",\"format\":\"DEM\",\"form\":\"bin\",\"game\":\"Quake\",\"frames\":2,"
              "\"damaged\":true,\"cut_offset\":145,\"cut_present\":20,\"cut_declared\":25}\n"
              "{\"file\":\"cut_length.dem\",\"format\":\"DEM\",\"form\":\"bin\",\"game\":\"Quake\",\"frames\":2,"
              "\"damaged\":true,\"cut_offset\":145,\"cut_present\":2}\n");
    EXPECT_EQ(result.err, "");
}

// -s and -l give what the two complete blocks alone give, then one warning
// line; the output is complete and in place, the status says "damaged".
TEST(DemCutCommand, ConversionsTakeTheCompleteBlocksAndWarn) {
    fixture_dir files({"cut_messages.dem", "cut_length.dem", "default_track.dem"});
    ASSERT_EQ(run_zorv({"-s", "default_track.dem", "whole.txt"}, files.dir.path).status, 0);
    const std::string whole_text = read_file(files.dir.file("whole.txt"));
    struct {
        const char* input;
        const char* cut;
    } inputs[] = {
        {"cut_messages.dem", "145 cut short (20 of 25 bytes)"},
        {"cut_length.dem", "145 cut short (2 bytes, its length cut too)"},
    };
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.input);
        const std::string warning = warning_line(in.input, in.cut, 2, "converted");
        process_result result = run_zorv({"-s", in.input, "out.txt"}, files.dir.path);
        EXPECT_EQ(result.status, damaged_status);
        EXPECT_EQ(result.err, std::string(in.input) + " (DEM bin) -> out.txt (DEM txt)\n" + warning);
        std::string expected = whole_text;
        const std::string source = "// source: DEM binary file ";
        expected.replace(source.size(), std::string("default_track.dem").size(), in.input);
        EXPECT_EQ(read_file(files.dir.file("out.txt")), expected);

        result = run_zorv({"-l", in.input, "out.dem"}, files.dir.path);
        EXPECT_EQ(result.status, damaged_status);
        EXPECT_EQ(result.err, std::string(in.input) + " (DEM bin) -> out.dem (DEM bin)\n" + warning);
        EXPECT_EQ(read_file(files.dir.file("out.dem")), fixture("default_track.dem"));

        // The in-place repair works on the complete blocks and leaves the
        // cut one as it is.
        result = run_zorv({"-f", in.input}, files.dir.path);
        EXPECT_EQ(result.status, damaged_status);
        EXPECT_EQ(result.err, std::string(in.input) + " (DEM bin) -> " + in.input + " (DEM bin) no reconnect found\n" +
                                  warning_line(in.input, in.cut, 2, "searched"));
        EXPECT_EQ(read_file(files.dir.file(in.input)), fixture(in.input));
    }
}
