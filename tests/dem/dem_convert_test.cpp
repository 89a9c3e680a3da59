// The four DEM conversions end to end on the bundled sample (written with
// its expected outputs by tests/data/dem/make_sample.py), and the dispatch
// of every DEM action.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

std::string fixture(const std::string& name) { return read_file(test_data("dem/" + name)); }

std::string error_line(const std::string& detail, const std::string& text) {
    return std::string("zorv") + ": " + detail + ": " + text + "\n";
}

int exit_status(int code) { return code & 0xFF; }

// A folder holding sample.dem and sample.txt, for runs under those names.
struct sample_dir {
    temp_dir dir;
    sample_dir() {
        write_file(dir.file("sample.dem"), fixture("sample.dem"));
        write_file(dir.file("sample.txt"), fixture("sample.txt"));
    }
};

}  // namespace

TEST(DemConvert, EachConversionGivesItsExpectedBytes) {
    struct {
        std::vector<std::string> options;
        const char* input;
        const char* output;
        const char* expected;
        const char* announcement;
    } cases[] = {
        {{"-s"}, "sample.dem", "out.txt", "sample.txt", "sample.dem (DEM bin) -> out.txt (DEM txt)\n"},
        {{"-s", "-f"}, "sample.dem", "out.txt", "sample_fixed.txt",
         "sample.dem (DEM bin) -> out.txt (DEM txt) multi-level fixed\n"},
        {{"-s", "-m", "1"}, "sample.dem", "out.txt", "sample_marked.txt", "sample.dem (DEM bin) -> out.txt (DEM txt)\n"},
        {{"-s"}, "sample.txt", "out.txt", "sample_again.txt", "sample.txt (DEM txt) -> out.txt (DEM txt)\n"},
        {{"-l"}, "sample.dem", "out.dem", "sample_back.dem", "sample.dem (DEM bin) -> out.dem (DEM bin)\n"},
        {{"-l", "-f"}, "sample.dem", "out.dem", "sample_fixed.dem",
         "sample.dem (DEM bin) -> out.dem (DEM bin) multi-level fixed\n"},
        {{"-l"}, "sample.txt", "out.dem", "sample_back.dem", "sample.txt (DEM txt) -> out.dem (DEM bin)\n"},
        {{"-l", "-f"}, "sample.txt", "out.dem", "sample_fixed.dem",
         "sample.txt (DEM txt) -> out.dem (DEM bin) multi-level fixed\n"},
        // A forced game: the binary test still tells binary from text.
        {{"-g", "quake", "-s"}, "sample.dem", "out.txt", "sample.txt", "sample.dem (DEM bin) -> out.txt (DEM txt)\n"},
        {{"-g", "q", "-l"}, "sample.txt", "out.dem", "sample_back.dem", "sample.txt (DEM txt) -> out.dem (DEM bin)\n"},
    };
    for (auto& c : cases) {
        sample_dir sample;
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {c.input, c.output});
        process_result result = run_zorv(args, sample.dir.path);
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, c.announcement);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(read_file(sample.dir.file(c.output)), fixture(c.expected));
        EXPECT_EQ(read_file(sample.dir.file(c.input)), fixture(c.input)) << "the input is never changed";
    }
}

// The text of a text is the text again: only the source line changes.
TEST(DemConvert, TextOfTextIsAFixedPoint) {
    sample_dir sample;
    ASSERT_EQ(run_zorv({"-s", "sample.txt", "again.txt"}, sample.dir.path).status, 0);
    ASSERT_EQ(run_zorv({"-s", "again.txt", "third.txt"}, sample.dir.path).status, 0);
    std::string again = read_file(sample.dir.file("again.txt"));
    std::string third = read_file(sample.dir.file("third.txt"));
    EXPECT_EQ(third.substr(third.find('\n')), again.substr(again.find('\n')));
    EXPECT_EQ(third.substr(0, third.find('\n')), "// source: DEM text file again.txt\r");
}

// A time whose eight decimals read back one float off is written with the
// digits it needs: binary to text to binary gives the same file.
TEST(DemConvert, TimesReadBackAsTheSameFloat) {
    sample_dir sample;
    std::string text = fixture("sample.txt");
    const std::string time = "time 0.50000000s;";
    ASSERT_NE(text.find(time), std::string::npos);
    text.replace(text.find(time), time.size(), "time 0.0285947323s;");
    write_file(sample.dir.file("edited.txt"), text);
    ASSERT_EQ(run_zorv({"-l", "edited.txt", "first.dem"}, sample.dir.path).status, 0);
    ASSERT_EQ(run_zorv({"-s", "first.dem", "first.txt"}, sample.dir.path).status, 0);
    ASSERT_EQ(run_zorv({"-l", "first.txt", "second.dem"}, sample.dir.path).status, 0);
    EXPECT_NE(read_file(sample.dir.file("first.txt")).find("time 0.028594732s;"), std::string::npos);
    EXPECT_EQ(read_file(sample.dir.file("second.dem")), read_file(sample.dir.file("first.dem")));
}

