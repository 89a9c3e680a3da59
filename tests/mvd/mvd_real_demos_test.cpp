// The real MVD recordings beside the repository (the shared demos2/mvd
// folder): every block decodes, every file gives its own bytes back
// through the four conversions, the decoder and the parser build the same
// tree for every block, and the summary names the map, the players and the
// length. Skipped when the folder is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "mvd/mvd.h"
#include "mvd/mvd_vocabulary.h"
#include "support/process.h"
#include "support/tree_compare.h"
#include "tree/quake_driver.h"
#include "tree/text_parse_support.h"
#include "tree/tree_write.h"

namespace {

// The recordings and what a walk of them finds: blocks, hidden messages.
struct real_mvd_recording {
    const char* name;
    long blocks;
    long hidden;
    // The summary line holds these.
    const char* summary_parts[4];
};

constexpr real_mvd_recording real_mvd_recordings[] = {
    {"QW-Group_overkill.mvd", 2288, 0, {"2288 frames", "e1m7 \"The House of Chthon\"", "(DVC)-Crypto:4", "1:53"}},
    {"QW-Group_speed-4.mvd", 657, 0, {"657 frames", "dm2 \"Claustrophobopolis\"", "D2D.Cinclant:0", "0:28"}},
    {"Suddendeath-qw_1on1_reppie_vs_locust_aerowalk.mvd", 42063, 0,
     {"aerowalk \"Aerowalk\"", "server Quakeworld.dk KTX #3", "reppie:18 locust:17", "10:18"}},
    {"Suddendeath-qw_tricks_bent_ztricks.mvd", 1114, 0, {"1114 frames", "ztricks", "bent:0", "0:50"}},
    {"vikpe_1on1_milton_vs_mushi_tron_20240616-1719.mvd", 24648, 118,
     {"tron \"Megatron . by alice\"", "mushi:2 Milton:8", "2:54", "2024-06-16 17:19:29 UTC"}},
    {"vikpe_ffa_5_dm4_20240501-1229.mvd", 11244, 261,
     {"dm4 \"The Bad Place\"", "server QUAKE.SE KTX:28505", "/ bro:6 / goldenboy:5 / tincan:8 / grue:6", "1:14"}},
};

// Builds the recordings folder as a sibling of the shared demos folder: a demos folder of
// "/x/demos" gives "/x/demos2/mvd". It returns an empty string when no demos folder is known or
// the result is not a directory, and every test skips on that empty string.
std::string mvd_folder() {
    const std::string demos = shared_demos_dir();
    if (demos.empty()) return {};
    const std::string folder = std::filesystem::path(demos).parent_path().string() + "/demos2/mvd";
    // The error_code overload makes a failed check give false rather than throw, so an unreadable
    // folder also counts as absent.
    std::error_code ignored;
    return std::filesystem::is_directory(folder, ignored) ? folder : std::string();
}

// What decode_file gathers from one recording: the owned tree of each block in file order, hidden
// and unknown message counts, the fatal status (0 when decoding finished), captured stderr and the
// text that was written.
struct walk {
    std::vector<node_ptr> trees;
    long hidden = 0;
    long unknown = 0;
    int status = 0;
    std::string error;
    std::string text;
};

// Walks only the sibling chain through next, so messages nested deeper inside a child are not
// counted.
void count(const node* list, walk& result) {
    for (const node* n = list; n != nullptr; n = n->next) {
        if (n->type == KW_HIDDEN) ++result.hidden;
        if (n->type == KW_UNKNOWN) ++result.unknown;
    }
}

// Decodes every block, keeps the trees and writes them as text.
walk decode_file(const std::string& path, const temp_dir& dir) {
    walk result;
    // Fatal errors raise fatal_exit, which the catch below turns into result.status, so a damaged
    // recording fails this test instead of ending the process.
    install_throwing_fatal_hook();
    vocabulary_select(mvd_vocabulary);
    const std::string text_path = dir.file("demo.txt");
    // Stderr is captured before any work, and it is read back after the try so that both the
    // normal path and the fatal path collect it.
    testing::internal::CaptureStderr();
    try {
        mvd_record record;
        mvd_open(record, path.c_str(), "rb");
        text_file text;
        text_file_open(text, text_path.c_str(), "wb");
        auto buffer = std::make_unique<message_buffer>();
        // The loop keeps record.block_number current so that each block is read and checked under
        // its own number.
        for (record.block_number = 0; mvd_more_blocks(record); ++record.block_number) {
            mvd_read_block(record, *buffer);
            node_ptr block(mvd_decode_block(*buffer, record, false));
            // A block that fails this check ends decoding with ERR_BAD_MVD under the recording's
            // name.
            quake_check_block(*buffer, block, ERR_BAD_MVD, record.name.c_str());
            count(node_children(block.get()), result);
            // The tree is written before it is moved into the vector, because block is empty after
            // the move.
            tree_write(&text, block.get(), 0);
            result.trees.push_back(std::move(block));
        }
        // The text file is closed before read_file below reads it back.
        text_file_close(text);
        mvd_close(record);
    } catch (const fatal_exit& e) {
        result.status = e.status;
    }
    result.error = testing::internal::GetCapturedStderr();
    result.text = read_file(text_path);
    return result;
}

}  // namespace

