// The real recordings of the shared demo folder: recognition, block counts,
// and decoding of every block; then a deterministic sweep of damaged copies
// of one of them. Skipped when the folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "tree/quake_driver.h"
#include "common/runtime.h"
#include "dem/dem_test_support.h"
#include "support/process.h"

namespace {

struct demo_result {
    long detected = 0;
    long blocks = 0;
    long messages = 0;
    long unknown = 0;  // `unknown` and `bad` messages
    int version = -1;  // serverversion of the first serverinfo
    int status = 0;    // the fatal error that ended the reading, 0 for none
    std::string error;
};

void count_messages(const node* block, demo_result& result) {
    for (const node* n = node_children(block)->next; n != nullptr; n = n->next) {
        ++result.messages;
        if (n->type == KW_UNKNOWN || n->type == KW_BAD) ++result.unknown;
        if (n->type == KW_SERVERINFO && result.version < 0) result.version = node_int(node_children(node_children(n)));
    }
}

void read_blocks(dem_record& record, demo_result& result) {
    node_free(dem_read_track(record));
    auto buffer = std::make_unique<message_buffer>();
    record.block_number = 0;
    while (dem_more_blocks(record)) {
        dem_read_block(record, *buffer);
        node_ptr block(dem_decode_block(*buffer, record, record.block_number % 2 == 0));
        quake_check_block(*buffer, block, ERR_BAD_DEM, record.name.c_str());
        count_messages(block.get(), result);
        ++result.blocks;
        ++record.block_number;
    }
}

// Reads and decodes every block. A file that is no binary DEM file is read
// all the same from the end of its first line (its CD track text), the way a
// reader would meet it if the file had been cut after it was recognised.
demo_result read_demo(const std::string& path) {
    install_throwing_fatal_hook();
    vocabulary_select(dem_vocabulary);
    demo_result result;
    result.detected = dem_detect_binary(path.c_str());
    testing::internal::CaptureStderr();
    try {
        dem_record record;
        if (result.detected > 0) {
            dem_open(record, path.c_str(), "rb");
        } else {
            std::string head = read_file(path).substr(0, DEM_MAX_TRACK_LENGTH);
            record.name = path;
            record.file = open_buffered(path.c_str(), "rb");
            record.size = file_size_of(record.file, path.c_str());
            record.track_length = static_cast<int>(std::min(head.find('\n') + 1, head.size()));
        }
        read_blocks(record, result);
        dem_close(record);
    } catch (const fatal_exit& e) {
        result.status = e.status;
    }
    result.error = testing::internal::GetCapturedStderr();
    return result;
}

}  // namespace

TEST(DemRealDemos, EveryBlockOfEveryRecordingDecodes) {
    std::string folder = shared_demos_dir();
    if (folder.empty()) GTEST_SKIP() << "the shared demo folder is absent; no real recordings to read";
    const std::vector<std::filesystem::path> files = real_dem_files();
    ASSERT_FALSE(files.empty());

    long files_read = 0, blocks_read = 0, blocks_expected = 0;
    for (const auto& file : files) {
        std::string name = file.filename().string();
        const real_dem_recording* known = real_dem_recording_named(name);
        ASSERT_NE(known, nullptr) << name << " is not in the table of recordings";
        demo_result r = read_demo(file.string());
        std::printf("%s: %ld frames recognised, %ld blocks read, %ld messages, %ld unknown, protocol %d, %s\n",
                    name.c_str(), r.detected, r.blocks, r.messages, r.unknown, r.version,
                    r.status ? ("ended with error " + std::to_string(r.status)).c_str() : "read to the end");
        EXPECT_EQ(r.detected, known->blocks) << name;
        EXPECT_EQ(r.version, known->protocol) << name;
        ++files_read;
        blocks_read += r.blocks;
        if (known->decodable == known->blocks) {
            EXPECT_EQ(r.status, 0) << name << ": " << r.error;
            EXPECT_EQ(r.blocks, known->blocks) << name;
            EXPECT_EQ(r.unknown, 0) << name;
            blocks_expected += known->blocks;
        } else {
            // Another protocol's messages: stopped at the first block that
            // does not decode as protocol 15.
            EXPECT_EQ(r.status, ERR_BAD_DEM) << name << ": " << r.error;
            EXPECT_NE(r.error.find(file.string() + ": bad DEM file"), std::string::npos) << r.error;
            EXPECT_EQ(r.blocks, known->decodable) << name;
            blocks_expected += known->decodable;
        }
    }
    std::printf("%ld files, %ld blocks read\n", files_read, blocks_read);
    EXPECT_EQ(files_read, static_cast<long>(std::size(real_dem_recordings)));
    EXPECT_EQ(blocks_read, blocks_expected);
}

// A recording added to the folder beside those of the table is a new case
// to read, not a failure: the real-demo tests take the files their table
// names and note the others in their log.
TEST(DemRealDemos, ARecordingAddedBesideTheTabledOnesIsNotedAndLeftOut) {
    temp_dir dir;
    std::filesystem::create_directory(dir.file("dem"));
    for (const char* name : {"quake101_demo1.dem", "added_later.dem", "notes.txt"}) write_file(dir.file("dem/") + name, "");
    testing::internal::CaptureStdout();
    const std::vector<std::string> paths = tabled_recordings_in(
        dir.path, "dem", ".dem", [](const std::string& name) { return real_dem_recording_named(name) != nullptr; });
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(paths, std::vector<std::string>{dir.file("dem/quake101_demo1.dem")});
    EXPECT_EQ(log, "[   NOTE   ] " + dir.file("dem/added_later.dem") + " is not in the table of recordings: not checked\n");
}

