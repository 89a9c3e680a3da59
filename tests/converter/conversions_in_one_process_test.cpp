// Conversions of every Quake-family format and LMP joins run one after
// another in one process, twice and in a mixed order, give the bytes they
// give as separate runs of the program: nothing of one conversion (the
// protocol its input or output announced, the coord sizes, the repair
// count, a join under way) reaches the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/command_options.h"
#include "common/runtime.h"
#include "converter/options.h"
#include "support/process.h"

namespace {

std::string le32(std::int32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}
std::string le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string cstr(const char* text) { return std::string(text) + '\0'; }
std::string dm2_block(const std::string& messages) {
    return le32(static_cast<std::int32_t>(messages.size())) + messages;
}

// Protocol 34: a download carries its data bytes; the stufftext is mended
// by the multi-level repair.
std::string dm2_protocol34() {
    const std::string serverdata = "\x0C" + le32(34) + le32(1) + "\x01" + cstr("") + le16(0) + cstr("q2dm1");
    const std::string download = "\x10" + le16(2) + "\x32\xAB\xCD";
    const std::string stufftext = "\x0B" + cstr("precache 7\n");
    return dm2_block(serverdata + download) + dm2_block(stufftext) + le32(-1);
}

// No serverdata: a download has no data bytes (the nop after it is a
// message). A conversion that inherited protocol 34 would read it as data.
std::string dm2_without_serverdata() { return dm2_block("\x10" + le16(1) + std::string("\x00\x06", 2)) + le32(-1); }

struct job {
    const char* what;
    std::vector<std::string> args;  // the output is added last
};

// The arguments as the program's main takes them, run in this process. The
// exit status: 0, or that of the fatal error that ended the run.
int run_here(const std::vector<std::string>& args) {
    std::vector<std::string> words{"zorv"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    int status = 0;
    try {
        command_options options;
        std::vector<std::string> files = read_command_line(static_cast<int>(words.size()), argv.data(), options);
        run_action(options, files);
    } catch (const fatal_exit& e) {
        status = e.status;
    }
    testing::internal::GetCapturedStderr();
    run_exit_status_clear();
    return status;
}

// The output's bytes, or a mark when there is none.
std::string output_of(const std::string& path) {
    return std::filesystem::exists(path) ? read_file(path) : std::string("(no output)");
}

}  // namespace

TEST(ConversionsInOneProcess, GiveTheBytesOfSeparateRuns) {
    install_throwing_fatal_hook();
    temp_dir dir;
    const std::string dem = test_data("dem/extended_protocols.dem");
    const std::string qwd = test_data("qwd/sample.qwd");
    const std::string lmp = test_data("lmp/doom2_dm.lmp");
    const std::string dm2 = dir.file("p34.dm2"), dm2_bare = dir.file("bare.dm2");
    write_file(dm2, dm2_protocol34());
    write_file(dm2_bare, dm2_without_serverdata());
    // The texts the conversions from text read, made by separate runs.
    const std::string dem_text = dir.file("dem.txt"), qwd_text = dir.file("qwd.txt");
    const std::string dm2_text = dir.file("dm2.txt"), lmp_text = dir.file("lmp.txt");
    const std::string bad_lmp_text = dir.file("bad.txt");
    for (const auto& [input, output] : {std::pair{dem, dem_text}, std::pair{qwd, qwd_text}, std::pair{dm2, dm2_text},
                                        std::pair{lmp, lmp_text}})
        ASSERT_EQ(run_zorv({"-s", input, output}).status, 0) << input;
    write_file(bad_lmp_text, "HeaderStart\r\nGame: DOOM2\r\n");

    const std::vector<job> jobs = {
        {"DEM bin to txt", {"-s", dem}},
        {"DEM bin to txt with offsets", {"-s", "-m", "1", dem}},
        {"DEM txt to bin", {"-l", dem_text}},
        {"QWD bin to bin", {"-l", qwd}},
        {"QWD txt to bin", {"-l", qwd_text}},
        {"QWD bin to txt", {"-s", qwd}},
        {"DM2 bin to txt, repaired", {"-s", "-f", dm2}},
        {"DM2 bin to txt without serverdata", {"-s", dm2_bare}},
        {"DM2 txt to bin", {"-l", dm2_text}},
        {"DM2 bin to bin without serverdata", {"-l", dm2_bare}},
        {"LMP join", {"-l", lmp_text, lmp_text}},
        {"LMP join ended by a bad text", {"-l", lmp_text, bad_lmp_text}},
    };
    std::vector<std::string> expected;
    std::vector<int> expected_status;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        std::vector<std::string> args = jobs[i].args;
        args.push_back(dir.file("alone" + std::to_string(i)));
        const process_result alone = run_zorv(args);
        expected.push_back(output_of(args.back()));
        expected_status.push_back(alone.status);
    }
    EXPECT_NE(expected_status.back(), 0) << "the bad join must fail";
    EXPECT_EQ(expected.back(), "(no output)");

    const std::vector<std::size_t> orders[] = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
        {7, 3, 11, 0, 6, 10, 4, 9, 1, 5, 8, 2},
    };
    int round = 0;
    for (const std::vector<std::size_t>& order : orders) {
        for (std::size_t i : order) {
            std::vector<std::string> args = jobs[i].args;
            args.push_back(dir.file("round" + std::to_string(round) + "_" + std::to_string(i)));
            EXPECT_EQ(run_here(args), expected_status[i]) << jobs[i].what << ", round " << round;
            EXPECT_EQ(output_of(args.back()), expected[i]) << jobs[i].what << ", round " << round;
        }
        ++round;
    }
}
