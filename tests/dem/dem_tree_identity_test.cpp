// The decoder and the parser build the same trees: for every block of every
// real recording, the tree decoded from the bytes and the tree parsed from
// its text agree in every node: keyword or value kind, hint (the binary
// form a writer will use), value and child order. Comments and line numbers
// are left out: the decoder adds the one, the parser the other.
//
// The fixed table of the recordings (dem_test_support.h) gives each file's
// protocol and block count, and the test asserts how many files and trees
// it compared. Skipped when the shared demo folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "dem/dem.h"
#include "dem/dem_test_support.h"
#include "support/process.h"
#include "support/tree_compare.h"
#include "tree/quake_driver.h"
#include "tree/text_parse_support.h"
#include "tree/tree_write.h"

namespace {

struct comparison {
    parsed_trees_comparison trees;
    int protocol = 0;
};

// Decodes every block of the file and writes each tree as text; then parses
// the text and compares tree by tree. Protocols other than 15 are read as
// protocol 15 up to the first block that does not decode.
comparison compare_file(const std::string& path) {
    comparison result;
    std::vector<node_ptr> decoded;
    temp_dir dir;
    const std::string text_path = dir.file("demo.txt");
    {
        dem_record record;
        dem_open(record, path.c_str(), "rb");
        text_file text;
        text_file_open(text, text_path.c_str(), "wb");
        decoded.emplace_back(dem_read_track(record));
        tree_write(&text, decoded.back().get(), 0);
        auto buffer = std::make_unique<message_buffer>();
        for (record.block_number = 0; dem_more_blocks(record); ++record.block_number) {
            dem_read_block(record, *buffer);
            node_ptr block(dem_decode_block(*buffer, record, false));
            if (buffer->overrun) break;
            for (const node* n = node_children(block.get()); n != nullptr && result.protocol == 0; n = n->next)
                if (n->type == KW_SERVERINFO) result.protocol = node_int(node_children(node_children(n)));
            tree_write(&text, block.get(), 0);
            decoded.push_back(std::move(block));
        }
        text_file_close(text);
        dem_close(record);
    }
    result.trees = compare_with_parsed(decoded, read_file(text_path), dem_protocol, path);
    return result;
}

}  // namespace

TEST(DemTreeIdentity, DecoderAndParserBuildTheSameTreeForEveryRealBlock) {
    const std::string folder = shared_demos_dir();
    if (folder.empty()) GTEST_SKIP() << "the shared demo folder is absent; no real recordings to compare";
    install_throwing_fatal_hook();
    vocabulary_select(dem_vocabulary);
    long files = 0, blocks = 0, expected_blocks = 0;
    for (const real_dem_recording& r : real_dem_recordings) {
        const std::string path = folder + "/dem/" + r.name;
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(dem_detect_binary(path.c_str()), r.blocks) << r.name;
        if (r.blocks == 0) continue;
        comparison c = compare_file(path);
        std::printf("%s: protocol %d, %ld trees compared, %ld differ\n", r.name, c.protocol, c.trees.compared, c.trees.different);
        EXPECT_EQ(c.protocol, r.protocol) << r.name;
        EXPECT_EQ(c.trees.compared, r.decodable + 1) << r.name << ": the track and every decodable block";
        if (r.decodable == r.blocks) {
            EXPECT_EQ(c.trees.different, 0) << r.name << ": " << c.trees.first;
            ++files;
        }
        expected_blocks += r.decodable + 1;
        blocks += c.trees.compared;
    }
    std::printf("%ld files compared to their end, %ld trees in all\n", files, blocks);
    EXPECT_EQ(files, 6);
    EXPECT_EQ(blocks, expected_blocks);
}
