// Damaged and hostile DM2 files: each ends the conversion with the error
// line naming the file, or decodes without harm where nothing is wrong
// enough to stop; never a read outside a block or a hang. Then a
// deterministic sweep of damaged copies of a real recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "dm2/dm2_test_support.h"
#include "support/process.h"
#include "tree/quake_driver.h"

namespace {

std::string block(const std::string& messages) { return le32(static_cast<std::int32_t>(messages.size())) + messages; }
const std::string end_marker = le32(-1);
const std::string serverdata34 = bytes({12}) + le32(34) + le32(1) + bytes({1}) + cstr("") + le16(0) + cstr("m");

// The low 8 bits of an exit status, as the system passes them on.
int exit_status(int code) { return code & 0xFF; }

}  // namespace

TEST(Dm2BadInput, ConversionsStopWithTheFileErrorOrGoOn) {
    const std::string frame_head = bytes({20}) + le32(5) + le32(4) + bytes({0});
    struct {
        const char* what;
        std::string file;
        bool forced;          // -g q: read as DM2 even when the recognition says no
        int status;           // ERR_... or 0
        const char* error;    // the text after the file name, or "" with status 0
        const char* in_text;  // with status 0: a line the text holds
    } cases[] = {
        {"a message past its block's end", block(bytes({1, 5})) + end_marker, false, ERR_BAD_DM2, "bad DM2 file", ""},
        {"a string past its block's end", block(bytes({11, 'a', 'b'})) + end_marker, false, ERR_BAD_DM2,
         "bad DM2 file", ""},
        {"a sound mask asking for more bytes than remain", block(bytes({9, 0x1F, 3, 255})) + end_marker, false,
         ERR_BAD_DM2, "bad DM2 file", ""},
        {"statistics asking for more bytes than remain", block(bytes({17}) + le16(0) + le32(-1) + le16(1)), false,
         ERR_BAD_DM2, "bad DM2 file", ""},
        {"packetentities cut inside the list", block(bytes({18, 0x10, 1, 2, 0x81})), false, ERR_BAD_DM2,
         "bad DM2 file", ""},
        {"download data past the end", block(serverdata34 + bytes({16}) + le16(30000) + bytes({0, 1, 2})), false,
         ERR_BAD_DM2, "bad DM2 file", ""},
        {"a frame with 33 area bytes fits no layout",
         block(frame_head + bytes({33}) + std::string(33, '\1') + bytes({17})), false, ERR_BAD_DM2, "bad DM2 file",
         ""},
        {"a frame that two layouts fit", block(frame_head + bytes({0, 17}) + std::string(17, '\0') + bytes({18, 0, 0})),
         false, ERR_GENERAL, "general error", ""},
        {"a temp entity of type 31", block(bytes({3, 31}) + std::string(12, '\0')), false, ERR_BAD_DM2,
         "bad DM2 file", ""},
        {"a temp entity of type 56", block(bytes({3, 56}) + std::string(12, '\0')), false, ERR_BAD_DM2,
         "bad DM2 file", ""},
        {"a length of 70000", le32(70000) + std::string(70000, '\6'), false, ERR_BAD_DM2, "bad DM2 file", ""},
        {"a length of -2", block(bytes({6})) + le32(-2) + end_marker, true, ERR_BAD_DM2, "bad DM2 file", ""},
        {"a block cut short", block(bytes({6})) + le32(10) + "\6\6\6", true, ERR_READ, "read error", ""},
        {"a length field cut short", block(bytes({6})) + "\1\0", true, ERR_READ, "read error", ""},
        {"a configstring index above 1567 is kept without a name",
         block(bytes({13}) + le16(1568) + cstr("x") + bytes({13}) + le16(-3) + cstr("y")) + end_marker, false, 0, "",
         "  index 1568;\r\n"},
        {"an unknown id keeps the rest of its block", block(bytes({6, 0x55, 1, 2})) + block(bytes({6})), false, 0,
         "", "  data 0x01 0x02;\r\n"},
    };
    temp_dir dir;
    long checked = 0;
    for (auto& c : cases) {
        write_file(dir.file("bad.dm2"), c.file);
        std::vector<std::string> args = {"-s", "bad.dm2", "bad.txt"};
        if (c.forced) args.insert(args.begin(), {"-g", "q"});
        process_result result = run_zorv(args, dir.path);
        EXPECT_EQ(result.status, exit_status(c.status)) << c.what << "\n" << result.err;
        if (c.status != 0) {
            EXPECT_NE(result.err.find(std::string("zorv") + ": bad.dm2: " + c.error + "\n"), std::string::npos)
                << c.what << "\n" << result.err;
        } else {
            EXPECT_NE(read_file(dir.file("bad.txt")).find(c.in_text), std::string::npos) << c.what;
        }
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<long>(std::size(cases)));
}

