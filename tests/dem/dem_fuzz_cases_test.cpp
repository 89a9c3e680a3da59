// Binary DEM files that fuzzing found to break a conversion, kept as
// regression cases: each must convert to text and to binary, and its text
// must convert back to the same binary as the file itself; those marked
// exact hold nothing the writer normalises (no block of length 0, no
// clientdata) and come back byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "dem/dem_test_support.h"
#include "support/process.h"

namespace {

std::string track_and_block(const std::string& messages) {
    return "-1\n" + le32(static_cast<std::int32_t>(messages.size())) + lefloat(0) + lefloat(0) + lefloat(0) +
           messages;
}

// serverinfo (protocol 15, one client, no deathmatch, map "m") with the
// given model names and no sounds.
std::string serverinfo_with_models(const std::string& models) {
    return bytes({11}) + le32(15) + bytes({1, 0}) + cstr("m") + models + bytes({0, 0});
}

}  // namespace

TEST(DemFuzzCases, TextOfTheFileReadsBackIntoTheSameBinary) {
    struct {
        const char* what;
        std::string file;
        bool exact;
    } cases[] = {
        // A model name holding a line feed became the comment of an
        // updateentity's modelindex and broke its line in two.
        {"line break in a model name comment",
         track_and_block(serverinfo_with_models(cstr("maps/x.bsp") + cstr("a\nb\r\"c")) +
                         bytes({0x81, 0x04, 1, 2})),
         true},
        // An entity number read from a short as -1 was written back as one
        // byte, entity 255.
        {"negative entity number of an updateentity", track_and_block(bytes({0x81, 0x40, 0xFF, 0xFF})), true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_file(dir.file("in.dem"), c.file);
        ASSERT_EQ(run_zorv({"-s", "in.dem", "out.txt"}, dir.path).status, 0);
        ASSERT_EQ(run_zorv({"-l", "in.dem", "direct.dem"}, dir.path).status, 0);
        process_result back = run_zorv({"-l", "out.txt", "back.dem"}, dir.path);
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(read_file(dir.file("back.dem")), read_file(dir.file("direct.dem")));
        if (c.exact) {
            EXPECT_EQ(read_file(dir.file("direct.dem")), c.file);
        }
    }
}