TEST(DemRealDemos, DamagedCopiesNeverCrashOrHang) {
    std::string folder = shared_demos_dir();
    if (folder.empty()) GTEST_SKIP() << "the shared demo folder is absent; no real recording to damage";
    const std::string original = read_file(folder + "/dem/quake101_demo1.dem");
    ASSERT_GT(original.size(), 1000u);
    install_throwing_fatal_hook();
    vocabulary_select(dem_vocabulary);

    // Block by block: every block decoded with its messages cut at 16 points,
    // and with bytes changed at 8 places picked by a fixed generator.
    std::uint32_t seed = 12345;
    auto next_random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    auto record = test_record("damaged.dem");
    auto buffer = std::make_unique<message_buffer>();
    long decodes = 0, bad = 0;
    auto decode = [&](std::size_t size, long offset) {
        message_buffer_load(*buffer, size, offset);
        ++decodes;
        try {
            node_ptr block(dem_decode_block(*buffer, *record, decodes % 3 == 0));
            quake_check_block(*buffer, block, ERR_BAD_DEM, record->name.c_str());
        } catch (const fatal_exit& e) {
            EXPECT_EQ(e.status, ERR_BAD_DEM);
            ++bad;
        }
    };
    testing::internal::CaptureStderr();
    std::size_t position = 2;  // after the CD track text "7\n"
    while (position + 16 <= original.size()) {
        std::int32_t length;
        std::memcpy(&length, original.data() + position, 4);
        std::size_t size = 16 + static_cast<std::size_t>(length);
        ASSERT_LE(position + size, original.size());
        std::size_t step = std::max<std::size_t>(1, static_cast<std::size_t>(length) / 16);
        for (std::size_t cut = 16; cut < size; cut += step) {
            std::memcpy(buffer->data, original.data() + position, size);
            decode(cut, static_cast<long>(position));
        }
        for (int flip = 0; flip < 8 && length > 0; ++flip) {
            std::memcpy(buffer->data, original.data() + position, size);
            std::size_t at = 16 + next_random() % static_cast<std::size_t>(length);
            buffer->data[at] = static_cast<std::uint8_t>(buffer->data[at] ^ (1 + next_random() % 255));
            decode(size, static_cast<long>(position));
        }
        position += size;
    }
    testing::internal::GetCapturedStderr();
    std::printf("damaged blocks: %ld decoded, %ld reported as bad DEM file\n", decodes, bad);
    EXPECT_GT(bad, 0);

    // Whole files: cut at 24 places and changed at 24, then recognised,
    // summarised and, where they still fit, read to the end.
    temp_dir dir;
    long files_read = 0;
    for (int i = 0; i < 48; ++i) {
        std::string copy = original;
        if (i < 24) {
            copy.resize(1 + next_random() % (original.size() - 1));
        } else {
            for (int k = 0; k < 4; ++k) {
                std::size_t at = next_random() % copy.size();
                copy[at] = static_cast<char>(copy[at] ^ (1 + next_random() % 255));
            }
        }
        std::string path = dir.file("copy" + std::to_string(i) + ".dem");
        write_file(path, copy);
        testing::internal::CaptureStderr();
        command_options options;
        dem_info(path.c_str(), options);
        testing::internal::GetCapturedStderr();
        demo_result r = read_demo(path);
        EXPECT_TRUE(r.status == 0 || r.status == ERR_BAD_DEM || r.status == ERR_READ) << path << ": " << r.error;
        if (r.detected > 0) ++files_read;
    }
    std::printf("damaged files: 48 made, %ld still recognised and read\n", files_read);
}

TEST(DemRealDemos, InfoCommandCountsTheFrames) {
    std::string folder = shared_demos_dir();
    if (folder.empty()) GTEST_SKIP() << "the shared demo folder is absent; no real recordings to summarise";
    process_result result =
        run_zorv({"-i", "quake101_demo1.dem", "vgio_fitz666_test.dem", "librequake_demo3_rmq999.dem"}, folder + "/dem");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "quake101_demo1.dem: Quake (DEM bin), 1324 frames\n"
              "vgio_fitz666_test.dem: Quake (DEM bin), 168 frames\n"
              "librequake_demo3_rmq999.dem: Quake (DEM bin), 1238 frames\n");
    // Cut inside its last block: its complete blocks and the cut, and the
    // status of a damaged file; -l gives exactly its complete blocks (its
    // bot server's mask bits kept).
    temp_dir dir;
    result = run_zorv({"-l", folder + "/dem/mikebot9_truncated.dem", dir.file("complete.dem")});
    EXPECT_EQ(result.status, ERR_DEM_DAMAGED & 255);
    EXPECT_EQ(read_file(dir.file("complete.dem")), read_file(folder + "/dem/mikebot9_truncated.dem").substr(0, 890160));
    result = run_zorv({"-i", "mikebot9_truncated.dem", "quake101_demo1.dem"}, folder + "/dem");
    EXPECT_EQ(result.status, ERR_DEM_DAMAGED & 255);
    EXPECT_EQ(result.err,
              "mikebot9_truncated.dem: Quake (DEM bin), 2819 complete frames, last block at offset 890160 cut short "
              "(156 of 311 bytes)\n"
              "quake101_demo1.dem: Quake (DEM bin), 1324 frames\n");
}
