// In-process checks of the LMP text code: the fast play-time form of the
// mark comments, the plain data-line reader against the full one, and the
// clean-up of a failed conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "lmp/lmp_fixtures.h"
#include "lmp/lmp_text.h"

TEST(LmpFormatTicTime, AgreesWithThePlayTimeForm) {
    auto check = [](long tic) {
        char fast[64], slow[40];
        *lmp_format_tic_time(tic, fast) = '\0';
        format_playtime(static_cast<double>(tic) / 35.0, slow);
        ASSERT_STREQ(fast, slow) << tic;
    };
    for (long tic = 0; tic < 400000; ++tic) check(tic);
    for (long tic = 400000; tic < 2000000000; tic += 999983) check(tic);
    check(2147483647);
}

TEST(LmpFromTextInProcess, RemovesItsTemporaryFileWhenAFatalErrorUnwinds) {
    install_throwing_fatal_hook();
    temp_dir dir;
    std::string input = dir.file("demo.txt"), output = dir.file("demo.lmp");
    write_file(input, crlf({"HeaderStart", "Game: DOOM", "HeaderEnd", "DataStart", "GF1", "bad"}));
    lmp_join join;
    testing::internal::CaptureStderr();
    EXPECT_THROW(lmp_from_text(join, input.c_str(), output.c_str(), LMP_TEXT_FIRST | LMP_TEXT_LAST), fatal_exit);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Syntax error in line 6. Data token expected."), std::string::npos) << err;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);

    // A later run in the same process starts clean.
    EXPECT_FALSE(join);
    write_file(input, crlf({"HeaderStart", "Game: DOOM", "HeaderEnd", "DataStart", "GF1", "DataEnd"}));
    testing::internal::CaptureStderr();
    lmp_from_text(join, input.c_str(), output.c_str(), LMP_TEXT_FIRST | LMP_TEXT_LAST);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(output), lmp_bytes({0, 0, 0, 1, 0, 0, 0}, {{1, 0, 0, 0}}));
}

namespace {

// The reader's preparation of a line for its rules: the part before "#",
// upper case, NUL as a character no rule knows, trimmed.
std::string prepared_line(const std::string& line) {
    std::string text = line.substr(0, line.find('#'));
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == '\0') c = '\x7F';
    }
    return trim_blanks(text.data());
}

}  // namespace

// The plain reader may take a line only where the full reader gives the
// same records and pause state without a word; every other line it must
// leave to the full reader, whose errors and warnings name the line.
TEST(LmpPlainDataLine, TakesALineOnlyAsTheFullReaderDoes) {
    install_throwing_fatal_hook();
    struct game_case {
        std::uint32_t game;
        bool long_tics;
        int tic_size;
    };
    const game_case games[] = {
        {GAME_DOOM2, false, 4}, {GAME_DOOM2, true, 5}, {GAME_HERETIC, false, 6}, {GAME_STRIFE, false, 6}};
    std::vector<std::string> lines = {
        "GF50", "gf50 sl40", "GF50\tTL3   # c", "  WT  ", "WT5", "GF5 GB6", "TL1 TR2", "GF127 GB127 SR1 SL1",
        "GF0", "GF128", "GF010", "GF0x5", "GF+5", "GF", "GF99999999999", "GF5\r", "GF5 \r\t", "GF5\rTL1",
        "GF5\r#x", "GF5 junk", "GF5#TL1", "FW UT NW3", "FW FW", "NW9", "NW0", "NW8 UT", "SG3",
        "SG8", "SG3 FW", "FW SG3", "SG03", "PS", "PE", "PS PE", "PS FW", "TL32767", "TR40000", "TL128",
        "LU3 FD15", "LC FC", "LU16", "LU3 LD2", "*2 GF1", "AC6", "JU", "ATa", "X", "G5", "T0x80", "", "   # c",
    };
    lines.push_back(std::string("GF5\0 TL1", 8));
    for (const game_case& game : games) {
        for (const std::string& line : lines) {
            for (bool pause : {false, true}) {
                SCOPED_TRACE(testing::Message() << "game " << game.game << (game.long_tics ? " long" : "") << " line \""
                                                << line << "\" pause " << pause);
                lmp_file file;
                file.game = game.game;
                file.long_tics = game.long_tics;
                file.tic_size = game.tic_size;
                lmp_tic_output plain;
                plain.file = &file;
                bool plain_pause = pause;
                const bool taken = lmp_read_plain_data_line(line.data(), line.size(), plain, plain_pause);

                std::string text = prepared_line(line);
                if (text.empty()) {
                    EXPECT_FALSE(taken);
                    continue;
                }
                lmp_tic_output full;
                full.file = &file;
                bool full_pause = pause;
                bool failed = false;
                testing::internal::CaptureStderr();
                try {
                    lmp_read_data_line(text.data(), 1, full, full_pause);
                } catch (const fatal_exit&) {
                    failed = true;
                }
                const std::string said = testing::internal::GetCapturedStderr();
                if (!taken) {
                    EXPECT_EQ(plain.used, 0u);
                    EXPECT_EQ(plain_pause, pause);
                    continue;
                }
                EXPECT_FALSE(failed);
                EXPECT_EQ(said, "");
                EXPECT_EQ(plain_pause, full_pause);
                ASSERT_EQ(plain.used, full.used);
                EXPECT_EQ(std::memcmp(plain.buffer, full.buffer, plain.used), 0);
            }
        }
    }
    // The writer's common lines go the plain way.
    lmp_file file;
    file.game = GAME_DOOM2;
    file.tic_size = 4;
    lmp_tic_output out;
    out.file = &file;
    bool pause = false;
    for (const char* line : {"GF50 SL40 TL3 FW UT  NW3  # 1 (0.02s)", "WT                      #     2 (0.05s)",
                             "SG3", "PS", "PE", "gb50\tsr40\r"})
        EXPECT_TRUE(lmp_read_plain_data_line(line, std::strlen(line), out, pause)) << line;
    EXPECT_EQ(out.used, 6u * 4);
}
