// The real QuakeWorld recordings of the shared demo folder: recognition,
// the summary line, and decoding of every block. Skipped when the folder
// is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/runtime.h"
#include "qwd/qwd_test_support.h"
#include "support/process.h"
#include "tree/quake_driver.h"
#include "tree/text_parse.h"

namespace {

// Counts gathered while one recording is read; the test compares detected, blocks, protocol,
// unknown and longest with the recording's row of real_qwd_recordings, status with 0, and messages
// only against a floor, while error is only shown.
struct demo_result {
    long detected = 0;
    long blocks = 0;
    long messages = 0;
    long unknown = 0;
    long longest = 0;   // the longest server packet
    int protocol = -1;  // of the first serverdata
    int status = 0;     // the fatal error that ended the reading, 0 for none
    std::string error;
};

// Counts the children of a block that are messages: the block's own fields time, seq1, seq2 and
// reliable and empty nodes are skipped, every other child counts, and an unknown one counts also
// as unknown. The protocol comes from the first child of the first child of the first serverdata
// met; the `protocol < 0` test keeps a later serverdata from replacing it.
void count_messages(const node* block, demo_result& result) {
    for (const node* n = node_children(block); n != nullptr; n = n->next) {
        if (n->type == KW_TIME || n->type == KW_SEQ1 || n->type == KW_SEQ2 || n->type == KW_RELIABLE ||
            n->type == NODE_EMPTY)
            continue;
        ++result.messages;
        if (n->type == KW_UNKNOWN) ++result.unknown;
        if (n->type == KW_SERVERDATA && result.protocol < 0) result.protocol = node_int(node_children(node_children(n)));
    }
}

// Reads one recording as a conversion does, with the fatal hook turned into a thrown fatal_exit,
// so a failing block ends only this file's reading and leaves its status in the result. Stderr is
// captured around the whole read and kept as `error`; detection runs first, on the path alone.
demo_result read_demo(const std::string& path) {
    install_throwing_fatal_hook();
    vocabulary_select(qwd_vocabulary);
    demo_result result;
    result.detected = qwd_detect_binary(path.c_str());
    testing::internal::CaptureStderr();
    try {
        qwd_record record;
        qwd_open(record, path.c_str(), "rb");
        auto buffer = std::make_unique<message_buffer>();
        while (qwd_more_blocks(record)) {
            qwd_read_block(record, *buffer);
            // Byte 4 is the block type, after the 4-byte time; only server blocks count toward the
            // longest packet, which is measured without the block's header.
            if (buffer->data[4] == QWD_SERVER_BLOCK)
                result.longest = std::max(result.longest, static_cast<long>(buffer->size - QWD_SERVER_HEADER_SIZE));
            // Offset comments on every other block, so both paths run.
            node_ptr block(qwd_decode_block(*buffer, record, record.block_number % 2 == 0));
            quake_check_block(*buffer, block, ERR_BAD_QWD, record.name.c_str());
            count_messages(block.get(), result);
            ++result.blocks;
            // The caller advances block_number after each block; the even/odd choice of offset
            // comments above reads it.
            ++record.block_number;
        }
        qwd_close(record);
    } catch (const fatal_exit& e) {
        result.status = e.status;
    }
    result.error = testing::internal::GetCapturedStderr();
    return result;
}

std::vector<std::filesystem::path> real_files() {
    const std::vector<std::string> paths = real_qwd_files();
    return {paths.begin(), paths.end()};
}

}  // namespace

// Every tabled file on disk must have a row, be read to its end and match that row; the two checks
// after the loop make sure every row was met and every expected block read.
TEST(QwdRealDemos, EveryBlockOfEveryRecordingDecodes) {
    if (shared_demos_dir().empty()) GTEST_SKIP() << "the shared demo folder is absent; no real recordings to read";
    const auto files = real_files();
    ASSERT_FALSE(files.empty());
    long files_read = 0, blocks_read = 0, blocks_expected = 0;
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        const real_qwd_recording* known = real_qwd_recording_named(name);
        ASSERT_NE(known, nullptr) << name << " is not in the table of recordings";
        const demo_result r = read_demo(file.string());
        std::printf("%s: %ld frames recognised, %ld blocks read, %ld messages, %ld unknown, protocol %d, "
                    "longest packet %ld bytes, %s\n",
                    name.c_str(), r.detected, r.blocks, r.messages, r.unknown, r.protocol, r.longest,
                    r.status ? ("ended with error " + std::to_string(r.status)).c_str() : "read to the end");
        EXPECT_EQ(r.status, 0) << name << ": " << r.error;
        EXPECT_EQ(r.detected, known->blocks) << name;
        EXPECT_EQ(r.blocks, known->blocks) << name;
        EXPECT_EQ(r.protocol, known->protocol) << name;
        EXPECT_EQ(r.unknown, known->unknown) << name;
        EXPECT_EQ(r.longest, known->longest) << name;
        // A loose floor: on average at least one message for every two blocks.
        EXPECT_GT(r.messages, r.blocks / 2) << name;
        ++files_read;
        blocks_read += r.blocks;
        blocks_expected += known->blocks;
    }
    std::printf("%ld files, %ld blocks decoded\n", files_read, blocks_read);
    EXPECT_EQ(files_read, static_cast<long>(std::size(real_qwd_recordings)));
    EXPECT_EQ(blocks_read, blocks_expected);
}

TEST(QwdRealDemos, SummaryLineOfEachRecording) {
    if (shared_demos_dir().empty()) GTEST_SKIP() << "the shared demo folder is absent; no real recordings to read";
    std::vector<std::string> args = {"-i"};
    std::string expected;
    for (const auto& file : real_files()) {
        const real_qwd_recording* known = real_qwd_recording_named(file.filename().string());
        ASSERT_NE(known, nullptr) << file;
        args.push_back(file.string());
        expected += file.string() + ": QuakeWorld (QWD bin), " + std::to_string(known->blocks) + " frames";
        if (*known->extensions != '\0') expected += ", protocol " + std::to_string(known->protocol) + " + " + known->extensions;
        expected += "\n";
    }
    const process_result r = run_zorv(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, expected);
    // args holds -i and one path per file, so one less is the file count, which must equal the
    // table's rows.
    EXPECT_EQ(args.size() - 1, std::size(real_qwd_recordings));
}
