// Opening DEM files and reading their track text and blocks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "common/runtime.h"
#include "dem/dem_test_support.h"
#include "support/process.h"

namespace {

// A block as it sits in the file: the messages' length as a little-endian 32-bit integer, 12 zero
// bytes that finish the 16-byte header, then the messages; block_of(bytes({1})) is 17 bytes long.
std::string block_of(const std::string& messages) {
    return le32(static_cast<std::int32_t>(messages.size())) + std::string(12, '\0') + messages;
}

// Runs `action`, expecting a fatal error with `code` whose line contains
// `detail`.
template <typename Action>
void expect_fatal(Action action, int code, const std::string& detail) {
    // Fatal errors must throw fatal_exit instead of ending the test process, and stderr is
    // captured before the action so the line the fatal path prints can be searched; if the action
    // returns normally, status stays 0 and the status check fails.
    install_throwing_fatal_hook();
    testing::internal::CaptureStderr();
    int status = 0;
    try {
        action();
    } catch (const fatal_exit& e) {
        status = e.status;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, code) << err;
    EXPECT_NE(err.find(detail), std::string::npos) << err;
}

}  // namespace

TEST(DemReadTrack, CommentsTheDefaultAndTheEmptyTrack) {
    vocabulary_select(dem_vocabulary);
    temp_dir dir;
    struct {
        std::string file;
        std::string tree;
    } cases[] = {
        {"-1\n" + block_of(""), "track(\"-1\n\"){default track}"},
        {"2\n" + block_of(""), "track(\"2\n\")"},
        {block_of(bytes({1})), "track(\"\"){warning: empty CD track}"},
    };
    for (auto& c : cases) {
        std::string path = dir.file("t.dem");
        write_file(path, c.file);
        dem_record record;
        dem_open(record, path.c_str(), "rb");
        node_ptr track(dem_read_track(record));
        EXPECT_EQ(dump_tree(track.get()), c.tree);
        // Reading the track leaves the file at its first block: 3 bytes in after "-1\n" or "2\n",
        // while the third file begins with a block, so its empty track takes no bytes.
        EXPECT_EQ(ftello(record.file), record.track_length);
        dem_close(record);
    }
}

TEST(DemReadBlock, FillsTheBufferBlockByBlock) {
    temp_dir dir;
    std::string path = dir.file("r.dem");
    std::string second = block_of(bytes({1, 2, 3}));
    write_file(path, "-1\n" + block_of("") + second);
    dem_record record;
    dem_open(record, path.c_str(), "rb");
    EXPECT_EQ(record.track_length, 3);
    EXPECT_EQ(record.block_count, 2);
    // 38 bytes: the 3-byte track, the empty block's 16-byte header, and the second block's 16 + 3.
    EXPECT_EQ(record.size, 3 + 16 + 19);
    EXPECT_EQ(record.last_health, 100);
    node_free(dem_read_track(record));
    auto buffer = std::make_unique<message_buffer>();
    ASSERT_TRUE(dem_more_blocks(record));
    dem_read_block(record, *buffer);
    // The buffer's size and end count the header too, so the empty block fills 16 bytes.
    EXPECT_EQ(buffer->size, 16u);
    EXPECT_EQ(buffer->end, 16u);
    // block_offset is where the block starts in the file: 3 after the track, then 3 + 16 = 19 for
    // the second block.
    EXPECT_EQ(buffer->block_offset, 3);
    ASSERT_TRUE(dem_more_blocks(record));
    dem_read_block(record, *buffer);
    EXPECT_EQ(buffer->size, 19u);
    EXPECT_EQ(buffer->position, 0u);
    EXPECT_EQ(buffer->end, 19u);
    EXPECT_EQ(buffer->block_offset, 19);
    // The buffer holds the whole block, header included, exactly as it was in the file.
    EXPECT_EQ(std::memcmp(buffer->data, second.data(), second.size()), 0);
    EXPECT_FALSE(dem_more_blocks(record));
    dem_close(record);
}

TEST(DemReadBlock, BadLengthsAndShortFilesAreFatal) {
    temp_dir dir;
    struct {
        const char* what;
        std::string tail;  // the bytes after a good first block
        // Lengths outside 0 to 65536 make a bad file; a header or messages shorter than the file
        // claims make a read error.
        int code;
    } cases[] = {
        {"length -1", le32(-1) + std::string(12, '\0'), ERR_BAD_DEM},
        {"length 65537", le32(65537) + std::string(12, '\0'), ERR_BAD_DEM},
        {"header cut", le32(0) + std::string(5, '\0'), ERR_READ},
        {"messages cut", le32(10) + std::string(12, '\0') + "abc", ERR_READ},
    };
    for (auto& c : cases) {
        std::string path = dir.file("bad.dem");
        // Opened while whole, then changed: as if the file were replaced
        // between the test and the reading.
        write_file(path, "-1\n" + block_of(bytes({1})) + block_of(std::string(40, '\1')));
        dem_record record;
        dem_open(record, path.c_str(), "rb");
        // The rewrite comes after dem_open, so only the block reads meet the new tail.
        write_file(path, "-1\n" + block_of(bytes({1})) + c.tail);
        node_free(dem_read_track(record));
        auto buffer = std::make_unique<message_buffer>();
        // The first block is the same in both versions, so this read succeeds.
        dem_read_block(record, *buffer);
        expect_fatal([&] { dem_read_block(record, *buffer); }, c.code, path);
    }
}

