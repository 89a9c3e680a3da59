// Decoded trees written with the tree text writer: the text of a whole
// fixture file compared with its stored form.
#include <gtest/gtest.h>

#include "common/runtime.h"
#include "dem/dem_test_support.h"
#include "support/process.h"
#include "tree/tree_write.h"

namespace {

// The track and every block of `input`, written as text to `output`.
void write_demo_as_text(const std::string& input, const std::string& output, bool with_offsets) {
    vocabulary_select(dem_vocabulary);
    text_file text;
    text_file_open(text, output.c_str(), "wb");
    dem_record record;
    dem_open(record, input.c_str(), "rb");
    node_ptr track(dem_read_track(record));
    tree_write(&text, track.get(), 0);
    auto buffer = std::make_unique<message_buffer>();
    record.block_number = 0;
    while (dem_more_blocks(record)) {
        dem_read_block(record, *buffer);
        node_ptr block(dem_decode_block(*buffer, record, with_offsets));
        tree_write(&text, block.get(), 0);
        ++record.block_number;
    }
    dem_close(record);
    text_file_close(text);
}

}  // namespace

TEST(DemText, FixtureDecodesToItsStoredText) {
    // default_track.expected.txt was checked by hand against the bytes that
    // make_fixtures.py writes into default_track.dem.
    temp_dir dir;
    std::string output = dir.file("out.txt");
    write_demo_as_text(test_data("dem/default_track.dem"), output, true);
    EXPECT_EQ(read_file(output), read_file(test_data("dem/default_track.expected.txt")));
}

TEST(DemText, EveryDecodedKeywordIsInTheVocabulary) {
    std::string folder = shared_demos_dir();
    if (folder.empty()) GTEST_SKIP() << "the shared demo folder is absent; no real recording to write";
    install_throwing_fatal_hook();
    temp_dir dir;
    std::string output = dir.file("demo1.txt");
    // The writer ends the run on any node type the vocabulary does not know.
    EXPECT_NO_THROW(write_demo_as_text(folder + "/dem/quake101_demo1.dem", output, true));
    std::string text = read_file(output);
    EXPECT_EQ(text.rfind("track \"7\\n\";\r\nblock { // 0\r\n", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find("\r\nblock { // 1323\r\n"), std::string::npos);
}