// For each recording, counts blocks with the binary detector and decodes them to trees and text.
// The text is then parsed again, and every parsed tree must match the decoded one.
TEST(MvdRealDemos, EveryBlockDecodesAndTheParserBuildsTheSameTree) {
    const std::string folder = mvd_folder();
    if (folder.empty()) GTEST_SKIP() << "the shared demos2/mvd folder is absent; no real MVD recordings to read";
    long files = 0, blocks = 0, expected_blocks = 0;
    for (const real_mvd_recording& r : real_mvd_recordings) {
        const std::string path = folder + "/" + r.name;
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        // The block count from mvd_detect_binary must agree with the table before any decoding is
        // done.
        EXPECT_EQ(mvd_detect_binary(path.c_str()), r.blocks) << r.name;
        temp_dir dir;
        walk w = decode_file(path, dir);
        ASSERT_EQ(w.status, 0) << r.name << ": " << w.error;
        EXPECT_EQ(static_cast<long>(w.trees.size()), r.blocks) << r.name;
        EXPECT_EQ(w.hidden, r.hidden) << r.name;
        EXPECT_EQ(w.unknown, 0) << r.name << ": every message has a layout";
        vocabulary_select(mvd_vocabulary);
        // Parses the written text with the MVD protocol and compares each parsed tree with the
        // decoded tree of the same position. c.first holds the first difference, for the failure
        // message.
        const parsed_trees_comparison c = compare_with_parsed(w.trees, w.text, mvd_protocol, r.name, mvd_protocol_extend);
        EXPECT_EQ(c.compared, r.blocks) << r.name;
        EXPECT_EQ(c.different, 0) << r.name << ": " << c.first;
        ++files;
        blocks += c.compared;
        expected_blocks += r.blocks;
    }
    std::printf("%ld MVD files decoded and parsed, %ld trees compared\n", files, blocks);
    // The ASSERTs inside the loop end the test at the first missing or failing recording, so
    // reaching this line means every table entry was handled.
    EXPECT_EQ(files, static_cast<long>(std::size(real_mvd_recordings)));
    EXPECT_EQ(blocks, expected_blocks);
}

// binary to binary, binary to text to binary, and binary to text to text
// to binary give the recording's own bytes.
TEST(MvdRealDemos, EveryRecordingComesBackByteForByteThroughTheFourConversions) {
    const std::string folder = mvd_folder();
    if (folder.empty()) GTEST_SKIP() << "the shared demos2/mvd folder is absent; no real MVD recordings to convert";
    long files = 0, blocks = 0;
    for (const real_mvd_recording& r : real_mvd_recordings) {
        const std::string path = folder + "/" + r.name;
        const std::string original = read_file(path);
        temp_dir dir;
        // The -l run writes the binary straight to binary. Relative names such as copy.mvd are
        // resolved in dir.path.
        ASSERT_EQ(run_zorv({"-l", path, "copy.mvd"}, dir.path).status, 0) << r.name;
        EXPECT_TRUE(read_file(dir.file("copy.mvd")) == original) << r.name << ": binary to binary";
        const process_result to_text = run_zorv({"-s", path, "demo.txt"}, dir.path);
        ASSERT_EQ(to_text.status, 0) << r.name << ": " << to_text.err;
        // The stderr of -s names the detected input form and the output form, which shows the
        // recording was read as binary MVD.
        EXPECT_NE(to_text.err.find("(MVD bin) -> demo.txt (MVD txt)"), std::string::npos) << to_text.err;
        ASSERT_EQ(run_zorv({"-l", "demo.txt", "back.mvd"}, dir.path).status, 0) << r.name;
        EXPECT_TRUE(read_file(dir.file("back.mvd")) == original) << r.name << ": binary to text to binary";
        // Converting the text to text first means the final binary is rebuilt from text the tool
        // wrote from its own text, not from the binary.
        ASSERT_EQ(run_zorv({"-s", "demo.txt", "clean.txt"}, dir.path).status, 0) << r.name;
        ASSERT_EQ(run_zorv({"-l", "clean.txt", "again.mvd"}, dir.path).status, 0) << r.name;
        EXPECT_TRUE(read_file(dir.file("again.mvd")) == original) << r.name << ": text to text to binary";
        ++files;
        // The block total comes from the table, not from the conversions; it is only printed.
        blocks += r.blocks;
    }
    std::printf("%ld MVD files, %ld blocks, byte for byte through the four conversions\n", files, blocks);
    EXPECT_EQ(files, static_cast<long>(std::size(real_mvd_recordings)));
}

// The -i summary goes to stderr. The table's parts are matched as substrings, so their order and
// the text between them are not checked.
TEST(MvdRealDemos, TheSummaryNamesMapPlayersAndLength) {
    const std::string folder = mvd_folder();
    if (folder.empty()) GTEST_SKIP() << "the shared demos2/mvd folder is absent; no real MVD recordings to summarise";
    for (const real_mvd_recording& r : real_mvd_recordings) {
        const std::string path = folder + "/" + r.name;
        const process_result info = run_zorv({"-i", path});
        EXPECT_EQ(info.status, 0) << r.name << ": " << info.err;
        EXPECT_NE(info.err.find("QuakeWorld (MVD bin)"), std::string::npos) << info.err;
        for (const char* part : r.summary_parts)
            EXPECT_NE(info.err.find(part), std::string::npos) << r.name << ": no \"" << part << "\" in " << info.err;
    }
    // The JSON form goes to stdout. Its duration of 74.295 seconds is the same length the table
    // gives as "1:14" for this recording, and the player name keeps its leading "/ ", with an
    // empty team.
    const process_result json = run_zorv({"-i", "--json", folder + "/vikpe_ffa_5_dm4_20240501-1229.mvd"});
    EXPECT_EQ(json.status, 0);
    for (const char* part : {"\"map\":\"dm4\"", "\"map_title\":\"The Bad Place\"", "\"server\":\"QUAKE.SE KTX:28505\"",
                             "{\"name\":\"/ tincan\",\"team\":\"\",\"frags\":8}", "\"duration\":74.295",
                             "\"protocol\":28", "\"extensions\":[\"MVD1 0x00000020\"]"})
        EXPECT_NE(json.out.find(part), std::string::npos) << "no " << part << " in " << json.out;
}