TEST(Dm2BadInput, DamagedCopiesOfARealRecordingNeverCrashOrHang) {
    const std::string folder = shared_demos_dir();
    if (folder.empty()) GTEST_SKIP() << "the shared demo folder is absent; no real recording to damage";
    const std::string original = read_file(folder + "/dm2/libq2_test.dm2");
    ASSERT_EQ(original.size(), 7931u);
    install_throwing_fatal_hook();
    vocabulary_select(dm2_vocabulary);

    // Block by block, with the record's state carried along as in a real
    // run: each block decoded cut at up to 16 points, and with a byte
    // changed at 8 places picked by a fixed generator.
    std::uint32_t seed = 4711;
    auto next_random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    auto record = dm2_test_record(0, "damaged.dm2");
    auto buffer = std::make_unique<message_buffer>();
    long decodes = 0, stopped = 0, blocks = 0;
    auto decode = [&](std::size_t size, long offset) {
        message_buffer_load(*buffer, size, offset);
        ++decodes;
        try {
            node_ptr tree(dm2_decode_block(*buffer, *record, decodes % 3 == 0));
            quake_check_block(*buffer, tree, ERR_BAD_DM2, record->name.c_str());
        } catch (const fatal_exit& e) {
            EXPECT_TRUE(e.status == ERR_BAD_DM2 || e.status == ERR_GENERAL) << e.status;
            ++stopped;
        }
    };
    testing::internal::CaptureStderr();
    std::size_t position = 0;
    while (position + 4 <= original.size()) {
        std::int32_t length;
        std::memcpy(&length, original.data() + position, 4);
        if (length < 0) break;
        const std::size_t size = 4 + static_cast<std::size_t>(length);
        ASSERT_LE(position + size, original.size());
        const std::size_t step = std::max<std::size_t>(1, static_cast<std::size_t>(length) / 16);
        for (std::size_t cut = 5; cut < size; cut += step) {
            std::memcpy(buffer->data, original.data() + position, size);
            decode(cut, static_cast<long>(position));
        }
        for (int flip = 0; flip < 8 && length > 0; ++flip) {
            std::memcpy(buffer->data, original.data() + position, size);
            const std::size_t at = 4 + next_random() % static_cast<std::size_t>(length);
            buffer->data[at] = static_cast<std::uint8_t>(buffer->data[at] ^ (1 + next_random() % 255));
            decode(size, static_cast<long>(position));
        }
        // The intact block last, so that the next one meets the state it
        // expects.
        std::memcpy(buffer->data, original.data() + position, size);
        decode(size, static_cast<long>(position));
        ++blocks;
        position += size;
    }
    testing::internal::GetCapturedStderr();
    std::printf("%ld blocks damaged: %ld decodes, %ld stopped with bad DM2 file or general error\n", blocks, decodes,
                stopped);
    EXPECT_EQ(blocks, 29) << "every block but the end marker";
    EXPECT_GT(stopped, 0);
    EXPECT_LT(stopped, decodes);
}