TEST(DemConvert, DashIsStandardOutputForBinaryOutput) {
    for (const char* input : {"sample.dem", "sample.txt"}) {
        sample_dir sample;
        process_result result = run_zorv({"-l", input, "-"}, sample.dir.path);
        EXPECT_EQ(result.status, 0) << input;
        EXPECT_EQ(result.out, fixture("sample_back.dem")) << input;
        EXPECT_EQ(result.err, std::string(input) + (input[7] == 'd' ? " (DEM bin)" : " (DEM txt)") + " -> - (DEM bin)\n");
    }
}

// "-" as an input is standard input, not a file of that name.
TEST(DemConvert, AnInputNamedDashIsStandardInput) {
    sample_dir sample;
    write_file(sample.dir.file("-"), "not a demo");
    process_result result = run_process(ZORV_BIN, {"-l", "-", "out.dem"}, fixture("sample.dem"), sample.dir.path);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "- (DEM bin) -> out.dem (DEM bin)\n");
    EXPECT_EQ(read_file(sample.dir.file("out.dem")), fixture("sample_back.dem"));
}

// Characters the scanner does not know pass through to standard output;
// when that carries the binary, they go to standard error instead, so the
// binary stays whole.
TEST(DemConvert, StrayTextCharactersStayOutOfBinaryOnStandardOutput) {
    sample_dir sample;
    std::string text = fixture("sample.txt");
    text.insert(text.find("block {"), "+ # \r\n");
    write_file(sample.dir.file("stray.txt"), text);

    process_result to_stdout = run_zorv({"-l", "stray.txt", "-"}, sample.dir.path);
    EXPECT_EQ(to_stdout.status, 0);
    EXPECT_EQ(to_stdout.out, fixture("sample_back.dem"));
    EXPECT_EQ(to_stdout.err, "stray.txt (DEM txt) -> - (DEM bin)\n+#");

    process_result to_file = run_zorv({"-l", "stray.txt", "out.dem"}, sample.dir.path);
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(to_file.out, "+#");
    EXPECT_EQ(read_file(sample.dir.file("out.dem")), fixture("sample_back.dem"));
}

TEST(DemConvert, MarkStepCommentsAreNotWrittenToBinary) {
    sample_dir sample;
    ASSERT_EQ(run_zorv({"-s", "-m", "1", "sample.dem", "marked.txt"}, sample.dir.path).status, 0);
    process_result result = run_zorv({"-l", "marked.txt", "out.dem"}, sample.dir.path);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(sample.dir.file("out.dem")), fixture("sample_back.dem"));
}

TEST(DemConvert, ErrorsStopTheConversionAndLeaveNoOutput) {
    sample_dir sample;
    std::string text = fixture("sample.txt");
    // The third block's camera loses a value: a syntax error in its line.
    const std::size_t camera = text.find(" camera 10.5000000 90.0000000 0.00000000;");
    text.replace(camera, 41, " camera 10.5000000 90.0000000;");
    write_file(sample.dir.file("broken.txt"), text);
    process_result result = run_zorv({"-l", "broken.txt", "out.dem"}, sample.dir.path);
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.err.find("parse error"), std::string::npos) << result.err;
    // The blocks before the error went to a temporary file, which is gone
    // with the output it would have become.
    EXPECT_FALSE(std::filesystem::exists(sample.dir.file("out.dem")));
    for (const auto& entry : std::filesystem::directory_iterator(sample.dir.path))
        EXPECT_EQ(entry.path().filename().string().rfind(".zorv-", 0), std::string::npos) << entry.path();

    process_result missing = run_zorv({"-s", "gone.dem", "out.txt"}, sample.dir.path);
    EXPECT_NE(missing.status, 0);
}

