/*
 * Tests the runtime helpers: the playtime and exact time forms, blank trimming, the error table,
 * error lines and CR LF text files. The exact time form is checked against a printf reference over
 * many floats. Where it differs, the printf form must read back to a different float, and the
 * longer form must read back to the same one. The error tests install a throwing fatal hook, so
 * fatal_error and syntax_error raise fatal_exit instead of ending the process. They capture
 * standard error to compare the lines written.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "common/runtime.h"
#include "support/process.h"

// Two decimals, truncated rather than rounded: 59.999 gives "59.99s", not "60.00s". At 60 the form
// turns to minutes, and at 3600 to hours.
TEST(FormatPlaytime, TruncatesAndPicksTheForm) {
    struct {
        double seconds;
        const char* text;
    } cases[] = {{3661.5, "1:01:01.50h"}, {75.25, "1:15.25m"}, {0.5, "0.50s"},      {59.999, "59.99s"},
                 {60, "1:00.00m"},        {3600, "1:00:00.00h"}, {0, "0.00s"}};
    for (auto& c : cases) {
        char buffer[40];
        EXPECT_STREQ(format_playtime(c.seconds, buffer), c.text) << c.seconds;
    }
}

// Eight decimals. Minutes are padded to two digits only in the hour form, and seconds are never
// padded: 3725.5 = 1 h, 2 min, 5.5 s gives "1:02:5.50000000h".
TEST(FormatTimeExact, KeepsTheFraction) {
    struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0.00000000s"}, {3725.5, "1:02:5.50000000h"}, {61.25, "1:1.25000000m"}, {0.1, "0.10000000s"}};
    for (auto& c : cases) {
        char buffer[64];
        EXPECT_STREQ(format_time_exact(c.seconds, buffer), c.text) << c.seconds;
    }
}

// Eight decimals that read back one float too low or too high get as many
// more as reading back needs; the tiniest float needs 45.
TEST(FormatTimeExact, WritesDigitsEnoughToReadBack) {
    struct {
        float seconds;
        const char* text;
    } cases[] = {{0.0285947323f, "0.028594732s"},
                 {1e-45f, "0.000000000000000000000000000000000000000000001s"},
                 {-0.0285947323f, "-0.028594732s"},
                 {3600.0f + 0.0009765625f, "1:00:0.00097656h"},  // reads back once the hour is added
                 {60.0f + 0.0285947323f, "1:0.02859497m"}};
    for (auto& c : cases) {
        char buffer[64];
        EXPECT_STREQ(format_time_exact(c.seconds, buffer), c.text) << c.seconds;
    }
}

// The time forms as printf writes them, which format_time_exact writes
// without printf wherever they read back exactly.
std::string printf_time_form(double seconds) {
    char buffer[64];
    // Hours and minutes are truncated. The remainder is kept in long double, so subtracting whole
    // hours and minutes from a double loses nothing. '#' keeps the decimal point.
    const int h = static_cast<int>(seconds / 3600);
    long double r = static_cast<long double>(seconds) - h * 3600.0L;
    const int m = static_cast<int>(r / 60);
    r -= m * 60.0L;
    if (h != 0)
        std::snprintf(buffer, sizeof buffer, "%d:%02d:%#.8Lfh", h, m, r);
    else if (m != 0)
        std::snprintf(buffer, sizeof buffer, "%d:%#.8Lfm", m, r);
    else
        std::snprintf(buffer, sizeof buffer, "%#.8Lfs", r);
    return buffer;
}

// The float the text reader makes of the seconds of a time form (the text
// between the last ':' and the closing letter).
float seconds_read_back(const std::string& form) {
    // With no ':' the seconds start at 0. The end stops before the unit letter: "1:1.25000000m"
    // parses "1.25000000", giving 1.25f.
    const std::size_t start = form.find_last_of(':') == std::string::npos ? 0 : form.find_last_of(':') + 1;
    double number = 0;
    std::from_chars(form.data() + start, form.data() + form.size() - 1, number);
    return static_cast<float>(number);
}

// The printf form where its seconds read back as the float they were
// written from; elsewhere a longer form whose seconds do.
void expect_printf_time_form(double seconds) {
    char buffer[64];
    const std::string form = format_time_exact(seconds, buffer);
    const std::string printed = printf_time_form(seconds);
    // Equal forms pass. Otherwise the longer form must come from a remainder that is exactly a
    // float, and the printf form must read back to a different float. The longer form must read
    // back to that float, and keep the same unit letter.
    if (form == printed) return;
    const int h = static_cast<int>(seconds / 3600);
    long double r = static_cast<long double>(seconds) - h * 3600.0L;
    r -= static_cast<int>(r / 60) * 60.0L;
    const float single = static_cast<float>(r);
    // A double that no float holds (0.1 as a double, say) fails this, so for such inputs the exact
    // form must equal the printf one.
    ASSERT_EQ(static_cast<long double>(single), r) << "only float seconds get the longer form: " << printed;
    ASSERT_NE(seconds_read_back(printed), single) << printed << " reads back, yet " << form << " was written";
    ASSERT_EQ(seconds_read_back(form), single) << form;
    ASSERT_GT(form.size(), printed.size()) << form;
    ASSERT_EQ(form.back(), printed.back()) << form;
}

// Times of every size and sign as floats (as the text writer passes them):
// the 512ths, whose eighth decimal ends in a tie, random floats up to
// beyond 10^6 seconds, tiny and subnormal ones, and doubles that no float
// holds.
TEST(FormatTimeExact, MatchesPrintfWhereThatReadsBack) {
    // k/512 has nine decimals ending in 5, e.g. 1/512 = 0.001953125, so rounding to eight meets a
    // tie. The negative multiples of 3 cover the sign.
    for (int k = 0; k < 100000; ++k) {
        expect_printf_time_form(static_cast<float>(k) / 512);
        expect_printf_time_form(-static_cast<float>(k * 3) / 512);
    }
    // The fixed seed gives the same floats on every run: powers of ten from 10^-12 to 10^7.5, so
    // about 3.2e7 seconds at most.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> power(-12.0f, 7.5f);
    for (int i = 0; i < 100000; ++i) {
        const float seconds = std::pow(10.0f, power(random));
        expect_printf_time_form(seconds);
        expect_printf_time_form(-seconds);
    }
    // Values just under a minute and an hour, the exact hour, both zeros, tiny and subnormal
    // values, and doubles with more digits than a float.
    for (double seconds : {0.0, -0.0, 1e-45, -1e-40, 59.9999999, 3599.99999, 3600.0, 999999.94, 1e6, 7.5e6, 0.1,
                           1.0 / 3, 86400.123456789})
        expect_printf_time_form(seconds);
    for (float seconds : {59.9999999f, 3599.99999f, 999999.94f, 1e-45f, 123.456f})
        expect_printf_time_form(seconds);
}

TEST(TrimBlanks, CutsBothEnds) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"", ""}, {"   \r\n", ""}, {"\t a b \t\r\n", "a b"}, {"x", "x"}, {"  x\n", "x"}};
    // Spaces, tabs, CR and LF are cut from both ends. An empty or all-blank line gives "".
    for (auto& c : cases) {
        char line[64];
        std::strcpy(line, c.in);
        EXPECT_STREQ(trim_blanks(line), c.out) << '"' << c.in << '"';
    }
}

// The table covers 20000 to 20044. The codes just outside it, 19999 and 20045, give null.
TEST(ErrorTable, HasAllCodes) {
    EXPECT_STREQ(error_table_text(20000), "too few arguments");
    EXPECT_STREQ(error_table_text(20036), "DM2 structure: internal error");
    EXPECT_EQ(error_table_text(19999), nullptr);
    EXPECT_STREQ(error_table_text(20037), "damaged DEM file");
    EXPECT_STREQ(error_table_text(20038), "damaged QWD file");
    EXPECT_STREQ(error_table_text(20039), "damaged DM2 file");
    EXPECT_STREQ(error_table_text(20040), "bad MVD file");
    EXPECT_STREQ(error_table_text(20041), "MVD structure: internal error");
    EXPECT_STREQ(error_table_text(20042), "damaged MVD file");
    EXPECT_STREQ(error_table_text(20043), "protocol not supported");
    EXPECT_STREQ(error_table_text(20044), "bad MVD2 file");
    EXPECT_EQ(error_table_text(20045), nullptr);
}

TEST(ErrorLines, FormsByCode) {
    // fatal_error writes the same line as report_error and exits with the code itself as status. A
    // table code gives its text and 9999 gives strerror's text. 10000, 0 and -5 give "errno=" with
    // the number.
    install_throwing_fatal_hook();
    program_name = "prog";
    struct {
        int code;
        std::string expected;
    } cases[] = {
        {20036, "prog: d: DM2 structure: internal error\n"},
        {10000, "prog: d: errno=10000\n"},
        {0, "prog: d: errno=0\n"},
        {-5, "prog: d: errno=-5\n"},
        {9999, std::string("prog: d: ") + std::strerror(9999) + "\n"},
    };
    for (auto& c : cases) {
        testing::internal::CaptureStderr();
        report_error(c.code, "%s", "d");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
        testing::internal::CaptureStderr();
        try {
            fatal_error(c.code, "%s", "d");
            ADD_FAILURE() << "fatal_error returned";
        } catch (const fatal_exit& e) {
            EXPECT_EQ(e.status, c.code);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    }
    testing::internal::CaptureStderr();
    syntax_warning(12, "HeaderStart expected");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "prog: Syntax warning in line 12. HeaderStart expected.\n");
    testing::internal::CaptureStderr();
    // A syntax error exits with status 1. Both syntax lines name the line number and end with a
    // period.
    try {
        syntax_error(7, "oops");
        ADD_FAILURE();
    } catch (const fatal_exit& e) {
        EXPECT_EQ(e.status, 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "prog: Syntax error in line 7. oops.\n");
}

// write_crlf_line adds CR LF even to an empty line: "one\r\n" plus "\r\n" is 7 bytes, and opening
// the file for reading sets size to 7.
TEST(TextFile, WritesCrLfLinesAndKnowsItsSize) {
    temp_dir dir;
    std::string path = dir.file("out.txt");
    {
        text_file file;
        text_file_open(file, path.c_str(), "wb");
        write_crlf_line(file.handle, "one");
        write_crlf_line(file.handle, "");
        text_file_close(file);
    }
    EXPECT_EQ(read_file(path), "one\r\n\r\n");
    text_file file;
    text_file_open(file, path.c_str(), "rb");
    EXPECT_EQ(file.size, 7);
    text_file_close(file);
}
