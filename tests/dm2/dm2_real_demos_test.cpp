// The real recordings of the shared demo folder: every file is recognised
// with its frame count, every block decodes, the protocol 34 ones without an
// `unknown` message, and the tree decoded from each block equals the tree
// the parser builds from its text (hints included, comments left out).
// The fixed table of the recordings (dm2_test_support.h) says what to
// expect, and the test asserts how many files and blocks it checked.
// Skipped when the shared demo folder is absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dm2/dm2_convert.h"
#include "dm2/dm2_test_support.h"
#include "support/process.h"
#include "support/tree_compare.h"
#include "tree/quake_driver.h"
#include "tree/text_parse.h"
#include "tree/text_parse_support.h"

namespace {

struct demo_result {
    long detected = 0;
    long blocks = 0;
    long messages = 0;
    long unknown = 0;  // `unknown` and `bad` messages
    int protocol = -1;  // of the first serverdata
    int status = 0;     // the fatal error that ended the reading, 0 for none
    std::string error;
    long compared = 0;   // trees compared with the parser's
    long different = 0;  // of those, trees that differ
    std::string first_difference;
};

void count_messages(const node* block, demo_result& result) {
    if (block->type != KW_BLOCK) return;
    for (const node* n = node_children(block); n != nullptr; n = n->next) {
        if (n->type == KW_UNICAST || n->type == NODE_EMPTY) continue;
        ++result.messages;
        if (n->type == KW_UNKNOWN || n->type == KW_BAD) ++result.unknown;
        if (n->type == KW_SERVERDATA && result.protocol < 0) result.protocol = node_int(node_children(node_children(n)));
    }
}

// Where decoder and parser differ by design in what no writer looks at, the
// decoded tree is brought to the parser's form before the comparison: a
// BYTEHEX value is one byte whatever its hint (the decoder gives it hint 1,
// the parser HINT_BYTE), and the `areas`, `connected` and `data` nodes that
// hold such bytes are taken by their keyword, not their hint. The
// packetentities writer skips the `remove` flag of an entity by keyword
// (the decoder gives it HINT_MESSAGE, the parser none).
void as_parser_gives_it(node* list) {
    for (node* n = list; n != nullptr; n = n->next) {
        if (n->type == NODE_VALUE_BYTEHEX) n->hint = HINT_BYTE;
        if (node_is_value(n)) continue;
        if (n->type == KW_AREAS || n->type == KW_CONNECTED || n->type == KW_DATA) n->hint = HINT_NONE;
        if (n->type == KW_REMOVE) n->hint = HINT_NONE;
        as_parser_gives_it(node_children(n));
    }
}

std::vector<tree_parts>* parsed = nullptr;
void collect(node* tree, conversion&) { parsed->push_back(tree_parts_of(tree)); }

// Decodes every block and writes it
// as text; then parses the text and compares tree by tree.
demo_result read_demo(const std::string& path) {
    install_throwing_fatal_hook();
    vocabulary_select(dm2_vocabulary);
    demo_result result;
    result.detected = dm2_detect_binary(path.c_str());
    std::vector<tree_parts> decoded;
    temp_dir dir;
    const std::string text_path = dir.file("demo.txt");
    testing::internal::CaptureStderr();
    try {
        dm2_record record;
        dm2_open(record, path.c_str(), "rb");
        text_file text;
        text_file_open(text, text_path.c_str(), "wb");
        conversion run;
        run.text = &text;
        auto buffer = std::make_unique<message_buffer>();
        for (record.block_number = 0; dm2_more_blocks(record); ++record.block_number) {
            dm2_read_block(record, *buffer);
            node_ptr block(dm2_decode_block(*buffer, record, false));
            quake_check_block(*buffer, block, ERR_BAD_DM2, record.name.c_str());
            count_messages(block.get(), result);
            dm2_write_text(block.get(), run);
            as_parser_gives_it(node_children(block.get()));
            decoded.push_back(tree_parts_of(block.get()));
            ++result.blocks;
        }
        text_file_close(text);
        dm2_close(record);
    } catch (const fatal_exit& e) {
        result.status = e.status;
    }
    result.error = testing::internal::GetCapturedStderr();
    if (result.status != 0) return result;

    std::vector<tree_parts> trees;
    parsed = &trees;
    parse_outcome outcome = parse_text(read_file(text_path), collect);
    parsed = nullptr;
    // The text of a protocol the conversions refuse is refused at its
    // serverdata, as the binary is.
    if (!dm2_protocol_supported(result.protocol)) {
        EXPECT_EQ(outcome.status, ERR_UNSUPPORTED_PROTOCOL) << path << ": " << outcome.err;
        EXPECT_NE(outcome.err.find("protocol " + std::to_string(result.protocol) + " is not supported"),
                  std::string::npos)
            << outcome.err;
        return result;
    }
    EXPECT_EQ(outcome.status, 0) << path << ": " << outcome.err;
    EXPECT_EQ(trees.size(), decoded.size()) << path;
    for (std::size_t i = 0; i < std::min(trees.size(), decoded.size()); ++i) {
        ++result.compared;
        if (trees[i] == decoded[i]) continue;
        if (result.different++ == 0)
            result.first_difference = "tree " + std::to_string(i) + ", " + first_tree_difference(decoded[i], trees[i]);
    }
    return result;
}

}  // namespace

TEST(Dm2RealDemos, EveryBlockDecodesAndParsesBackToTheSameTree) {
    const std::vector<std::string> paths = real_dm2_paths();
    if (paths.empty()) GTEST_SKIP() << "the shared demo folder is absent; no real DM2 recordings";
    long files = 0, blocks = 0, expected_blocks = 0, compared = 0, expected_compared = 0;
    for (const std::string& path : paths) {
        const std::string name = std::filesystem::path(path).filename().string();
        const real_dm2_recording* known = real_dm2_recording_named(name);
        ASSERT_NE(known, nullptr) << name << " is not in the table of recordings";
        const demo_result r = read_demo(path);
        std::printf("%s: %ld frames recognised, %ld blocks decoded, %ld messages, %ld unknown, protocol %d, "
                    "%ld trees compared with the parser's, %ld differ, %s\n",
                    name.c_str(), r.detected, r.blocks, r.messages, r.unknown, r.protocol, r.compared, r.different,
                    r.status ? ("ended with error " + std::to_string(r.status)).c_str() : "read to the end");
        EXPECT_EQ(r.detected, known->frames) << name;
        EXPECT_EQ(r.protocol, known->protocol) << name;
        EXPECT_EQ(r.status, 0) << name << ": " << r.error;
        EXPECT_EQ(r.blocks, known->frames) << name;
        EXPECT_EQ(r.compared, dm2_protocol_supported(known->protocol) ? known->frames : 0) << name;
        EXPECT_EQ(r.different, 0) << name << ": " << r.first_difference;
        if (known->protocol <= DM2_LAST_KNOWN_PROTOCOL)
            EXPECT_EQ(r.unknown, 0) << name;
        else
            EXPECT_GT(r.unknown, 0) << name << ": a later protocol's messages are kept as unknown";
        ++files;
        blocks += r.blocks;
        compared += r.compared;
        expected_blocks += known->frames;
        if (dm2_protocol_supported(known->protocol)) expected_compared += known->frames;
    }
    std::printf("%ld files, %ld blocks decoded, %ld trees compared\n", files, blocks, compared);
    EXPECT_EQ(files, static_cast<long>(std::size(real_dm2_recordings)));
    EXPECT_EQ(blocks, expected_blocks);
    EXPECT_EQ(compared, expected_compared);
}
