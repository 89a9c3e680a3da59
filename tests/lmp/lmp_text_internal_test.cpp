// In-process checks of the LMP text code: the fast play-time form of the
// mark comments and the clean-up of a failed conversion.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
    testing::internal::CaptureStderr();
    EXPECT_THROW(lmp_from_text(input.c_str(), output.c_str(), LMP_TEXT_FIRST | LMP_TEXT_LAST), fatal_exit);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Syntax error in line 6. Data token expected."), std::string::npos) << err;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);

    // A later run in the same process starts clean.
    write_file(input, crlf({"HeaderStart", "Game: DOOM", "HeaderEnd", "DataStart", "GF1", "DataEnd"}));
    testing::internal::CaptureStderr();
    lmp_from_text(input.c_str(), output.c_str(), LMP_TEXT_FIRST | LMP_TEXT_LAST);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(output), lmp_bytes({0, 0, 0, 1, 0, 0, 0}, {{1, 0, 0, 0}}));
}
