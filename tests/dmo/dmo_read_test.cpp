/*
 * Tests the reading side of DMO files. dmo_undo_differences is checked on hand-made rows. Whole
 * files are then written to a temporary folder and run in process, checking the exit status and
 * standard error. Damaged chunks and batches each give a cause line and an error line. The cases
 * the reader's checks leave open give a bad DMO file. An unterminated Redneck Rampage name is
 * printed as its whole 512-byte area.
 */
#include <gtest/gtest.h>

#include "common/command_options.h"
#include "dmo/dmo.h"
#include "dmo/dmo_builder.h"
#include "dmo/dmo_in_process.h"
#include "support/process.h"

namespace {

byte_string join(std::initializer_list<byte_string> parts) {
    byte_string out;
    for (const byte_string& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The record count is passed apart from the chunks, so that a case can make it match the chunks'
// records or not.
byte_string duke10_file(std::uint32_t record_count, std::uint16_t players, const byte_string& chunks) {
    return join({header_bytes({.kind = GAME_DUKE_10, .record_count = record_count, .player_count = players}), chunks});
}

// A Redneck Rampage header with `players` in its count field, then `rest`.
byte_string redneck_file(std::uint16_t players, const byte_string& rest) {
    // The header is built with one player and a record count of 1, and then the player count bytes
    // are overwritten.
    byte_string header = header_bytes({.kind = GAME_REDNECK, .record_count = 1, .player_count = 1});
    // Bytes 10 and 11 take the count, low byte first, so 65535 gives 0xFF, 0xFF.
    header[10] = static_cast<std::uint8_t>(players);
    header[11] = static_cast<std::uint8_t>(players >> 8);
    return join({header, rest});
}

// The line the conversion writes first on standard error; each expected text is appended to it.
const char* const ANNOUNCE = "t.dmo (DMO bin) -> t.txt (DMO txt)\n";

}  // namespace

// Undoes difference coding: each row of row_size bytes is added byte by byte to the row before it
// as already decoded, and the first row is copied as it is.
TEST(DmoDifferences, EachRowAddsToTheRowBefore) {
    // One player: 0xF5 after 0x10 is 0x05 (modulo 256).
    byte_string raw(30, 0);
    raw[0] = 0x10;
    raw[10] = 0xF5;
    raw[20] = 0x01;
    raw[29] = 0xFF;
    byte_string records(30, 0xAA);
    // 3 rows of 10 bytes. Byte 0 runs 0x10, then 0x10 + 0xF5 = 0x105, kept as 0x05, then 0x05 +
    // 0x01 = 0x06.
    dmo_undo_differences(raw.data(), records.data(), 3, 10);
    EXPECT_EQ(records[0], 0x10);
    EXPECT_EQ(records[10], 0x05);
    EXPECT_EQ(records[20], 0x06);
    EXPECT_EQ(records[29], 0xFF);
    // The output starts as 0xAA, so this 0 shows that every byte is written, not only the changed
    // ones.
    EXPECT_EQ(records[19], 0x00);

    // Two players: a row is 20 bytes, the second player's bytes follow the
    // second player's bytes of the row before, not the first player's.
    byte_string raw2 = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    byte_string records2(40, 0);
    dmo_undo_differences(raw2.data(), records2.data(), 2, 20);
    // Byte 20 is 1 + 1 = 2, and byte 30 is 7 + 1 = 8, the second player's 7 plus its own
    // difference.
    EXPECT_EQ(records2[20], 2);
    EXPECT_EQ(records2[30], 8);

    // No rows: nothing is touched.
    byte_string untouched(10, 0xAA);
    // With 0 rows the function returns before reading raw, which holds 30 bytes.
    dmo_undo_differences(raw.data(), untouched.data(), 0, 10);
    EXPECT_EQ(untouched, byte_string(10, 0xAA));
}

TEST(DmoRead, DamagedChunksAndBatches) {
    byte_string twenty(20);
    for (std::size_t i = 0; i < twenty.size(); ++i) twenty[i] = static_cast<std::uint8_t>(i + 1);
    // ten_codes encodes only the first 10 of the 20 bytes, for a chunk that announces 20.
    std::vector<unsigned> twenty_codes = lzw_encode_codes(twenty);
    std::vector<unsigned> ten_codes = lzw_encode_codes(byte_string(twenty.begin(), twenty.begin() + 10));
    // Codes 0 to 7 are each 9 bits wide, 72 bits in 9 bytes. They give 8 of the 30 bytes, and the
    // extra zero byte holds only 8 bits, too few for the next code.
    byte_string eight_codes_and_a_byte = pack_codes(std::vector<unsigned>(8, 0));
    eight_codes_and_a_byte.push_back(0);
    // 25200 bytes are 2520 records in one stored chunk.
    byte_string full_batch = stored_chunk(byte_string(25200, 0));

    // Each case is a 1.0 file converted to text with no game forced, so the record count matches
    // the chunks' bytes for detection to pass. A chunk announcing 30 bytes but yielding 20 reports
    // code=20, and one yielding 10 reports code=10. The 2600-record case is 20000 + 6000 bytes. In
    // the last case, with 2 players, the 10-byte chunk after full_batch holds half a game tic.
    struct {
        const char* what;
        byte_string bytes;
        std::string err;  // after the announcement line
        int status;
    } cases[] = {
        {"stored chunk of 20 bytes announced as 20", duke10_file(2, 1, chunk_bytes(20, 0, twenty)), "", 0},
        {"stored chunk of 20 bytes announced as 30", duke10_file(3, 1, chunk_bytes(30, 0, twenty)),
         "decompression error code=20\nzorv: t.dmo: decompression error\n", 20017},
        {"first code 256", duke10_file(1, 1, chunk_bytes(10, 257, pack_codes({256}))),
         "undefined code found\nzorv: t.dmo: decompression error\n", 20017},
        {"20 bytes for a chunk of 10",
         duke10_file(1, 1, chunk_bytes(10, static_cast<std::uint16_t>(256 + twenty_codes.size()), pack_codes(twenty_codes))),
         "output buffer too small\nzorv: t.dmo: decompression error\n", 20017},
        {"10 bytes for a chunk of 20",
         duke10_file(2, 1, chunk_bytes(20, 300, pack_codes(ten_codes))),
         "decompression error code=10\nzorv: t.dmo: decompression error\n", 20017},
        {"code cut off", duke10_file(3, 1, chunk_bytes(30, 300, eight_codes_and_a_byte)),
         "input buffer too small\nzorv: t.dmo: decompression error\n", 20017},
        {"uncompressed size 25210", duke10_file(2521, 1, chunk_bytes(25210, 0, byte_string(10, 0))),
         "zorv: t.dmo: bad DMO file\n", 20019},
        {"batch of 2600 records",
         duke10_file(2600, 1, join({stored_chunk(byte_string(20000, 0)), stored_chunk(byte_string(6000, 0))})),
         "zorv: t.dmo: bad DMO file\n", 20019},
        {"a record beyond the game tics",
         duke10_file(2521, 2, join({full_batch, stored_chunk(byte_string(10, 0))})), "zorv: t.dmo: read error\n",
         20002},
    };
    temp_dir dir;
    for (auto& c : cases) {
        write_bytes(dir.file("t.dmo"), c.bytes);
        // The file names are relative to dir, so messages name only t.dmo.
        action_outcome outcome = run_in_process(ACTION_TO_TEXT, {"t.dmo", "t.txt"}, dir.path);
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(outcome.err, ANNOUNCE + c.err) << c.what;
    }
}

// The cases the reading checks leave open: each is a bad DMO file.
TEST(DmoRead, OpenCasesAreBadDmoFiles) {
    // A Doom II LMP file, read with both Duke layouts forced at once.
    byte_string lmp = read_bytes(test_data("lmp/doom2_dm.lmp"));
    // game 0 leaves detection to the reader. Chunk lengths 2 and 3 are below the 6-byte chunk
    // head, and 0x60, 0xEA is a length of 60000, past the end of the data.
    struct {
        const char* what;
        byte_string bytes;
        std::uint8_t action;
        std::uint32_t game;
    } cases[] = {
        {"no players", duke10_file(0, 0, {}), ACTION_INFO, 0},
        {"no players, converted", duke10_file(0, 0, {}), ACTION_TO_TEXT, 0},
        {"both Duke layouts forced on an LMP file", lmp, ACTION_INFO, GAME_DUKE_10 | GAME_DUKE_13D},
        {"Redneck Rampage forced with 9 players", redneck_file(9, byte_string(20, 0)), ACTION_INFO, GAME_REDNECK},
        {"Redneck Rampage forced with 65535 players", redneck_file(65535, {}), ACTION_TO_TEXT, GAME_REDNECK},
        {"chunk length 2", redneck_file(1, {2, 0, 10, 0, 0, 0}), ACTION_TO_TEXT, GAME_REDNECK},
        {"chunk length 3", redneck_file(1, {3, 0, 10, 0, 0, 0}), ACTION_TO_TEXT, GAME_REDNECK},
        {"chunk data beyond the data area", redneck_file(1, {0x60, 0xEA, 10, 0, 0, 0}), ACTION_TO_TEXT,
         GAME_REDNECK},
    };
    temp_dir dir;
    for (auto& c : cases) {
        write_bytes(dir.file("t.dmo"), c.bytes);
        std::vector<std::string> files = {"t.dmo"};
        // The text conversion takes an output name as its second file.
        if (c.action == ACTION_TO_TEXT) files.push_back("t.txt");
        action_outcome outcome = run_in_process(c.action, files, dir.path, c.game);
        EXPECT_EQ(outcome.status, 20019) << c.what;
        std::string line = "zorv: t.dmo: bad DMO file\n";
        // Only the final line is compared; whatever is printed before it is not checked.
        ASSERT_GE(outcome.err.size(), line.size()) << c.what;
        EXPECT_EQ(outcome.err.substr(outcome.err.size() - line.size()), line) << c.what << ": " << outcome.err;
    }
}

TEST(DmoRead, UnterminatedNameEndsWithItsArea) {
    byte_string file = join({header_bytes({.kind = GAME_REDNECK, .record_count = 1, .player_count = 1}),
                             stored_chunk(byte_string(10, 0))});
    // Offsets 30 to 541 are the 512-byte name area. Filling all of it leaves no terminating zero
    // inside the area.
    for (int i = 30; i < 542; ++i) file[i] = 'N';
    file[542] = 'Z';  // the player byte right behind the name area
    temp_dir dir;
    write_bytes(dir.file("t.dmo"), file);
    std::string name(512, 'N');

    // The printed name is exactly 512 'N's and stops before the 'Z'. The other header fields are 0
    // as built, and there is one game tic.
    action_outcome info = run_in_process(ACTION_INFO, {"t.dmo"}, dir.path);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, "t.dmo: Redneck Rampage 0.7 alpha E1M0 skill 0, single -name " + name +
                            "\n1 game tics, 0.03s.\n");

    action_outcome text = run_in_process(ACTION_TO_TEXT, {"t.dmo", "t.txt"}, dir.path);
    EXPECT_EQ(text.status, 0);
    // The text file uses CRLF line ends, and the name is quoted.
    EXPECT_NE(read_file(dir.file("t.txt")).find(" Name:              \"" + name + "\"\r\nHeaderEnd\r\n"),
              std::string::npos);
}
