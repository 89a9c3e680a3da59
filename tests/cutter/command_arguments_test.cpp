// The argument readers of the cutter's command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cutter/command_arguments.h"

// Each space, carriage return or line feed ends an argument, so "3  7" gives "3", "", "7", a
// leading space gives an empty first argument, a final line feed gives an empty last one, an empty
// text gives one empty argument, and a tab stays inside the argument.
TEST(SplitArguments, EverySeparatorCounts) {
    struct {
        const char* text;
        std::vector<std::string> arguments;
    } cases[] = {
        {"", {""}},
        {"3 7", {"3", "7"}},
        {"3  7", {"3", "", "7"}},
        {"3\r7\n", {"3", "7", ""}},
        {" 3", {"", "3"}},
        {"a\tb", {"a\tb"}},
    };
    for (auto& c : cases) {
        // The views point into c.text; they are copied to strings so that they compare with the
        // expected vector.
        std::vector<std::string_view> split = split_arguments(c.text);
        std::vector<std::string> got(split.begin(), split.end());
        EXPECT_EQ(got, c.arguments) << '"' << c.text << '"';
    }
}

// The prefix picks the base: "010" is octal 8, "0x10" is hex 16, "08" stops at the 8 and gives 0,
// and "0x" gives 0. Trailing text is accepted, but a value outside int fails, as does leading
// white space or a lone or doubled sign.
TEST(ReadIntegerArgument, TakesTheLeadingNumber) {
    struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"5", true, 5},        {"-5", true, -5},       {"+5", true, 5},
        {"010", true, 8},      {"0x10", true, 16},     {"0X1f", true, 31},
        {"08", true, 0},       {"12abc", true, 12},    {"0x", true, 0},
        {"2147483647", true, 2147483647},              {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},                      {"99999999999999999999", false, 0},
        {"", false, 0},        {"x5", false, 0},       {" 5", false, 0},
        {"\t5", false, 0},     {"-", false, 0},        {"+-5", false, 0},
    };
    for (auto& c : cases) {
        int value = 0;
        EXPECT_EQ(read_integer_argument(c.text, value), c.ok) << '"' << c.text << '"';
        // On failure the value is left unchecked; only the returned flag is compared.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

// Only decimal text is read: "0x10" yields the leading 0, and an exponent without digits is left
// off, so "3e" gives 3. Underflow to 0 succeeds, while a value beyond float range, inf, nan and
// leading space fail.
TEST(ReadRealArgument, TakesOnlyDecimalNumbers) {
    struct {
        const char* text;
        bool ok;
        float value;
    } cases[] = {
        {"2", true, 2.0f},      {"2.5", true, 2.5f},    {".5", true, 0.5f},   {"5.", true, 5.0f},
        {"-1.5e2", true, -150}, {"1E-1", true, 0.1f},   {"3e", true, 3.0f},   {"3e+", true, 3.0f},
        {"2.5s", true, 2.5f},   {"0x10", true, 0.0f},   {"1e-50", true, 0.0f}, {"", false, 0},
        {".", false, 0},        {"-", false, 0},        {"inf", false, 0},    {"nan", false, 0},
        {"1e39", false, 0},     {"1e400", false, 0},    {" 1", false, 0},
    };
    for (auto& c : cases) {
        // Starting at -99, which no case expects, catches a success that never wrote the value.
        float value = -99.0f;
        EXPECT_EQ(read_real_argument(c.text, value), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

// A line feed is appended when the argument yields none, as with -1 or the unknown escape in a\qb;
// 2\t stores a tab and gets no line feed. A backslash passes through both ways, so \\n stores a
// backslash and then a line feed.
TEST(CdTrackEscapes, BothDirections) {
    struct {
        const char* argument;
        std::string stored;
        std::string shown;
    } cases[] = {
        {"-1", "-1\n", "-1\\n"},
        {"2\\n", "2\n", "2\\n"},
        {"2\\t", "2\t", "2\\t"},
        {"a\\rb\\f", "a\rb\f", "a\\rb\\f"},
        {"a\\qb", "a\\qb\n", "a\\qb\\n"},
        {"\\\\n", "\\\n", "\\\\n"},
        {"end\\", "end\\\n", "end\\\\n"},
        {"\\", "\\\n", "\\\\n"},
    };
    for (auto& c : cases) {
        std::string stored = unescape_cd_track(c.argument);
        EXPECT_EQ(stored, c.stored) << c.argument;
        // The shown form is built from the stored text, so the check covers the round trip.
        EXPECT_EQ(escape_cd_track(stored), c.shown) << c.argument;
    }
}
