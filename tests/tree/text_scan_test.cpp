/*
 * Tests the text scanner by writing each input to a temporary stream, selecting it with
 * text_input_select, then calling text_scan until it returns TOKEN_END. Each returned value node
 * is handed to node_ptr. scan_all records each token as short text, the line of each value node,
 * and the bytes the scanner sent to standard output. scan_failing installs a throwing fatal hook,
 * so a fatal error arrives as a fatal_exit carrying its status, and it captures standard error to
 * check the message. It must also end the stdout capture that scan_all began but never closed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "support/process.h"
#include "tree/node.h"
#include "tree/text_scan.h"

namespace {

// A temporary stream holding `text`, closed when the object goes.
struct text_stream {
    // Set up by the default member initializer before the constructor body runs, so the body can
    // already write into the unnamed temporary file.
    std::FILE* file = std::tmpfile();
    explicit text_stream(const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), file);
        // fwrite leaves the position at the end, so without the rewind the scanner would see an
        // empty input.
        std::rewind(file);
    }
    ~text_stream() { std::fclose(file); }
};

// One token as a short text: a keyword, a single character, or kind:value.
std::string describe(int token, const node* value) {
    char text[64];
    switch (token) {
    case V_INT: return "int:" + std::to_string(node_int(value));
    case V_FLOAT:
        // Nine significant digits tell any two floats apart. That is why 1.5e-3, stored as a
        // float, prints as 0.00150000001 in the cases below.
        std::snprintf(text, sizeof text, "float:%.9g", double(node_float(value)));
        return text;
    case V_STRING:
        EXPECT_EQ(value->hint, HINT_STRING);
        return "string:" + std::string(node_string(value));
    default:
        // keyword_text gives null for a non-keyword. A keyword's value must be a childless node of
        // its own type, while any other token carries no value and prints as its character, such
        // as ';'.
        if (const char* keyword = keyword_text(token)) {
            EXPECT_EQ(value->type, token);
            EXPECT_EQ(value->down, nullptr);
            return keyword;
        }
        EXPECT_EQ(value, nullptr);
        return std::string(1, char(token));
    }
}

struct scan_result {
    std::string tokens;  // separated by single spaces
    std::string stray;   // what reached standard output
    std::vector<int> lines;
};

scan_result scan_all(const std::string& input) {
    text_stream stream(input);
    text_input_select(stream.file);
    scan_result result;
    // Bytes the scanner does not recognise reach standard output, so the capture gathers them into
    // result.stray.
    testing::internal::CaptureStdout();
    // The cap ends the loop even if TOKEN_END never comes, so a looping scanner fails the test
    // instead of hanging it.
    for (int steps = 0; steps < 1000; ++steps) {
        node* value = nullptr;
        const int token = text_scan(value);
        node_ptr owner(value);
        if (token == TOKEN_END) break;
        if (!result.tokens.empty()) result.tokens += ' ';
        result.tokens += describe(token, value);
        // Only tokens with a value node add a line, so lines has no entry for ';' or other
        // single-character tokens.
        if (value != nullptr) result.lines.push_back(value->line);
    }
    // Flushing moves stdio's buffered stray bytes into the capture before it is read.
    std::fflush(stdout);
    result.stray = testing::internal::GetCapturedStdout();
    return result;
}

struct scan_failure {
    int status = 0;
    std::string err;
};

scan_failure scan_failing(const std::string& input) {
    // The hook turns the scanner's fatal exit into a fatal_exit exception, so the test keeps
    // running and can read e.status.
    install_throwing_fatal_hook();
    scan_failure failure;
    testing::internal::CaptureStderr();
    try {
        scan_all(input);
        ADD_FAILURE() << "no fatal error for " << input;
    } catch (const fatal_exit& e) {
        failure.status = e.status;
        std::fflush(stdout);
        // The exception left scan_all before its GetCapturedStdout, so this call closes that
        // capture here.
        testing::internal::GetCapturedStdout();  // the capture that scan_all started
    }
    failure.err = testing::internal::GetCapturedStderr();
    return failure;
}

}  // namespace

// For example, "-12 007 - 12" joins the first minus to its digits, while the lone '-' goes to
// stray. "0xFFFFFFFF" wraps to int:-1, and "0x10.5" splits into 16, a stray '.', and 5.
TEST(TextScan, Tokens) {
    struct {
        const char* input;
        const char* tokens;
        const char* stray;
    } cases[] = {
        {"time", "time", ""},
        {"age weapons angles_1 s m h", "age weapons angles_1 s m h", ""},
        {"-12 007 - 12", "int:-12 int:7 int:12", "-"},
        {"0x1F 0X1f 0xFFFFFFFF 0x00000000ffffffff", "int:31 int:31 int:-1 int:-1", ""},
        {"2147483647 -2147483648", "int:2147483647 int:-2147483648", ""},
        {"1. -0.5 .5 1.5e-3 1.e2 2.5E+1", "float:1 float:-0.5 int:5 float:0.00150000001 float:100 float:25", "."},
        {"1.50000000s", "float:1.5 s", ""},
        {"1:02.5m 1:02:5.50000000h", "int:1 : float:2.5 m int:1 : int:2 : float:5.5 h", ""},
        {"block {\r\n nop;\r\n}\r\n", "block { nop ; }", ""},
        {"0x10.5", "int:16 int:5", "."},
        {"+#\x80\x01;", ";", "+#\x80\x01"},
    };
    for (const auto& c : cases) {
        const scan_result result = scan_all(c.input);
        EXPECT_EQ(result.tokens, c.tokens) << c.input;
        EXPECT_EQ(result.stray, c.stray) << c.input;
    }
}

// A number in the middle of the input is read in one pass over the bytes
// at hand; one at the very end of the input, or one that needs more digits
// than that pass keeps, takes the full rules. Both must give the same value.
TEST(TextScan, NumbersGiveTheSameValueWhereverTheyStand) {
    const char* numbers[] = {
        "0", "-0", "7", "2147483647", "-2147483648", "0000000000000000000000012", "-0.0", "0.000001",
        "-656.000000", "24.0000000", "0.100000001", "123456789.123456789", "1.", "-1.5",
        "1.00000000000000000001",         // more digits than one 64-bit number holds
        "9007199254740993.0",             // above 2^53
        "0.00000000000000000000000123",   // a power of ten beyond 10^22
        "340282346638528859811704183484516925440.0", "0.000000000000000000000000000000000000000000001",
    };
    for (const char* number : numbers) {
        const scan_result at_end = scan_all(number);
        // Appending ';' puts the number mid-input, where the fast pass reads it, while at_end
        // makes it take the full rules.
        const scan_result in_text = scan_all(std::string(number) + ";");
        EXPECT_EQ(in_text.tokens, at_end.tokens + " ;") << number;
        EXPECT_EQ(at_end.stray, "") << number;
    }
}

TEST(TextScan, NonFiniteRealsKeepTheirBits) {
    struct {
        const char* input;
        std::vector<std::uint32_t> bits;
        const char* stray;
    } cases[] = {
        {"inf -inf nan -nan", {0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000}, ""},
        {"nan(0x000001) -nan(0x7FFFF8) nan(0X2a)", {0x7F800001, 0xFFFFFFF8, 0x7F80002A}, ""},
        {"nan(0x0000000000400000)", {0x7FC00000}, ""},
        // A "(" not opening a fraction is a stray byte after a plain nan.
        {"nan(1) nan(0x1", {0x7FC00000, 0x7FC00000}, "()("},
    };
    for (const auto& c : cases) {
        text_stream stream(c.input);
        text_input_select(stream.file);
        std::vector<std::uint32_t> bits;
        testing::internal::CaptureStdout();
        for (;;) {
            node* value = nullptr;
            const int token = text_scan(value);
            node_ptr owner(value);
            if (token == TOKEN_END) break;
            if (token != V_FLOAT) continue;
            std::uint32_t b;
            // The float's four bytes sit at value->down, and copying them gives its bit pattern.
            // For example, plain "nan" gives 0x7FC00000.
            std::memcpy(&b, value->down, sizeof b);
            bits.push_back(b);
        }
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.stray) << c.input;
        EXPECT_EQ(bits, c.bits) << c.input;
    }
}

TEST(TextScan, CommentsAndLineNumbers) {
    const scan_result result = scan_all("nop; // one\r\n\nnop // two\n\r\nstufftext \"a\\\nb\" time\r");
    EXPECT_EQ(result.tokens, "nop ; nop stufftext string:a\nb time");
    EXPECT_EQ(result.lines, (std::vector<int>{1, 3, 5, 5, 5}));
    EXPECT_EQ(result.stray, "\r");
}

TEST(TextScan, CommentWithoutLineEndIsScanned) {
    const scan_result result = scan_all("nop\n// time");
    EXPECT_EQ(result.tokens, "nop time");
    EXPECT_EQ(result.stray, "//");
    EXPECT_EQ(result.lines, (std::vector<int>{1, 2}));

    const scan_failure failure = scan_failing("// word");
    EXPECT_EQ(failure.status, ERR_DEM_UNRECOGNIZED_TOKEN);
    EXPECT_NE(failure.err.find(": line 1: unparsed text near `word': DEM parsing: unrecognized token\n"),
              std::string::npos)
        << failure.err;
}

TEST(TextScan, Strings) {
    struct {
        const char* input;
        std::string value;
        const char* stray;
    } cases[] = {
        {R"("a\101\7\q")", "aA\7q", ""},
        {R"("a\0b")", "a", ""},
        {R"("\1234")", "S4", ""},
        {R"("x\ny\rz\"\\")", "x\ny\rz\"\\", ""},
        {"\"a\rb\"", "ab", "\r"},
        {"\"\"", "", ""},
    };
    for (const auto& c : cases) {
        const scan_result result = scan_all(c.input);
        EXPECT_EQ(result.tokens, "string:" + c.value) << c.input;
        EXPECT_EQ(result.stray, c.stray) << c.input;
    }
    // A raw zero byte in a string ends its text like the \0 escape.
    const scan_result zero = scan_all(std::string("\"a\0b\" nop", 9));
    EXPECT_EQ(zero.tokens, "string:a nop");

    const std::string long_text(5000, 'q');
    EXPECT_EQ(scan_all("\"" + long_text + "\"").tokens, "string:" + long_text);
    // A string still open at the end of input gives no token and no fatal error.
    EXPECT_EQ(scan_all("nop \"open").tokens, "nop");
    EXPECT_EQ(scan_all("\"open\\").stray, "\\");
}

TEST(TextScan, LongTokensAcrossReadBlocks) {
    // The 70000 spaces, the 100000-byte comment and the 140000-byte string make each later token
    // follow, or span, a very long run of bytes.
    std::string input(70000, ' ');
    input += "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000007";
    input += std::string(65530, '\n') + "time // " + std::string(100000, 'c') + "\n\"" + std::string(140000, 's') + "\"";
    const scan_result result = scan_all(input);
    EXPECT_EQ(result.tokens.substr(0, 18), "int:7 time string:");
    EXPECT_EQ(result.tokens.size(), 18u + 140000u);
    EXPECT_EQ(result.lines, (std::vector<int>{1, 65531, 65532}));
}

TEST(TextScan, Words) {
    const char* words[] = {"Time", "times", "time1", "x1",   "1e5",  "0x1fz", "12abc", "0x",
                           "_",    "nans",  "infs",  "info", "inf_", "nan1",  "NaN",   "Inf"};
    for (const char* word : words) {
        const scan_failure failure = scan_failing(std::string("nop\n") + word + " nop");
        EXPECT_EQ(failure.status, ERR_DEM_UNRECOGNIZED_TOKEN) << word;
        EXPECT_EQ(failure.err, program_name + ": line 2: unparsed text near `" + std::string(word) +
                                   "': DEM parsing: unrecognized token\n");
    }
    // After a minus sign and digits the integer ends; the rest is a word.
    EXPECT_NE(scan_failing("-0x5").err.find("near `x5'"), std::string::npos);
    EXPECT_NE(scan_failing("1.5abc").err.find("near `abc'"), std::string::npos);
    // A minus sign before a word that is no non-finite real stays a stray byte.
    EXPECT_NE(scan_failing("-infinity").err.find("near `infinity'"), std::string::npos);
}

TEST(TextScan, StringErrors) {
    const scan_failure line_end = scan_failing("nop\n\"abc\r\ndef\"");
    EXPECT_EQ(line_end.status, ERR_DEM_UNTERMINATED_STRING);
    EXPECT_EQ(line_end.err, program_name + ": line 3: DEM parsing: unterminated string constant\n");

    const scan_failure escape = scan_failing("nop\n\"a\\400\"");
    EXPECT_EQ(escape.status, ERR_DEM_OUT_OF_BOUNDS);
    // Octal \400 is 256, one past the largest byte, so the escape is out of bounds.
    EXPECT_EQ(escape.err, program_name + ": line 2: \\400: DEM parsing: constant is out-of-bounds\n");
}

TEST(TextScan, ConstantsOutOfBounds) {
    const char* constants[] = {"2147483648", "-2147483649", "99999999999999999999", "0x100000000",
                               "0x1234567890", "1.0e39", "-3.5e38", "1.0e400", "nan(0x0)", "-nan(0x000000)",
                               "nan(0x800000)", "nan(0x1000000000)"};
    for (const char* constant : constants) {
        const scan_failure failure = scan_failing(std::string("\n") + constant);
        EXPECT_EQ(failure.status, ERR_DEM_OUT_OF_BOUNDS) << constant;
        EXPECT_EQ(failure.err,
                  program_name + ": line 2: " + constant + ": DEM parsing: constant is out-of-bounds\n");
    }
    // The largest float value is accepted, while 1.0e-50 underflows to zero instead of failing.
    EXPECT_EQ(scan_all("3.40282347e+38 1.0e-50").tokens, "float:3.40282347e+38 float:0");
}

TEST(TextScan, EveryKeywordGivesItsId) {
    std::string input;
    // One keyword per line makes each keyword's line number equal to its position in the table.
    for (const keyword_entry& k : keyword_table) input += std::string(k.text) + "\n";
    text_stream stream(input);
    text_input_select(stream.file);
    // The loop requires keyword_table to list its keywords in id order, from KEYWORD_FIRST_ID to
    // KEYWORD_LAST_ID.
    for (int id = KEYWORD_FIRST_ID; id <= KEYWORD_LAST_ID; ++id) {
        node* value = nullptr;
        ASSERT_EQ(text_scan(value), id) << keyword_text(id);
        node_ptr owner(value);
        EXPECT_EQ(value->type, id);
        EXPECT_EQ(value->line, id - KEYWORD_FIRST_ID + 1);
    }
    node* value = nullptr;
    // Calling again after the end must keep returning TOKEN_END.
    EXPECT_EQ(text_scan(value), TOKEN_END);
    EXPECT_EQ(text_scan(value), TOKEN_END);
}
