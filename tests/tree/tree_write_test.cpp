/*
 * Tests tree_write by building node trees, writing them to a temporary file and comparing the text
 * read back with the expected bytes. The expected texts show "\r\n" line ends, one space of indent
 * per nesting level and comments after "//". The float tests compare format_float_g9 with
 * snprintf's "%#.9g" over random bit patterns and chosen ranges. The fatal tests install a
 * throwing fatal hook, so the error exit becomes a fatal_exit whose status and stderr report are
 * checked.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "common/runtime.h"
#include "support/process.h"
#include "tree/node.h"
#include "tree/number_format.h"
#include "tree_fixture.h"
#include "tree/tree_write.h"

namespace {

// The text tree_write makes of `list`, read back from its file.
std::string text_of(const node* list, int level = 0) {
    temp_dir dir;
    text_file file;
    text_file_open(file, dir.file("out.txt").c_str(), "wb");
    tree_write(&file, list, level);
    // The file is closed before it is read back, so by then all of tree_write's output must have
    // reached the file.
    text_file_close(file);
    return read_file(dir.file("out.txt"));
}

// Builds a data statement of `count` byte nodes valued 0 to count-1, with an optional comment, for
// the wrapping test.
std::string bytes_statement_text(int count, const char* comment) {
    node_list values;
    for (int i = 0; i < count; ++i) node_list_push(values, byte_node(i));
    node_ptr data(statement(KW_DATA, node_list_release(values), 0));
    if (comment != nullptr) node_set_comment(data.get(), node_comment_dup(comment));
    return text_of(data.get());
}

}  // namespace

TEST(TreeWrite, ExampleBlock) {
    vocabulary_scope scope;
    node_ptr block(statement(
        KW_BLOCK,
        list_of(statement(KW_CAMERA, list_of(float_node(0), float_node(90), float_node(0)), 0),
                statement(KW_TIME, time_node(1.5f)), statement(KW_STUFFTEXT, string_node("bf\n"))),
        0));
    node_set_comment(block.get(), node_comment_dup("0"));
    // Reals keep nine significant digits with trailing zeros, a time of 1.5 gets the "s" unit, and
    // the newline in the string is escaped as "\n".
    EXPECT_EQ(text_of(block.get()),
              "block { // 0\r\n"
              " camera 0.00000000 90.0000000 0.00000000;\r\n"
              " time 1.50000000s;\r\n"
              " stufftext \"bf\\n\";\r\n"
              "}\r\n");
}

TEST(TreeWrite, StatementsValuesAndComments) {
    vocabulary_scope scope;
    node* commented = node_new(NODE_EMPTY, nullptr, 0);
    node_set_comment(commented, node_comment_dup("abc"));
    node* index = node_statement1(KW_INDEX, NODE_VALUE_INT, HINT_BYTE, NODE_VALUE_INT_dup(-7), 0);
    node_set_comment(index, node_comment_dup("x"));
    node_ptr block(statement(
        KW_BLOCK,
        list_of(statement(KW_NOP), commented, node_new(NODE_EMPTY, nullptr, 0),
                statement(KW_SETANGLE, list_of(float_node(0), float_node(-90), float_node(0))),
                statement(KW_UPDATESTAT, list_of(index, node_statement1(KW_VALUE, NODE_VALUE_INT, HINT_LONG,
                                                                        NODE_VALUE_INT_dup(2147483647), 0))),
                statement(KW_TIME, time_node(61.25f)), statement(KW_TIME, time_node(3725.5f))),
        0));
    // An empty node with a comment becomes an indented comment line, and one without becomes a
    // line holding only the indent. Times pick a larger unit: 61.25 is 1 minute and 1.25 s, giving
    // "1:1.25000000m". 3725.5 is 3600 + 2·60 + 5.5, giving "1:02:5.50000000h", with minutes padded
    // to two digits but seconds not.
    EXPECT_EQ(text_of(block.get()),
              "block {\r\n"
              " nop;\r\n"
              "  // abc\r\n"
              " \r\n"
              " setangle 0.00000000 -90.0000000 0.00000000;\r\n"
              " updatestat {\r\n"
              "  index -7; // x\r\n"
              "  value 2147483647;\r\n"
              " }\r\n"
              " time 1:1.25000000m;\r\n"
              " time 1:02:5.50000000h;\r\n"
              "}\r\n");
}

// A comment runs to its line end: line breaks inside one (a model name of a
// damaged file) must not end it early and leave the rest to be read as text.
TEST(TreeWrite, LineBreaksInCommentsStayOnTheirLine) {
    vocabulary_scope scope;
    node* index = node_statement1(KW_INDEX, NODE_VALUE_INT, HINT_BYTE, NODE_VALUE_INT_dup(2), 0);
    node_set_comment(index, node_comment_dup("a\nb\rc\r\n\"q\""));
    node_ptr s(statement(KW_UPDATESTAT, index, 0));
    // The line breaks come out as the escapes "\n" and "\r", while quotes inside the comment are
    // left as they are.
    EXPECT_EQ(text_of(s.get()),
              "updatestat {\r\n"
              " index 2; // a\\nb\\rc\\r\\n\"q\"\r\n"
              "}\r\n");
}

TEST(TreeWrite, FloatForms) {
    vocabulary_scope scope;
    struct {
        float value;
        const char* text;
    } cases[] = {{0.1f, "0.100000001"},     {0.00390625f, "0.00390625000"}, {-4096.0f, "-4096.00000"},
                 {2.5e10f, "2.49999995e+10"}, {123.456f, "123.456001"},     {1e-5f, "9.99999975e-06"},
                 {0.0001f, "9.99999975e-05"},  {0.001f, "0.00100000005"}, {123456789.0f, "123456792."},  {1e9f, "1.00000000e+09"},
                 {-0.0f, "-0.00000000"}};
    // 123456789.0f is stored as 123456792, which fills nine digits and leaves only the trailing
    // point. Values below 1e-4 (0.0001f is just under it) and values from 1e9 up take the exponent
    // form.
    for (const auto& c : cases) {
        node_ptr s(statement(KW_VALUE, float_node(c.value), 0));
        EXPECT_EQ(text_of(s.get()), std::string("value ") + c.text + ";\r\n") << c.text;
    }
}

// format_float_g9 returns the end of the text it wrote, which the caller terminates. A failed
// ASSERT returns only from this helper, so the calling loop still checks the remaining values.
void expect_printf_float_form(double value) {
    char expected[64], got[64];
    std::snprintf(expected, sizeof expected, "%#.9g", value);
    *format_float_g9(value, got) = 0;
    ASSERT_STREQ(got, expected) << value;
}

TEST(TreeWrite, FastFloatFormMatchesPrintf) {
    // A fixed seed makes a failing value come back on every run.
    std::mt19937 random(99);
    auto check = expect_printf_float_form;
    for (int i = 0; i < 300000; ++i) {
        // Raw 32-bit patterns cover every float class, including subnormals, infinities and NaNs.
        const std::uint32_t bits = random();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        check(value);
    }
    // Floats next to the powers of ten, where the form changes.
    for (int k = -45; k <= 38; ++k) {
        float near = std::pow(10.0f, float(k));
        // Starting four floats below 10^k and stepping up eight times checks four floats on each
        // side of the boundary.
        for (int i = 0; i < 4; ++i) near = std::nextafter(near, 0.0f);
        for (int i = 0; i < 8; ++i, near = std::nextafter(near, 1e38f)) check(near);
    }
    // These doubles sit near a ninth-digit rounding to a power of ten, where the rounded exponent
    // decides between the fixed and exponent forms.
    const double specials[] = {0.0, 1.0, 9.9999999949999996, 0.0001, 0.000099999999995,
                               std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(), 1e300, -1e-300};
    for (double value : specials) check(value);
}

// Floats from 1e-4 up to 1e9, which take the integer path: the eighths
// above 1e6, whose ninth digit ends in a tie half the time, the angles of a
// byte and of a short, and random floats of every exponent of the range.
TEST(TreeWrite, FastFloatFormMatchesPrintfInTheFixedRange) {
    for (int eighth = 0; eighth < 40000; ++eighth) {
        expect_printf_float_form(1e6f + static_cast<float>(eighth) / 8);
        // These values run from -9999000 down to about -10004000, so negative values cross
        // magnitude 10^7.
        expect_printf_float_form(-9999000.0f - static_cast<float>(eighth) / 8);
    }
    // Every step is checked up to 256, then every seventh; step·360/256 and step·360/65536 give
    // the angle units.
    for (int step = 0; step < 65536; step += step < 256 ? 1 : 7) {
        expect_printf_float_form(static_cast<float>(step) * (360.0f / 256));
        expect_printf_float_form(static_cast<float>(step) * (360.0f / 65536));
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> power(-4.0f, 9.0f);
    // The exponent is uniform in [-4, 9], so the values spread over every decade from 1e-4 to 1e9.
    for (int i = 0; i < 100000; ++i) expect_printf_float_form(std::pow(10.0f, power(random)));
    for (double value : {1e-4, 999999999.0, 999999940.0, 99999999.5, 9.99999999, 0.000100000005})
        expect_printf_float_form(static_cast<float>(value));
}

// Whole numbers of 256ths, which are laid out from their whole part and
// their decimals: every 256th below 2 and near the powers of ten, both
// signs, then steps across the range up to 10^6 and past it, and doubles
// that are such numbers without being floats.
TEST(TreeWrite, FastFloatFormMatchesPrintfForWhole256ths) {
    for (double base : {0.0, 1.0, 9.0, 10.0, 99.0, 100.0, 999.0, 1000.0, 9999.0, 10000.0, 99999.0, 100000.0, 999999.0,
                        1000000.0})
        for (int unit = 0; unit < 512; ++unit) {
            // unit runs to 511, so each base is followed by two whole units of 256ths.
            expect_printf_float_form(base + unit / 256.0);
            expect_printf_float_form(-(base + unit / 256.0));
        }
    // 7919 is 239 mod 256, so consecutive values fall on different 256ths. The last is near
    // 300000000/256 ≈ 1171875, past 10^6.
    for (std::uint32_t units = 0; units < 300000000u; units += 7919) expect_printf_float_form(units / 256.0);
    for (double value : {123456.00390625, 0.5 + 1.0 / 65536, 1e6 - 1.0 / 256, 1e6 + 1.0 / 256})
        expect_printf_float_form(value);
}

TEST(TreeWrite, TimesBeyondTheHourFormKeepSeconds) {
    vocabulary_scope scope;
    node_ptr huge(statement(KW_TIME, time_node(1e30f)));
    // The float nearest 1e30 is written digit for digit in seconds with eight decimals, with no
    // switch to the hour form.
    EXPECT_EQ(text_of(huge.get()), "time 1000000015047466219876688855040.00000000s;\r\n");
}

// Infinities and NaNs have forms of their own that the scanner reads back
// bit for bit; a time among them is written as a real alone, without unit.
TEST(TreeWrite, NonFiniteValuesKeepTheirBits) {
    vocabulary_scope scope;
    struct {
        std::uint32_t bits;
        const char* text;
    } cases[] = {
        {0x7F800000, "inf"},           {0xFF800000, "-inf"},           {0x7FC00000, "nan"},
        {0xFFC00000, "-nan"},          {0x7F800001, "nan(0x000001)"},  {0xFFFFFFF8, "-nan(0x7FFFF8)"},
        {0x7FC00001, "nan(0x400001)"}, {0x7FA00000, "nan(0x200000)"},
    };
    for (const auto& c : cases) {
        float value;
        std::memcpy(&value, &c.bits, sizeof value);
        node_ptr real(statement(KW_VALUE, float_node(value), 0));
        EXPECT_EQ(text_of(real.get()), std::string("value ") + c.text + ";\r\n") << c.text;
        // time_node values are checked too, to show a non-finite time is written without a unit.
        node_ptr time(statement(KW_TIME, time_node(value)));
        EXPECT_EQ(text_of(time.get()), std::string("time ") + c.text + ";\r\n") << c.text;
    }
}

TEST(TreeWrite, ByteListsWrapBefore80Columns) {
    vocabulary_scope scope;
    std::string first = "data";
    for (int i = 0; i < 15; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " 0x%02X", i);
        first += hex;
    }
    // "data" plus fifteen " 0xNN" items is 4 + 15·5 = 79 columns, which fits on one line.
    EXPECT_EQ(bytes_statement_text(15, nullptr), first + ";\r\n");
    // With seventeen bytes, the comment ends the first line after two spaces and the rest
    // continues on a line indented by one space.
    EXPECT_EQ(bytes_statement_text(17, "note"), first + "  // note\r\n 0x0F 0x10;\r\n");
}

TEST(TreeWrite, LongStringsWrapOnceAndStayWhole) {
    vocabulary_scope scope;
    const std::string long_text(100, 'x');
    node_ptr block(statement(KW_BLOCK, statement(KW_STUFFTEXT, string_node(long_text.c_str())), 0));
    // A 100-character string cannot fit after "stufftext ", so it moves whole to the next line,
    // one level deeper. The space before the break is kept.
    EXPECT_EQ(text_of(block.get()), "block {\r\n stufftext \r\n  \"" + long_text + "\";\r\n}\r\n");

    // Two strings: the second starts a line of its own when it no longer fits.
    const std::string half(40, 'y');
    node_ptr pair(statement(KW_MODELS, list_of(string_node(half.c_str()), string_node(half.c_str())), 0));
    // The first string brings the line to 49 columns and the second would pass 80, so it starts a
    // new line.
    EXPECT_EQ(text_of(pair.get()), "models \"" + half + "\" \r\n \"" + half + "\";\r\n");
}

TEST(TreeWrite, StringEscapes) {
    vocabulary_scope scope;
    node_ptr s(statement(KW_PRINT, string_node("a\tb\"c\\d\n\r\x01\x7f\xff")));
    // Tab and \x01 become octal escapes, newline and carriage return become letter escapes, and
    // bytes 0x7f and 0xff pass through raw.
    EXPECT_EQ(text_of(s.get()), "print \"a\\011b\\\"c\\\\d\\n\\r\\001\x7f\xff\";\r\n");
}

TEST(TreeWrite, IndentationStopsAt21) {
    vocabulary_scope scope;
    node* inner = statement(KW_NOP);
    // Twenty-five blocks nest the nop 25 levels deep, but the expected text caps the indent at 21
    // spaces. The outer block has no indent.
    for (int i = 0; i < 25; ++i) inner = statement(KW_BLOCK, inner, 0);
    node_ptr tree(inner);
    const std::string text = text_of(tree.get());
    EXPECT_NE(text.find("\r\n" + std::string(21, ' ') + "nop;\r\n"), std::string::npos);
    EXPECT_EQ(text.find(std::string(22, ' ')), std::string::npos);
    EXPECT_EQ(text.substr(0, 8), "block {\r");
}

TEST(TreeWrite, WrongStructureIsFatal) {
    vocabulary_scope scope;
    install_throwing_fatal_hook();
    struct {
        node* tree;
        std::string report;
    } cases[] = {
        {statement(KW_WEAPONS), "wrong node type: " + std::to_string(KW_WEAPONS) + "\n"},
        {statement(KW_PRINT, node_new_hint(NODE_VALUE_STRING, HINT_STRING, nullptr, 0)),
         "no value in node type 8197, hint 10\n"},
    };
    for (auto& c : cases) {
        node_ptr owner(c.tree);
        testing::internal::CaptureStderr();
        try {
            text_of(c.tree);
            ADD_FAILURE() << c.report;
        } catch (const fatal_exit& e) {
            EXPECT_EQ(e.status, ERR_GENERAL);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        // The specific report must open the captured stderr, with the general "wrong internal
        // structure" message after it.
        EXPECT_EQ(err.find(c.report), 0u) << err;
        EXPECT_NE(err.find("wrong internal structure: general error"), std::string::npos) << err;
    }
}

TEST(TreeWrite, OutputFailureIsFatal) {
    // Writes to /dev/full fail with ENOSPC, so the test needs that device.
    if (std::FILE* probe = std::fopen("/dev/full", "wb")) {
        std::fclose(probe);
    } else {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    vocabulary_scope scope;
    install_throwing_fatal_hook();
    node_list many;
    // Twenty thousand "nop;\r\n" lines make 120000 bytes, more than a small output buffer holds,
    // so the failed write shows during tree_write.
    for (int i = 0; i < 20000; ++i) node_list_push(many, statement(KW_NOP));
    node_ptr list(node_list_release(many));
    text_file file;
    text_file_open(file, "/dev/full", "wb");
    testing::internal::CaptureStderr();
    try {
        tree_write(&file, list.get(), 0);
        ADD_FAILURE() << "no fatal error";
    } catch (const fatal_exit& e) {
        EXPECT_EQ(e.status, ENOSPC);
    }
    // The fatal report names the output path.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/dev/full: "), std::string::npos);
    std::clearerr(file.handle);
}
