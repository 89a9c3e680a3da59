// End-to-end tests of the exit statuses and error lines a script sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace {

std::string error_line(const std::string& detail, const std::string& text) {
    return std::string(ZORV_BIN) + ": " + detail + ": " + text + "\n";
}

}  // namespace

// Every file of -i is tried and reported; the run's status is that of the
// first file that could not be summarised, and 0 only when all were.
TEST(ExitStatus, SummariesTryEveryFileAndFailWhenOneFails) {
    temp_dir dir;
    write_file(dir.file("bad.lmp"), std::string(5, 'x'));
    const std::string good = test_data("lmp/doom_old.lmp");
    const std::string summary = good + ": DOOM 1.1 or 1.2 or <1.4 E1M3 skill 3, single\n5 game tics, 0.14s.\n";
    struct summary_case {
        std::vector<std::string> args;
        std::string err;
        int status;
    } cases[] = {
        {{"-i", good, good}, summary + summary, 0},
        {{"-i", "bad.lmp", "missing.lmp", good},
         error_line("bad.lmp", "bad LMP file") + error_line("missing.lmp", "No such file or directory") + summary,
         20006 & 255},
        {{"-i", good, "missing.lmp"}, summary + error_line("missing.lmp", "No such file or directory"), 2},
        {{"-g", "Q", "-i", good}, error_line(good, "bad DEM file"), 20020 & 255},
        {{"-g", "Q", "-i", good, test_data("dem/sample.dem")},
         error_line(good, "bad DEM file") + test_data("dem/sample.dem") + ": Quake (DEM bin), 9 frames\n",
         20020 & 255},
    };
    for (const summary_case& c : cases) {
        process_result r = run_zorv(c.args, dir.path);
        EXPECT_EQ(r.err, c.err) << c.args[1];
        EXPECT_EQ(r.status, c.status) << c.args[1];
    }
}