// A hand-edited value that its binary field cannot hold ends the run with a
// syntax error naming the line and the field; the blocks before it are
// written (or nothing at all), never a block with a cut or widened value.
// Each edit is in the third block of the sample and keeps the line count.
TEST(DemConvert, ValuesTheirFieldsCannotHoldAreRefused) {
    const struct {
        const char* what;
        const char* line;      // a line of the third block (the first one after the camera that holds it)
        const char* edited;    // what it becomes
        const char* message;
    } cases[] = {
        {"updateentity frame beyond its byte", "  frame 3;", "  frame 300;", "300 does not fit the byte field frame"},
        {"updateentity coordinate beyond a coord", "  origin_x 10.0000000;", "  origin_x 4096.00000;",
         "4096.00000 does not fit the coord field origin_x"},
        // A channel above 7 or an entity above 8191 takes a byte and a short
        // of their own (sound bit 3); beyond those they do not fit.
        {"sound channel beyond a byte", "  channel 1;", "  channel 256;", "256 does not fit the byte field channel"},
        {"sound channel below 0", "  channel 1;", "  channel -1;", "-1 does not fit the byte field channel"},
        {"sound entity beyond a short", "  entity 1;\r\n  soundnum", "  entity 65536;\r\n  soundnum",
         "65536 does not fit the short field entity"},
        {"sound volume above 1", "  vol 1.00000000;", "  vol 1.50000000;", "1.50000000 does not fit the byte field vol"},
        {"sound volume below 0", "  vol 1.00000000;", "  vol -0.100000001;",
         "-0.100000001 does not fit the byte field vol"},
        {"sound attenuation of 4", "  attenuation 1.00000000;", "  attenuation 4.00000000;",
         "4.00000000 does not fit the byte field attenuation"},
        // A sound number above 255 takes a short (sound bit 4).
        {"sound number beyond a short", "  soundnum 1;", "  soundnum 65536;",
         "65536 does not fit the short field soundnum"},
        {"stopsound entity beyond its 13 bits", " time 0.50000000s;",
         " time 0.50000000s; stopsound { channel 0; entity 9000; }", "9000 does not fit the 13-bit field entity"},
        {"updatecolors colour beyond its 4 bits", " time 0.50000000s;",
         " time 0.50000000s; updatecolors { player 0; colors 1 16; }", "16 does not fit the 4-bit field colors"},
        {"clientdata weapon number 10", "  weapons 1 2;", "  weapons 1 2 10;",
         "10 does not fit the item bit field weapons"},
        {"clientdata active weapon 0", "  weapon 2;", "  weapon 0;", "0 does not fit the item bit field weapon"},
        {"clientdata key 3", "  health 100;", "  health 100; keys 3;", "3 does not fit the item bit field keys"},
        {"clientdata velocity beyond a signed byte", "  health 100;", "  health 100; vel_x 128.000000;",
         "128.000000 does not fit the signed byte field vel_x"},
        {"clientdata punch angle below a signed byte", "  health 100;", "  health 100; angles_2 -129.000000;",
         "-129.000000 does not fit the signed byte field angles_2"},
        {"clientdata health beyond its short", "  health 100;", "  health 65536;",
         "65536 does not fit the short field health"},
        {"particle velocity of 8", " time 0.50000000s;",
         " time 0.50000000s; particle { origin 0.0 0.0 0.0; vel 8.0 0.0 0.0; count 1; color 1; }",
         "8.00000000 does not fit the signed byte field vel"},
        {"localsound mask beyond a byte", " time 0.50000000s;", " time 0.50000000s; localsound 9 256;",
         "256 does not fit the byte field localsound"},
        {"unknown data beyond a byte", " time 0.50000000s;", " time 0.50000000s; unknown { id 200; data 1 256; }",
         "256 does not fit the byte field data"},
    };
    const std::string text = fixture("sample.txt");
    const std::size_t third_block = text.find(" camera 10.5000000 90.0000000 0.00000000;");
    ASSERT_NE(third_block, std::string::npos);
    // The track text and the first two blocks.
    const std::string before = fixture("sample_back.dem").substr(0, 133);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sample_dir sample;
        std::string edited = text;
        const std::size_t at = edited.find(c.line, third_block);
        ASSERT_NE(at, std::string::npos);
        edited.replace(at, std::strlen(c.line), c.edited);
        const long line = 1 + static_cast<long>(std::count(edited.begin(), edited.begin() + static_cast<long>(at), '\n'));
        write_file(sample.dir.file("edited.txt"), edited);
        process_result result = run_zorv({"-l", "edited.txt", "out.dem"}, sample.dir.path);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "edited.txt (DEM txt) -> out.dem (DEM bin)\n" + std::string("zorv") +
                                  ": Syntax error in line " + std::to_string(line) + ". " + c.message + ".\n");
        if (access(sample.dir.file("out.dem").c_str(), F_OK) == 0) {
            EXPECT_EQ(read_file(sample.dir.file("out.dem")), before);
        }
    }
}

