/*
 * Checks dmo_detect on built files: each of the three layouts, near misses in the record count,
 * the chunk ends or the player count, files too short to hold a header, and paths that are not
 * plain files. The committed fixtures must then be recognised as their layouts, and one LMP file
 * as none. Each case is written to the same temporary file, and the expected result is the
 * detected game, or 0 when no layout holds.
 */
#include <gtest/gtest.h>

#include "dmo/dmo.h"
#include "dmo/dmo_builder.h"
#include "support/process.h"

namespace {

// Each record is 10 bytes, so 3 records of zeros fill 30 bytes.
byte_string records_of(std::uint32_t count) { return byte_string(count * 10, 0); }

// A 1.0 header with only kind, record count and player count set; episode, map and skill stay 0.
byte_string duke10_header(std::uint32_t record_count, std::uint16_t players = 1) {
    return header_bytes({.kind = GAME_DUKE_10, .record_count = record_count, .player_count = players});
}

// The player count is a parameter so that the cases can set it to 0 and 9, which fall outside the
// accepted range.
byte_string redneck_header(std::uint32_t record_count, std::uint16_t players) {
    return header_bytes({.kind = GAME_REDNECK, .record_count = record_count, .player_count = players});
}

// Concatenates the parts in the given order.
byte_string join(std::initializer_list<byte_string> parts) {
    byte_string out;
    for (const byte_string& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Takes its argument by value, so the caller's bytes are left whole; this makes the last chunk one
// byte shorter than its length says.
byte_string without_last_byte(byte_string bytes) {
    bytes.pop_back();
    return bytes;
}

}  // namespace

TEST(DmoDetect, LayoutsAndNearMisses) {
    // Two chunks of 3 and 2 records after each header.
    byte_string chunks = join({stored_chunk(records_of(3)), compressed_chunk(records_of(2))});
    // The same 3 + 2 records under a 1.3D header, so its record count is also 5.
    byte_string duke13d = header_bytes({.kind = GAME_DUKE_13D, .record_count = 5, .player_count = 1});
    // From offset 9 an empty chunk of 15 bytes reaches offset 24, where the
    // 1.3D chunks begin: both walks hold, and the 9-byte layout wins.
    byte_string filler = chunk_bytes(0, 0, byte_string(9, 0));
    // result is the game dmo_detect must return for the bytes, 0 for none.
    struct {
        const char* what;
        byte_string bytes;
        std::uint32_t result;
    } cases[] = {
        {"9 bytes with 0 records", duke10_header(0), GAME_DUKE_10},
        {"1.0 layout", join({duke10_header(5), chunks}), GAME_DUKE_10},
        {"1.3D layout", join({duke13d, chunks}), GAME_DUKE_13D},
        {"Redneck Rampage layout", join({redneck_header(5, 8), chunks}), GAME_REDNECK},
        {"both Duke walks hold", join({duke10_header(5), filler, chunks}), GAME_DUKE_10},
        {"one record more than counted", join({duke10_header(4), chunks}), 0},
        {"one record fewer than counted", join({duke10_header(6), chunks}), 0},
        {"last chunk ends a byte early", join({duke10_header(5), chunks, {0}}), 0},
        {"last chunk ends a byte late", without_last_byte(join({duke10_header(5), chunks})), 0},
        {"Redneck Rampage with 0 players", join({redneck_header(5, 0), chunks}), 0},
        {"Redneck Rampage with 9 players", join({redneck_header(5, 9), chunks}), 0},
        {"size not a multiple of 10", join({duke10_header(1), chunk_bytes(15, 0, byte_string(15, 0))}), 0},
        {"chunk length below 6", join({duke10_header(0), byte_string{5, 0, 0, 0, 0}}), 0},
        {"8 bytes", byte_string(8, 0), 0},
        {"empty file", {}, 0},
        // A chunk of 25210 bytes passes the test; the reader refuses it.
        {"oversized chunk", join({duke10_header(2521), chunk_bytes(25210, 0, byte_string(10, 0))}), GAME_DUKE_10},
    };
    // One file is rewritten for each case, so each call sees only that case's bytes.
    temp_dir dir;
    for (auto& c : cases) {
        std::string path = dir.file("test.dmo");
        write_bytes(path, c.bytes);
        EXPECT_EQ(dmo_detect(path.c_str()), c.result) << c.what;
    }
    // A path that does not exist and a folder both give 0.
    EXPECT_EQ(dmo_detect(dir.file("missing.dmo").c_str()), 0u);
    EXPECT_EQ(dmo_detect(dir.path.c_str()), 0u) << "a folder";
    // Devices without an end: the walk stops once it is past their size 0.
    EXPECT_EQ(dmo_detect("/dev/urandom"), 0u);
    EXPECT_EQ(dmo_detect("/dev/zero"), 0u);
}

// The file names are relative to the test data folder.
TEST(DmoDetect, RecognisesTheFixtures) {
    struct {
        const char* file;
        std::uint32_t result;
    } cases[] = {
        {"dmo/duke10.dmo", GAME_DUKE_10},           {"dmo/duke13d_4p.dmo", GAME_DUKE_13D},
        {"dmo/duke13d_single.dmo", GAME_DUKE_13D},  {"dmo/duke13d_rule0.dmo", GAME_DUKE_13D},
        {"dmo/redneck_coop.dmo", GAME_REDNECK},     {"dmo/redneck_single.dmo", GAME_REDNECK},
        {"lmp/doom2_dm.lmp", 0},
    };
    for (auto& c : cases) EXPECT_EQ(dmo_detect(test_data(c.file).c_str()), c.result) << c.file;
}
