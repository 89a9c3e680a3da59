// Damaged QWD files through the converter: each ends with the error line
// that names the file and leaves no output behind (a failed conversion never
// replaces a file); numbers outside the name lists are no fault. The fixtures come from
// tests/data/qwd/make_fixtures.py.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/runtime.h"
#include "qwd/qwd_test_support.h"
#include "support/process.h"

TEST(QwdBadInput, EachFaultEndsWithTheFilesErrorLine) {
    const struct {
        const char* file;
        bool forced;  // a file the block walk refuses is read only with the game forced
        int status;   // 0: converts
        const char* error;
        long blocks_written;  // blocks in the text
    } cases[] = {
        {"sample.qwd", false, 0, "", 5},
        {"outside_lists.qwd", false, 0, "", 2},
        {"unterminated_string.qwd", false, ERR_BAD_QWD, "bad QWD file", 0},
        {"past_block.qwd", false, ERR_BAD_QWD, "bad QWD file", 0},
        {"too_many_names.qwd", false, ERR_BAD_QWD, "bad QWD file", 0},
        {"cut.qwd", true, ERR_READ, "read error", 0},
        {"type3.qwd", true, ERR_READ, "read error", 0},
    };
    temp_dir dir;
    for (const auto& c : cases) {
        const std::string input = test_data(std::string("qwd/") + c.file);
        const std::string output = dir.file(std::string(c.file) + ".txt");
        std::vector<std::string> args = {"-s", input, output};
        if (c.forced) args.insert(args.begin(), {"-g", "quakeworld"});
        const process_result r = run_zorv(args);
        EXPECT_EQ(r.status, c.status & 0xFF) << c.file << ": " << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find(": " + input + ": " + c.error + "\n"), std::string::npos) << c.file << ": " << r.err;
        }
        if (c.status != 0) {
            EXPECT_FALSE(std::filesystem::exists(output)) << c.file;
            continue;
        }
        const std::string text = read_file(output);
        long blocks = 0;
        for (const char* keyword : {"\nsblock {", "\ncblock {", "\nfblock {"})
            for (std::size_t at = text.find(keyword); at != std::string::npos; at = text.find(keyword, at + 1)) ++blocks;
        EXPECT_EQ(blocks, c.blocks_written) << c.file;
    }
}

TEST(QwdBadInput, NumbersOutsideTheListsGetNoName) {
    temp_dir dir;
    const std::string output = dir.file("out.txt");
    ASSERT_EQ(run_zorv({"-s", test_data("qwd/outside_lists.qwd"), output}).status, 0);
    const std::string text = read_file(output);
    EXPECT_NE(text.find("default_modelindex 200;\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("modelindex 250;\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("soundnum 240;\r\n"), std::string::npos) << text;
}
