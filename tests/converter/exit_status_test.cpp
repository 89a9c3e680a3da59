// End-to-end tests of the exit statuses and error lines a script sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

std::string error_line(const std::string& detail, const std::string& text) {
    return std::string("zorv") + ": " + detail + ": " + text + "\n";
}

}  // namespace

// Every file of -i is tried and reported; the run's status is that of the
// first file that could not be summarised, and 0 only when all were.
TEST(ExitStatus, SummariesTryEveryFileAndFailWhenOneFails) {
    // Each run works in this fresh directory, so relative names such as "bad.lmp" and
    // "missing.lmp" resolve there, and "missing.lmp" is never created.
    temp_dir dir;
    // Five bytes of 'x', which the expected lines report as "bad LMP file".
    write_file(dir.file("bad.lmp"), std::string(5, 'x'));
    const std::string good = test_data("lmp/doom_old.lmp");
    // Summaries are compared with what the run wrote to standard error, since the check reads
    // r.err.
    const std::string summary = good + ": DOOM 1.1 or 1.2 or <1.4 E1M3 skill 3, single\n5 game tics, 0.14s.\n";
    struct summary_case {
        std::vector<std::string> args;
        std::string err;
        // A status above 255 is written as "code & 255" because a process's exit status keeps only
        // its low eight bits; for example 20006 & 255 is 38.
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
        // args[1] only labels a failing case; in the "-g" cases it is "Q", not a file.
        EXPECT_EQ(r.err, c.err) << c.args[1];
        EXPECT_EQ(r.status, c.status) << c.args[1];
        // No case names an output, so this checks that summarising writes nothing named out.dem.
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.dem")));
    }
}

namespace {

// A DOOM II 1.9 demo of one player: `buttons` holds the fourth byte of
// each tic.
std::string doom2_demo(const std::vector<int>& buttons) {
    std::string bytes = {109, 3, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    // Each entry of buttons adds one four-byte tic whose last byte is that entry; the other three
    // bytes are the same for every tic.
    for (int b : buttons) bytes += std::string{25, 0, 0, static_cast<char>(b)};
    return bytes + '\x80';
}

}  // namespace

// Each error stands on a line of its own in the form "zorv: <file>:
// <message>", and every status line ends with a line feed.
TEST(ExitStatus, ErrorLinesStandOnTheirOwnLines) {
    temp_dir dir;
    write_file(dir.file("junk.txt"), "junk\r\n");
    // Four tics with 129 in the second: the expected line gives "PS at 2", and tics 2 to 4 are the
    // three removed.
    write_file(dir.file("pause.lmp"), doom2_demo({0, 129, 0, 0}));
    write_file(dir.file("words.txt"), "track \"2\\n\";\r\n\r\n\r\ngarbage;\r\n");
    write_file(dir.file("parse.txt"), "track \"2\\n\";\r\nblock {\r\n camera 1 2;\r\n}\r\n");
    write_file(dir.file("string.txt"), "track \"2\r\n\";\r\n");
    // Naming this copy as both input and output makes the last case refuse to write the file over
    // itself.
    write_file(dir.file("a.dem"), read_file(test_data("dem/sample.dem")));
    struct line_case {
        std::vector<std::string> args;
        std::string err;
        int status;
    } cases[] = {
        {{"-l", "junk.txt", "out.lmp"},
         "junk.txt \n" + std::string("zorv") + ": Syntax error in line 1. HeaderStart expected.\n", 1},
        {{"-r", "pause.lmp"},
         "pause.lmp (LMP bin) -PS -PE pause.lmp (LMP bin)\nPS at 2, no PE (3 tics to the end removed)\n", 0},
        {{"-l", "words.txt", "out.dem"},
         "words.txt (DEM txt) -> out.dem (DEM bin)\n" +
             error_line("words.txt: line 4: unparsed text near `garbage'", "DEM parsing: unrecognized token"),
         20025 & 255},
        {{"-l", "parse.txt", "out.dem"},
         "parse.txt (DEM txt) -> out.dem (DEM bin)\n" + std::string("zorv") +
             ": parse.txt: line 3: parse error near `1'\n",
         1},
        {{"-g", "Q", "-l", "string.txt", "out.dem"},
         "string.txt (DEM txt) -> out.dem (DEM bin)\n" +
             error_line("string.txt: line 2", "DEM parsing: unterminated string constant"),
         20021 & 255},
        {{"-l", "a.dem", "a.dem"}, std::string("zorv") + ": a.dem: output is the same file as input a.dem\n", 22},
    };
    for (const line_case& c : cases) {
        process_result r = run_zorv(c.args, dir.path);
        EXPECT_EQ(r.err, c.err) << c.args[1];
        EXPECT_EQ(r.status, c.status) << c.args[1];
    }
}

// -f says "multi-level fixed" only when a reconnect was taken out.
TEST(ExitStatus, FixMultiTellsWhetherItFoundAReconnect) {
    temp_dir dir;
    write_file(dir.file("multi.dem"), read_file(test_data("dem/sample.dem")));
    // Copies are used because the in-place "-f" cases rewrite these files.
    write_file(dir.file("single.dem"), read_file(test_data("dem/sample_fixed.dem")));
    struct announcement_case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-s", "-f", "multi.dem", "out.txt"}, "multi.dem (DEM bin) -> out.txt (DEM txt) multi-level fixed\n"},
        {{"-l", "-f", "multi.dem", "out.dem"}, "multi.dem (DEM bin) -> out.dem (DEM bin) multi-level fixed\n"},
        {{"-s", "-f", "single.dem", "out.txt"}, "single.dem (DEM bin) -> out.txt (DEM txt) no reconnect found\n"},
        {{"-f", "single.dem"}, "single.dem (DEM bin) -> single.dem (DEM bin) no reconnect found\n"},
        {{"-f", "multi.dem"}, "multi.dem (DEM bin) -> multi.dem (DEM bin) multi-level fixed\n"},
        {{"-s", "multi.dem", "out.txt"}, "multi.dem (DEM bin) -> out.txt (DEM txt)\n"},
    };
    // Cases run in order on the same files: the in-place "-f multi.dem" comes after both cases
    // that read multi.dem into other outputs, and the plain "-s" case then reads the rewritten
    // file.
    for (const announcement_case& c : cases) {
        process_result r = run_zorv(c.args, dir.path);
        EXPECT_EQ(r.err, c.err);
        // Every case expects status 0, whether or not a reconnect was found.
        EXPECT_EQ(r.status, 0);
    }
}