TEST(DemReadBlock, AcceptsTheLargestLength) {
    temp_dir dir;
    std::string path = dir.file("big.dem");
    write_file(path, "7\n" + block_of(std::string(65536, '\1')));
    dem_record record;
    dem_open(record, path.c_str(), "rb");
    node_free(dem_read_track(record));
    auto buffer = std::make_unique<message_buffer>();
    dem_read_block(record, *buffer);
    // The 16 header bytes plus all 65536 message bytes fit in the one buffer.
    EXPECT_EQ(buffer->end, 16u + 65536u);
    vocabulary_select(dem_vocabulary);
    node_ptr block(dem_decode_block(*buffer, record, false));
    // One child comes ahead of the messages, the one decode_messages skips with ->next, then there
    // is one child for each 0x01 byte.
    EXPECT_EQ(node_count(node_children(block.get())), 1 + 65536);
    dem_close(record);
}

TEST(DemOpen, FailuresAreFatalWithTheFileName) {
    temp_dir dir;
    std::string missing = dir.file("missing.dem");
    // A missing file fails with the system's errno as its status.
    expect_fatal([&] { dem_record record; dem_open(record, missing.c_str(), "rb"); }, ENOENT, missing);
    std::string no_layout = dir.file("nolayout.dem");
    write_file(no_layout, "-1\n" + le32(65537) + std::string(20, '\0'));
    // A layout that does not fit is no system error; it must still fail.
    expect_fatal([&] { dem_record record; dem_open(record, no_layout.c_str(), "rb"); }, ERR_BAD_DEM, no_layout);
}

TEST(DemOpen, WritingSearchesNoLayoutAndSetsTheOutput) {
    temp_dir dir;
    std::string path = dir.file("out.dem");
    write_file(path, "old contents that are no DEM file");
    dem_record record;
    dem_open(record, path.c_str(), "wb");
    // Opening for writing truncates the old contents and reads no layout, so size is 0.
    EXPECT_EQ(record.size, 0);
    dem_set_output(record);
    EXPECT_EQ(binary_output_current().file, record.file);
    EXPECT_STREQ(binary_output_current().name, path.c_str());
    std::fputs("-1\n", record.file);
    dem_close(record);
    EXPECT_EQ(binary_output_current().file, nullptr);
    EXPECT_EQ(read_file(path), "-1\n");

    dem_record standard_output;
    // With "wb", the name "-" is standard output rather than a file.
    dem_open(standard_output, "-", "wb");
    EXPECT_EQ(standard_output.file, stdout);
    dem_close(standard_output);
}

TEST(DemOpen, APipeIsReadWithoutSearchOrPositioning) {
    temp_dir dir;
    std::string path = dir.file("pipe.dem");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::string contents = block_of(bytes({1})) + block_of(bytes({2}));
    // Opening a FIFO blocks until its other end is opened too, so the writer runs on its own
    // thread while dem_open opens the reading end.
    std::thread writer([&] {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out) {
            std::fwrite(contents.data(), 1, contents.size(), out);
            std::fclose(out);
        }
    });
    EXPECT_EQ(dem_detect_binary(path.c_str()), 0);  // never opens a pipe
    dem_record record;
    dem_open(record, path.c_str(), "rb");
    EXPECT_TRUE(record.is_pipe);
    // The contents start with a block, so the track is empty, and no block count is known ahead;
    // dem_more_blocks alone ends the loop below.
    EXPECT_EQ(record.track_length, 0);
    EXPECT_EQ(record.block_count, 0);
    node_free(dem_read_track(record));
    auto buffer = std::make_unique<message_buffer>();
    int blocks = 0;
    while (dem_more_blocks(record)) {
        dem_read_block(record, *buffer);
        // Each block here is 16 + 1 = 17 bytes, so the offsets run 0 then 17, counted from the
        // bytes read.
        EXPECT_EQ(buffer->block_offset, 17L * blocks);
        ++blocks;
    }
    EXPECT_EQ(blocks, 2);
    dem_close(record);
    writer.join();
}
