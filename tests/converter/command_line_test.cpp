// End-to-end tests of the zorv command line: help, version, refusals and
// the default action.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "support/process.h"

namespace {

// The short help expected on standard error. The output of --help must start with this same text,
// byte for byte, before its extra part.
const std::string help_text =
    "Vantorel\n"
    "Zorv Release 3.3.0, 1/23/2000 (public release)\n"
    "zorv [option ...] filename [filename ...]\n"
    "-h, --help                   display this help and exit.\n"
    "-V, --version                output version information and exit.\n"
    "-i, --info                   prints out information about the LMP-files.\n"
    "    --json                   with -i: one JSON object per file on stdout.\n"
    "-s, --to-txt                 binary/text to text conversion.\n"
    "-l, --to-bin                 binary/text, ... to binary conversion.\n"
    "-v, --change-version VERSION changes the version of a LMP-file to VERSION\n"
    "                             (0 means old DOOM).\n"
    "-p, --change-player PLAYER   changes the recording player of a LMP-file to\n"
    "                             PLAYER (0..3).\n"
    "-w, --add-WT SECONDS         adds SECONDS (int) WT game tics to the LMP file\n"
    "-r, --remove-pause           removes the game tics between PS and PE.\n"
    "-c, --clear-save             clears SG tics.\n"
    "-f, --fix-multi              fixes multi-level DEM and DM2 files.\n"
    "-t, --tic FROM(,|:)TO        converts only a part of the LMP-file\n"
    "                             (in connection with -s only).\n"
    "-g, --game GAME              forces game (GAME=DOOM,DOOM2,HERETIC,HEXEN,STRIFE\n"
    "                             DUKE,REDNECK,QUAKE,QUAKEWORLD,QUAKE2,MVD)\n"
    "                             short: D2HXSNRQWqM (only with -(i|s|v|p|w|r|c)).\n"
    "-m, --mark-step STEP         marks every STEPth tic in the LS file (-s only)\n"
    "                             STEP=0 doesn't mark any game tic; default: STEP=1.\n";

// One refusal: the arguments, the exact standard-error text with "@zorv:" marks, and the exit
// status. The status is written as the program's error code masked to its low byte, because a
// process exit status keeps only 8 bits, e.g. 20011 & 255 = 43.
struct command_case {
    std::vector<std::string> args;
    std::string err;  // with "zorv" standing for the program path
    int status;
};

// Turns each "@zorv:" in the expected text into "zorv:" and copies everything else unchanged. For
// example, "@zorv: s: too many action parameters\n" becomes "zorv: s: too many action
// parameters\n".
std::string with_program(const std::string& text) {
    std::string out;
    std::string program = "zorv";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // compare clips its length at the end of the string, so a partial mark there does not
        // match and is copied as it is.
        if (text.compare(i, 6, "@zorv:") == 0) {
            out += program + ":";
            // Together with the loop's ++i, this skips all six characters of the mark.
            i += 5;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

TEST(CommandLine, HelpAndVersion) {
    // No arguments, -h, a lone -f without a file, and -h before -V each print the short help to
    // standard error and exit with 1, with nothing on standard output.
    for (auto args : std::vector<std::vector<std::string>>{{}, {"-h"}, {"-f"}, {"-h", "-V"}}) {
        process_result r = run_zorv(args);
        EXPECT_EQ(r.err, help_text);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
    }
    // --help (or a prefix of it) answers on standard output with status 0,
    // so that `zorv --help | less` shows it; it adds the formats, "-",
    // --json and where the manual is.
    for (auto args : std::vector<std::vector<std::string>>{{"--help"}, {"--he"}, {"--help", "-V"}}) {
        process_result r = run_zorv(args);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        // ASSERT ends the test on a mismatch, so the substr below never runs on an output shorter
        // than the help text.
        ASSERT_EQ(r.out.substr(0, help_text.size()), help_text);
        const std::string tail = r.out.substr(help_text.size());
        for (const char* word : {"LMP", "DMO", "DEM", "QWD", "DM2", "A file name - is", "--json", "man zorv"})
            EXPECT_NE(tail.find(word), std::string::npos) << word;
    }
    // Here -V comes first, and the version line goes to standard error with status 0, while {"-h",
    // "-V"} above gave the help; the first of the two options decides.
    process_result r = run_zorv({"-V", "-h"});
    EXPECT_EQ(r.err, "zorv 3.3.0, 1/23/2000 (public release)\n");
    EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, Refusals) {
    std::string lmp = test_data("lmp/doom_old.lmp");
    // Each row runs as its own process. In "-is" the grouped letters count as two actions, and the
    // second one is named. "-t" wants FROM not above TO and neither negative, so "20,5" names 5.
    // "-g doom3" is reported upper-cased. "-v 19x" stops with 22 and "Invalid argument", while "-v
    // 1.9x" passes and fails only on the missing file.
    const command_case cases[] = {
        {{"-i", "-s", lmp}, "@zorv: s: too many action parameters\n", 20011 & 255},
        {{"-s", "-s", lmp}, "@zorv: s: too many action parameters\n", 20011 & 255},
        {{"-v", "1.9", "-i", lmp}, "@zorv: i: too many action parameters\n", 20011 & 255},
        {{"-is", lmp}, "@zorv: s: too many action parameters\n", 20011 & 255},
        {{"-s", "-t", "5", "a", "b"}, "@zorv: 5: invalid option value\n", 20012 & 255},
        {{"-s", "-t", "20,5", "a", "b"}, "@zorv: 5: invalid option value\n", 20012 & 255},
        {{"-s", "-t", "1:2:3", "a", "b"}, "@zorv: 1:2:3: invalid option value\n", 20012 & 255},
        {{"-s", "-t", "12", "a", "b"}, "@zorv: 12: invalid option value\n", 20012 & 255},
        {{"-s", "-t", "x:5", "a", "b"}, "@zorv: x: invalid option value\n", 20012 & 255},
        {{"-s", "-t", "-3:5", "a", "b"}, "@zorv: -3: invalid option value\n", 20012 & 255},
        {{"-s", "-t", "1:2", "-t", "3:4", "a", "b"}, "@zorv: t: too many arguments\n", 20001 & 255},
        {{"-t", "1:9", "-i", lmp}, "@zorv: --tic: illegal option\n", 20013 & 255},
        {{"-m", "2", lmp}, "@zorv: --mark-step: illegal option\n", 20013 & 255},
        {{"-s", "-m", "x", "a", "b"}, "@zorv: -m x: invalid option value\n", 20012 & 255},
        {{"-s", "-m", "5x", "a", "b"}, "@zorv: -m 5x: invalid option value\n", 20012 & 255},
        {{"-s", "-m", "", "a", "b"}, "@zorv: -m : invalid option value\n", 20012 & 255},
        {{"-s", "-m", "1", "-m", "2", "a", "b"}, "@zorv: m: too many arguments\n", 20001 & 255},
        {{"-g", "doom3", lmp}, "@zorv: DOOM3: invalid option value\n", 20012 & 255},
        {{"-g", "d", "-g", "d", lmp}, "@zorv: g: too many arguments\n", 20001 & 255},
        {{"-p", "x", lmp}, "@zorv: -p x: invalid option value\n", 20012 & 255},
        {{"-p", "-1", lmp}, "@zorv: -p -1: invalid option value\n", 20012 & 255},
        {{"-p", "8", lmp}, "@zorv: -p 8: invalid option value\n", 20012 & 255},
        {{"-p", "1x", lmp}, "@zorv: -p 1x: invalid option value\n", 20012 & 255},
        {{"-w", "-1", lmp}, "@zorv: -w -1: invalid option value\n", 20012 & 255},
        {{"-w", "none", lmp}, "@zorv: -w none: invalid option value\n", 20012 & 255},
        {{"-w", "10x", lmp}, "@zorv: -w 10x: invalid option value\n", 20012 & 255},
        {{"-w", "1.5", lmp}, "@zorv: -w 1.5: invalid option value\n", 20012 & 255},
        {{"-v", "19x"}, "@zorv: x: Invalid argument\n", 22},
        {{"-v", "1.9x"}, "@zorv: command line: missing input filename\n", 20014 & 255},
        {{"-i"}, "@zorv: command line: missing input filename\n", 20014 & 255},
        {{"-s", "a"}, "@zorv: command line: missing output filename\n", 20015 & 255},
        {{"-s", "a", "b", "c"}, "@zorv: command line: too many arguments\n", 20001 & 255},
        {{"-l"}, "@zorv: command line: missing input filename\n", 20014 & 255},
        {{"-l", "a"}, "@zorv: command line: missing output filename\n", 20015 & 255},
        {{"-r"}, "@zorv: command line: missing input filename\n", 20014 & 255},
        {{"-r", "a", "b", "c"}, "@zorv: command line: too many arguments\n", 20001 & 255},
        {{"-r", "-g", "quake", "a"}, "@zorv: game type: not supported yet\n", 20018 & 255},
        {{"-f", lmp}, "@zorv: game type of " + lmp + ": not supported yet\n", 20018 & 255},
        {{"-i", "/nonexistent/x.lmp"}, "@zorv: /nonexistent/x.lmp: No such file or directory\n", 2},
    };
    for (const command_case& c : cases) {
        process_result r = run_zorv(c.args);
        std::string joined;
        // The joined arguments label each failure, since all rows share one loop.
        for (auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.err, with_program(c.err)) << joined;
        EXPECT_EQ(r.status, c.status) << joined;
        EXPECT_EQ(r.out, "") << joined;
    }
}

TEST(CommandLine, OptionParserDiagnosticsEndWithIllegalOption) {
    for (auto args : std::vector<std::vector<std::string>>{
             {"-x"}, {"--bogus"}, {"-t"}, {"--info=3", "a"}, {"--change", "1"}}) {
        // These options are ones the parser rejects or cannot match: "--change" fits both
        // --change-version and --change-player, "--info" takes no value, and "-t" lacks its value.
        // Each exits with the same low byte as the --tic refusals, and its text starts with the
        // program name but does not contain "illegal option".
        process_result r = run_zorv(args);
        EXPECT_EQ(r.status, 20013 & 255) << args[0];
        EXPECT_EQ(r.err.rfind("zorv: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("illegal option"), std::string::npos) << r.err;
    }
}

TEST(CommandLine, LoneFileMeansInfoAndOptionsMayFollowNames) {
    std::string lmp = test_data("lmp/doom_old.lmp");
    // The figures fit 35 tics per second: 5 tics / 35 ≈ 0.14s.
    std::string summary = lmp + ": DOOM 1.1 or 1.2 or <1.4 E1M3 skill 3, single\n5 game tics, 0.14s.\n";
    EXPECT_EQ(run_zorv({lmp}).err, summary);
    // An option after the file name is still read, and the next call shows the prefix --inf
    // standing for --info.
    EXPECT_EQ(run_zorv({lmp, "-i"}).err, summary);
    EXPECT_EQ(run_zorv({"--inf", lmp}).err, summary);
    // With POSIXLY_CORRECT, option reading stops at the first file name.
    process_result r = run_process(ZORV_BIN, {lmp, "-i"}, "", "", {"POSIXLY_CORRECT=1"});
    // With POSIXLY_CORRECT set, "-i" after the file becomes a second file name that cannot be
    // opened.
    EXPECT_NE(r.err.find("-i: No such file or directory"), std::string::npos) << r.err;
    // "--" ends the options.
    r = run_zorv({"-i", "--", "-s"});
    // After "--", "-s" is a file name too, so -i looks for a file called -s.
    EXPECT_EQ(r.err, std::string("zorv") + ": -s: No such file or directory\n");
}

TEST(CommandLine, FileNamesKeepTheirCase) {
    temp_dir dir;
    // The demo is copied under an upper-case name, and the program runs with the temporary folder
    // as its working directory. The summary must show the name exactly as given.
    write_file(dir.file("DEMO.LMP"), read_file(test_data("lmp/doom_old.lmp")));
    process_result r = run_zorv({"DEMO.LMP"}, dir.path);
    EXPECT_EQ(r.err, "DEMO.LMP: DOOM 1.1 or 1.2 or <1.4 E1M3 skill 3, single\n5 game tics, 0.14s.\n");
    EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, ForcedGameNames) {
    // This demo reads as both DOOM and DOOM II, so the forced game decides the map naming.
    // "doom2", the short letter "2" and "DOOM2" all give Map05, while "d" gives E1M5.
    std::string lmp = test_data("lmp/doom_either.lmp");
    for (const char* name : {"doom2", "2", "DOOM2"}) {
        process_result r = run_zorv({"-g", name, lmp});
        EXPECT_EQ(r.err, lmp + ": DOOM ][ 1.9 Map05 skill 2, single\n4 game tics, 0.11s.\n") << name;
    }
    process_result r = run_zorv({"-g", "d", lmp});
    EXPECT_EQ(r.err, lmp + ": DOOM 1.9 E1M5 skill 2, single\n4 game tics, 0.11s.\n");
}

TEST(CommandLine, OutputOverInputIsRefused) {
    temp_dir dir;
    std::string lmp = dir.file("a.lmp");
    std::string original = read_file(test_data("lmp/doom_old.lmp"));
    // The test works on a temporary copy, so a wrongly written output cannot change the test data.
    write_file(lmp, original);
    // The third run has two inputs: x.txt, which does not exist, and the demo, with the demo also
    // named as the output. The same-file refusal comes before x.txt is opened, or the error would
    // be a missing file.
    for (auto args : std::vector<std::vector<std::string>>{{"-s", lmp, lmp}, {"-l", lmp, lmp}, {"-l", "x.txt", lmp, lmp}}) {
        process_result r = run_zorv(args);
        EXPECT_EQ(r.err, std::string("zorv") + ": " + lmp + ": output is the same file as input " + lmp + "\n");
        EXPECT_EQ(r.status, 22);
        // After each refusal, the input's bytes must be exactly what was written.
        EXPECT_EQ(read_file(lmp), original);
    }
}

namespace {

// -t and the step of -m belong to the tic-based formats: on a Quake-family
// file each gets a warning line before the announcement, and the
// conversion runs as without them.
TEST(CommandLine, OptionsAFormatIgnoresAreNamedInAWarning) {
    const std::string dem = test_data("dem/sample.dem");
    temp_dir dir;
    const std::string plain = dir.path + "/plain.txt";
    const std::string marked = dir.path + "/marked.txt";
    const std::string with_options = dir.path + "/options.txt";
    const std::string from_text = dir.path + "/from_text.txt";
    const std::string announcement = dem + " (DEM bin) -> ";
    // These are the reference outputs, one without options and one with -m 1. Any run with -m must
    // match the marked one whatever its step, and any run without -m must match the plain one,
    // since the DEM conversion ignores -t and the step.
    ASSERT_EQ(run_zorv({"-s", dem, plain}).status, 0);
    ASSERT_EQ(run_zorv({"-s", "-m", "1", dem, marked}).status, 0);
    struct option_case {
        std::vector<std::string> options;
        std::string warnings;
    };
    // Warnings come in a fixed order, -t before -m, even when -m comes first on the command line.
    // -m 1 gives no warning.
    const option_case cases[] = {
        {{"-t", "2:5"}, "@zorv: warning: -t has no effect on DEM files\n"},
        {{"-m", "0"}, "@zorv: warning: -m 0: DEM offsets mark every message; the step is ignored\n"},
        {{"-m", "1"}, ""},
        {{"-m", "3", "-t", ":9"},
         "@zorv: warning: -t has no effect on DEM files\n"
         "@zorv: warning: -m 3: DEM offsets mark every message; the step is ignored\n"},
    };
    for (const option_case& c : cases) {
        std::vector<std::string> args = {"-s"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {dem, with_options});
        process_result r = run_zorv(args);
        EXPECT_EQ(r.status, 0) << c.options[0];
        EXPECT_EQ(r.err.substr(0, with_program(c.warnings).size()), with_program(c.warnings)) << r.err;
        EXPECT_EQ(r.err.compare(with_program(c.warnings).size(), announcement.size(), announcement), 0) << r.err;
        // The -m flag alone, not its step, selects which reference output this run must equal.
        const bool with_m = std::find(c.options.begin(), c.options.end(), "-m") != c.options.end();
        EXPECT_EQ(read_file(with_options), read_file(with_m ? marked : plain)) << c.options[0];
    }
    // Converting the marked text again with -m only warns. The warning must be the first line of
    // standard error, since rfind at position 0 tests for a prefix.
    process_result r = run_zorv({"-s", "-m", "1", marked, from_text});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind(with_program("@zorv: warning: -m has no effect on a DEM text (offsets come from a binary input)\n"), 0), 0u)
        << r.err;
}

}  // namespace
