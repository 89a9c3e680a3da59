// Where the dispatcher meets real DM2 recordings: each is summarised as
// DM2, and every LMP edit refuses it and leaves it as it was (these files
// used to be taken for LMP demos and rewritten). Skipped without the
// shared demo folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dm2/dm2_test_support.h"
#include "support/process.h"

// Each real file must appear in the recordings table, and its summary must match the table's frame
// count and protocol.
TEST(Dm2Dispatch, RealRecordingsAreSummarisedAsDm2) {
    const std::vector<std::string> paths = real_dm2_paths();
    if (paths.empty()) GTEST_SKIP() << "the shared demo folder is absent; no real DM2 recordings";
    long files = 0;
    for (const std::string& path : paths) {
        const std::string name = std::filesystem::path(path).filename().string();
        const real_dm2_recording* known = real_dm2_recording_named(name);
        // ASSERT ends the test at the first recording missing from the table.
        ASSERT_NE(known, nullptr) << name << " is not in the table of recordings";
        process_result result = run_zorv({"-i", path});
        std::printf("%s", result.err.c_str());
        EXPECT_EQ(result.status, 0) << name;
        // A protocol the conversions refuse is named.
        const std::string refused = dm2_protocol_supported(known->protocol)
                                        ? ""
                                        : ", protocol " + std::to_string(known->protocol) + " (not supported)";
        EXPECT_EQ(result.err, path + ": Quake II (DM2 bin), " + std::to_string(known->frames) + " frames" + refused + "\n");
        ++files;
    }
    // Equal counts mean every table entry was found among the files.
    EXPECT_EQ(files, static_cast<long>(std::size(real_dm2_recordings)));
}

TEST(Dm2Dispatch, LmpEditsRefuseRealRecordingsAndLeaveThemUnchanged) {
    const std::vector<std::string> paths = real_dm2_paths();
    if (paths.empty()) GTEST_SKIP() << "the shared demo folder is absent; no real DM2 recordings";
    // Each LMP edit option alone, and all of them together in one run.
    const std::vector<std::vector<std::string>> edits = {
        {"-c"}, {"-r"}, {"-w", "1"}, {"-p", "1"}, {"-v", "1.9"}, {"-v", "1.9", "-p", "1", "-r", "-c", "-w", "5"},
    };
    temp_dir dir;
    long refusals = 0;
    for (const std::string& path : paths) {
        const std::string name = std::filesystem::path(path).filename().string();
        // Each recording is copied into the temp folder, and the copy must stay byte-identical
        // after every refused edit.
        const std::string original = read_file(path);
        const std::string copy = dir.file(name);
        write_file(copy, original);
        for (const auto& edit : edits) {
            // Both the in-place form and the form naming a separate output are tried.
            for (bool into_second_file : {false, true}) {
                std::vector<std::string> args = edit;
                args.push_back(name);
                if (into_second_file) args.push_back("edited.lmp");
                process_result result = run_zorv(args, dir.path);
                const std::string what = name + " with " + args[0] + (into_second_file ? " into a second file" : "");
                EXPECT_NE(result.status, 0) << what;
                EXPECT_EQ(result.err, std::string("zorv") + ": game type: not supported yet\n") << what;
                EXPECT_EQ(read_file(copy), original) << what;
                // A refused edit must not create the second file either.
                EXPECT_FALSE(std::filesystem::exists(dir.file("edited.lmp"))) << what;
                ++refusals;
            }
        }
    }
    std::printf("%ld edits refused on %zu recordings\n", refusals, paths.size());
    // Two runs per edit for each table recording, which assumes every table recording was found.
    EXPECT_EQ(refusals, static_cast<long>(2 * edits.size() * std::size(real_dm2_recordings)));
}

