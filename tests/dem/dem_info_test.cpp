// zorv -i on DEM files, end to end, on the fixtures of tests/data/dem
// (written by tests/data/dem/make_fixtures.py).
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace {

// An error line as zorv prints it: the program as invoked, detail, text.
std::string error_line(const std::string& detail, const std::string& text) {
    return std::string("zorv") + ": " + detail + ": " + text + "\n";
}

}  // namespace

TEST(DemInfoCommand, SummarisesBinaryAndTextFiles) {
    struct {
        const char* file;
        std::string line;
    } cases[] = {
        {"default_track.dem", "default_track.dem: Quake (DEM bin), 2 frames\n"},
        {"no_track.dem", "no_track.dem: Quake (DEM bin), 1 frames\n"},
        {"text.txt", "text.txt: Quake (DEM txt)\n"},
    };
    for (auto& c : cases) {
        process_result result = run_zorv({"-i", c.file}, test_data("dem"));
        EXPECT_EQ(result.status, 0) << c.file;
        EXPECT_EQ(result.err, c.line);
        EXPECT_EQ(result.out, "");
    }
}

TEST(DemInfoCommand, ForcedQuakeReportsBadFilesAndGoesOn) {
    process_result result =
        run_zorv({"-g", "quake", "-i", "track_only.dem", "too_long.dem", "cut.dem", "default_track.dem"},
                 test_data("dem"));
    // Every file is tried; the run's status tells that one failed.
    EXPECT_EQ(result.status, 20020 & 255);
    EXPECT_EQ(result.err, error_line("track_only.dem", "bad DEM file") + error_line("too_long.dem", "bad DEM file") +
                              error_line("cut.dem", "bad DEM file") +
                              "default_track.dem: Quake (DEM bin), 2 frames\n");
}
