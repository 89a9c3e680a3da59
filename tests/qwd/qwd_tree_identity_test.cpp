// The decoder and the parser build the same trees: for every block of every
// real QuakeWorld recording, the tree decoded from the bytes and the tree
// parsed from its text agree in every node: keyword or value kind, hint
// (the binary form a writer will use), value and child order. Comments and
// line numbers are left out: the decoder adds the one, the parser the other.
//
// The fixed table of the recordings (qwd_test_support.h) gives each file's
// block count, and the test asserts how many files and trees it compared.
// Skipped when the shared demo folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "qwd/qwd_test_support.h"
#include "support/process.h"
#include "support/tree_compare.h"
#include "tree/quake_driver.h"
#include "tree/text_parse_support.h"
#include "tree/tree_write.h"

namespace {

struct comparison {
    parsed_trees_comparison trees;
    int status = 0;  // the fatal error that ended the reading, 0 for none
    std::string error;
};

// Where decoder and parser differ by design in what no writer looks at, the
// decoded tree is brought to the parser's form before the comparison: the
// speeds of a movement command are bytes before protocol 27 and shorts from
// then on; the decoder gives them the hint of their layout, the parser the
// wider one, and the playerinfo writer takes the width from the output's
// protocol (and refuses a speed that does not fit it).
void as_parser_gives_it(node* list) {
    for (node* n = list; n != nullptr; n = n->next) {
        if (node_is_value(n)) continue;
        if (n->type == KW_SPEED_X || n->type == KW_SPEED_Y || n->type == KW_SPEED_Z)
            node_set_hint_all(node_children(n), HINT_SHORT);
        as_parser_gives_it(node_children(n));
    }
}

// Decodes every block of the file and writes each tree as text; then parses
// the text and compares tree by tree.
comparison compare_file(const std::string& path) {
    comparison result;
    std::vector<node_ptr> decoded;
    temp_dir dir;
    const std::string text_path = dir.file("demo.txt");
    testing::internal::CaptureStderr();
    try {
        qwd_record record;
        qwd_open(record, path.c_str(), "rb");
        text_file text;
        text_file_open(text, text_path.c_str(), "wb");
        auto buffer = std::make_unique<message_buffer>();
        for (record.block_number = 0; qwd_more_blocks(record); ++record.block_number) {
            qwd_read_block(record, *buffer);
            node_ptr block(qwd_decode_block(*buffer, record, false));
            quake_check_block(*buffer, block, ERR_BAD_QWD, record.name.c_str());
            tree_write(&text, block.get(), 0);
            as_parser_gives_it(node_children(block.get()));
            decoded.push_back(std::move(block));
        }
        text_file_close(text);
        qwd_close(record);
    } catch (const fatal_exit& e) {
        result.status = e.status;
    }
    result.error = testing::internal::GetCapturedStderr();
    if (result.status != 0) return result;

    result.trees = compare_with_parsed(decoded, read_file(text_path), qwd_protocol, path, qwd_protocol_extend);
    return result;
}

}  // namespace

TEST(QwdTreeIdentity, DecoderAndParserBuildTheSameTreeForEveryRealBlock) {
    if (shared_demos_dir().empty()) GTEST_SKIP() << "the shared demo folder is absent; no real recordings to compare";
    install_throwing_fatal_hook();
    vocabulary_select(qwd_vocabulary);
    long files = 0, blocks = 0, expected_blocks = 0;
    for (const std::string& path : real_qwd_files()) {
        const real_qwd_recording& r = *real_qwd_recording_named(std::filesystem::path(path).filename().string());
        const comparison c = compare_file(path);
        std::printf("%s: protocol %d, %ld trees compared, %ld differ\n", r.name, r.protocol, c.trees.compared, c.trees.different);
        EXPECT_EQ(c.status, 0) << r.name << ": " << c.error;
        EXPECT_EQ(c.trees.compared, r.blocks) << r.name << ": every block";
        EXPECT_EQ(c.trees.different, 0) << r.name << ": " << c.trees.first;
        ++files;
        expected_blocks += r.blocks;
        blocks += c.trees.compared;
    }
    std::printf("%ld files compared to their end, %ld trees in all\n", files, blocks);
    EXPECT_EQ(files, static_cast<long>(std::size(real_qwd_recordings)));
    EXPECT_EQ(blocks, expected_blocks);
}
