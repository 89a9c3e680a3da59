// zorv -i on DEM files, end to end, on the fixtures of tests/data/dem
// (written by tests/data/dem/make_fixtures.py).
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace {

std::string fixture(const char* name) { return test_data(std::string("dem/") + name); }

// An error line as zorv prints it: the program as invoked, detail, text.
std::string error_line(const std::string& detail, const std::string& text) {
    return std::string(ZORV_BIN) + ": " + detail + ": " + text + "\n";
}

// A process sees only the low 8 bits of an error code as exit status.
int exit_status(int code) { return code & 0xFF; }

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
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, error_line("track_only.dem", "bad DEM file") + error_line("too_long.dem", "bad DEM file") +
                              error_line("cut.dem", "bad DEM file") +
                              "default_track.dem: Quake (DEM bin), 2 frames\n");
}

TEST(DemDispatch, ConversionsAndRepairAreRefusedUntilBuilt) {
    temp_dir dir;
    write_file(dir.file("a.dem"), read_file(fixture("default_track.dem")));
    write_file(dir.file("a.txt"), read_file(fixture("text.txt")));
    struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"-s", "a.dem", "b.txt"}, 20018, error_line("a.dem", "not supported yet")},
        {{"-s", "a.txt", "b.txt"}, 20018, error_line("a.txt", "not supported yet")},
        {{"-g", "quake", "-s", "x.lmp", "b.txt"}, 20018, error_line("x.lmp", "not supported yet")},
        {{"-l", "a.dem", "b.dem"}, 20018, error_line("a.dem", "not supported yet")},
        {{"-l", "a.txt", "b.dem"}, 20018, error_line("a.txt", "not supported yet")},
        {{"-l", "a.dem", "b.txt", "c.dem"}, 20001, error_line("command line", "too many arguments")},
        {{"-f", "a.dem"}, 20018, error_line("a.dem", "not supported yet")},
        {{"-r", "a.dem"}, 20018, error_line("game type", "not supported yet")},
        {{"-c", "a.txt"}, 20018, error_line("game type", "not supported yet")},
    };
    for (auto& c : cases) {
        process_result result = run_zorv(c.args, dir.path);
        EXPECT_EQ(result.status, exit_status(c.status)) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(read_file(dir.file("a.dem")), read_file(fixture("default_track.dem")));
}