// Binary output and the repair run on a DM2 file as on a DEM file: the
// announcement names both sides and, with -f, how the repair ended.
TEST(Dm2Dispatch, BinaryOutputAndRepairsRunOnDm2Files) {
    temp_dir dir;
    // A one-byte block holding a nop, followed by the end marker.
    const std::string binary = le32(1) + "\6" + le32(-1);
    write_file(dir.file("demo.dm2"), binary);
    write_file(dir.file("demo.txt"), "// a DM2 text\r\n\r\nblock {\r\n nop;\r\n}\r\nendblock;\r\n");
    struct {
        std::vector<std::string> args;
        std::string announcement;
        // For text output the source line is skipped before comparing, because it names the input
        // file.
        std::string output;  // the bytes of out.dm2, or of out.txt after its source line
    } cases[] = {
        {{"-l", "demo.dm2", "out.dm2"}, "demo.dm2 (DM2 bin) -> out.dm2 (DM2 bin)", binary},
        {{"-l", "demo.txt", "out.dm2"}, "demo.txt (DM2 txt) -> out.dm2 (DM2 bin)", binary},
        {{"-g", "q", "-l", "demo.txt", "out.dm2"}, "demo.txt (DM2 txt) -> out.dm2 (DM2 bin)", binary},
        {{"-f", "demo.dm2"}, "demo.dm2 (DM2 bin) -> demo.dm2 (DM2 bin) no reconnect found", ""},
        {{"-s", "-f", "demo.dm2", "out.txt"}, "demo.dm2 (DM2 bin) -> out.txt (DM2 txt) no reconnect found",
         "\r\nblock {\r\n nop;\r\n}\r\nendblock;\r\n"},
        {{"-l", "-f", "demo.txt", "out.dm2"}, "demo.txt (DM2 txt) -> out.dm2 (DM2 bin) no reconnect found", binary},
    };
    for (auto& c : cases) {
        // Labels failures with the second argument, which is the input file name or the -g value.
        SCOPED_TRACE(c.args[1]);
        process_result result = run_zorv(c.args, dir.path);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, c.announcement + "\n");
        // Each output file is checked and deleted so the next case starts without it. The in-place
        // -f case writes neither file.
        if (std::filesystem::exists(dir.file("out.dm2"))) {
            EXPECT_EQ(read_file(dir.file("out.dm2")), c.output);
            std::filesystem::remove(dir.file("out.dm2"));
        } else if (std::filesystem::exists(dir.file("out.txt"))) {
            const std::string text = read_file(dir.file("out.txt"));
            EXPECT_EQ(text.substr(text.find('\n') + 1), c.output);
            std::filesystem::remove(dir.file("out.txt"));
        }
    }
    // After the in-place repair the original binary bytes are still there.
    EXPECT_EQ(read_file(dir.file("demo.dm2")), binary);
}

TEST(Dm2Dispatch, BinaryToTextWithOffsetsAndTextToText) {
    temp_dir dir;
    const std::string serverdata =
        bytes({12}) + le32(34) + le32(7) + bytes({1}) + cstr("baseq2") + le16(0) + cstr("The Edge");
    const std::string configstring = bytes({13}) + le16(33) + cstr("models/a.md2");
    const std::string first = serverdata + configstring;
    // 0x86 is a unicast prefix on a nop with value 1. Then spawnbaseline reads one bits byte of 0
    // and entity 8.
    const std::string third = bytes({0x86, 1, 14, 0, 8});
    // Offsets: serverdata starts at 0x4 after the length and takes 28 bytes, so configstring is at
    // 0x20. The 16-byte configstring ends at 48, the zero-length block takes 48 to 52, and the
    // third block's messages start at 56 = 0x38. Spawnbaseline comes two bytes later at 0x3A. The
    // betweenblock counts as block 1, so the last block is numbered 2.
    write_file(dir.file("demo.dm2"), le32(static_cast<std::int32_t>(first.size())) + first + le32(0) +
                                         le32(static_cast<std::int32_t>(third.size())) + third + le32(-1));
    // Joins the lines with CRLF, the line ending the text output uses.
    auto lines = [](std::initializer_list<const char*> list) {
        std::string text;
        for (const char* line : list) text += std::string(line) + "\r\n";
        return text;
    };
    const std::string serverdata_text = lines({" serverdata {", "  serverversion 34;", "  key 7;", "  isdemo 1;",
                                               "  game \"baseq2\";", "  client 0;", "  mapname \"The Edge\";", " }"});

    process_result result = run_zorv({"-s", "-m", "1", "demo.dm2", "demo.txt"}, dir.path);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "demo.dm2 (DM2 bin) -> demo.txt (DM2 txt)\n");
    EXPECT_EQ(read_file(dir.file("demo.txt")),
              lines({"// source: DM2 binary file demo.dm2", "", "block { // 0", "  // 0x00000004"}) + serverdata_text +
                  lines({"  // 0x00000020", " configstring {", "  index 33; // model[1]",
                         "  string \"models/a.md2\";", " }", "}", "betweenblock;", "block { // 2", "  // 0x00000038",
                         " unicast 1;", " nop;", "  // 0x0000003A", " spawnbaseline {", "  entity 8;", " }", "}",
                         "endblock;"}));

    // Text to text keeps the statements and drops the comments.
    result = run_zorv({"-s", "demo.txt", "clean.txt"}, dir.path);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "demo.txt (DM2 txt) -> clean.txt (DM2 txt)\n");
    EXPECT_EQ(read_file(dir.file("clean.txt")),
              lines({"// source: DM2 text file demo.txt", "", "block {"}) + serverdata_text +
                  lines({" configstring {", "  index 33;", "  string \"models/a.md2\";", " }", "}", "betweenblock;",
                         "block {", " unicast 1;", " nop;", " spawnbaseline {", "  entity 8;", " }", "}", "endblock;"}));
}