// A full disk is an error, whichever writer meets it.
TEST(DemConvert, AFullOutputEndsTheRunWithTheSystemsError) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this system";
    for (const char* option : {"-s", "-l"}) {
        for (const char* input : {"sample.dem", "sample.txt"}) {
            sample_dir sample;
            process_result result = run_zorv({option, input, "/dev/full"}, sample.dir.path);
            SCOPED_TRACE(std::string(option) + " " + input);
            EXPECT_EQ(result.status, ENOSPC);
            EXPECT_NE(result.err.find(error_line("/dev/full", std::strerror(ENOSPC))), std::string::npos) << result.err;
        }
    }
}

TEST(DemDispatch, EachActionReachesItsDemConversion) {
    sample_dir sample;
    write_file(sample.dir.file("x.lmp"), std::string(40, 'x'));
    struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"-l", "sample.dem", "b.txt", "c.dem"}, 20001, error_line("command line", "too many arguments")},
        {{"-l", "sample.txt", "b.txt", "c.dem"}, 20001, error_line("command line", "too many arguments")},
        {{"-s", "sample.dem", "sample.dem"}, 22, error_line("sample.dem", "output is the same file as input sample.dem")},
        {{"-l", "sample.txt", "sample.txt"}, 22, error_line("sample.txt", "output is the same file as input sample.txt")},
        {{"-r", "sample.dem"}, 20018, error_line("game type", "not supported yet")},
        {{"-c", "sample.txt"}, 20018, error_line("game type", "not supported yet")},
        // -f takes binary DEM files only; a DEM text is of no game it repairs.
        {{"-f", "sample.txt"}, 20018, error_line("game type of sample.txt", "not supported yet")},
        // A forced Quake sends any file to the DEM text reader.
        {{"-g", "quake", "-s", "x.lmp", "b.txt"}, 20025,
         "x.lmp (DEM txt) -> b.txt (DEM txt)\n" +
             error_line("x.lmp: line 1: unparsed text near `" + std::string(40, 'x') + "'",
                        "DEM parsing: unrecognized token")},
    };
    for (auto& c : cases) {
        process_result result = run_zorv(c.args, sample.dir.path);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(result.status, exit_status(c.status));
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(read_file(sample.dir.file("sample.dem")), fixture("sample.dem"));
    EXPECT_EQ(read_file(sample.dir.file("sample.txt")), fixture("sample.txt"));
}

// A 999 level with float coords beyond 4096 and the wide sound and
// baseline forms, then a 666 level with bits only `mask` keeps: back
// through the text byte for byte (the fixture is also a fuzz seed).
TEST(DemConvert, ExtendedProtocolFixtureComesBackThroughText) {
    temp_dir dir;
    write_file(dir.file("ext.dem"), fixture("extended_protocols.dem"));
    ASSERT_EQ(run_zorv({"-s", "ext.dem", "ext.txt"}, dir.path).status, 0);
    const std::string text = read_file(dir.file("ext.txt"));
    EXPECT_NE(text.find("  origin_y -70000.2500;"), std::string::npos) << text;
    EXPECT_NE(text.find("  mask 16385;"), std::string::npos) << text;
    ASSERT_EQ(run_zorv({"-l", "ext.txt", "back.dem"}, dir.path).status, 0);
    EXPECT_EQ(read_file(dir.file("back.dem")), fixture("extended_protocols.dem"));
}

// Found by fuzzing, both files cut short at their end: a 666 level, then a
// serverinfo of a protocol no engine has (its layouts are protocol 15's)
// whose updateentity carries bit 15; and a 24-bit coordinate (a short and
// 255ths) whose fraction the writer once truncated a 255th low. The text
// of each comes back as the same text.
TEST(DemConvert, FuzzFoundFilesComeBackThroughTheirText) {
    for (const char* name : {"unknown_protocol_after_666.dem", "coord24_fraction.dem"}) {
        SCOPED_TRACE(name);
        temp_dir dir;
        write_file(dir.file("odd.dem"), fixture(name));
        ASSERT_EQ(run_zorv({"-s", "odd.dem", "odd.txt"}, dir.path).status, exit_status(20037));
        ASSERT_EQ(run_zorv({"-l", "odd.txt", "back.dem"}, dir.path).status, 0);
        ASSERT_EQ(run_zorv({"-s", "back.dem", "back.txt"}, dir.path).status, 0);
        const std::string text = read_file(dir.file("odd.txt"));
        const std::string again = read_file(dir.file("back.txt"));
        EXPECT_EQ(text.substr(text.find('\n')), again.substr(again.find('\n')));
    }
}
