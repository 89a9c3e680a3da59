// Property: any tree written with tree_write and read back with text_scan
// gives the token stream the tree stands for, with the same values (floats
// bit for bit, infinities and NaNs included).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "support/process.h"
#include "tree/node.h"
#include "tree/tree_write.h"
#include "tree/text_scan.h"

namespace {

// Every keyword, as a vocabulary.
std::vector<vocabulary_row> full_vocabulary() {
    // The row with empty text maps to NODE_EMPTY and goes first. Each keyword_table entry follows
    // with message id 0, and a row with null text closes the table.
    std::vector<vocabulary_row> rows{{"", NODE_EMPTY, 0}};
    for (const keyword_entry& k : keyword_table) rows.push_back({k.text, k.id, 0});
    rows.push_back({nullptr, 0, 0});
    return rows;
}

// Holds one scanned or expected token in a form that can be compared. code is the token code,
// integer is set for V_INT, float_bits holds the raw bits of a float or time, and text holds a
// string. The defaulted == compares all four fields, so any unused field must stay 0 or empty on
// both sides.
struct token {
    int code;
    std::int64_t integer = 0;
    std::uint32_t float_bits = 0;
    std::string text;
    bool operator==(const token&) const = default;
};

token make_token(int code, std::int64_t integer = 0, std::uint32_t float_bits = 0, std::string text = {}) {
    return token{code, integer, float_bits, std::move(text)};
}

// The bytes are copied instead of comparing floats, because NaN never equals itself and -0 equals
// +0. Comparing bits makes both sides match exactly.
std::uint32_t bits_of(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Builds the failure text for one token, with the float shown as eight hex digits of its bits; for
// example, 1.0f shows as 3F800000.
std::string show(const token& t) {
    char text[80];
    std::snprintf(text, sizeof text, "code %d int %lld float %08X", t.code, static_cast<long long>(t.integer), t.float_bits);
    return text + (" string \"" + t.text + "\"");
}

// All randomness comes from one mt19937, so a fixed seed gives the same trees on each run, and a
// failing round can be run again.
struct tree_generator {
    std::mt19937 random;
    const int value_hints[20] = {0, 1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 13, 14, 22, 24, 25, 26, 27, 28, 31};

    // Returns a value in [0, n) from one draw. n must be positive, since n = 0 would divide by
    // zero.
    int below(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
    int any_keyword() { return KEYWORD_FIRST_ID + below(KEYWORD_COUNT); }

    // Picks one of eight cases. Cases 0 and 1 give a multiple of 1/8 in [-125, 124.875];
    // below(2000) = 0 gives -1000 / 8 = -125. Cases 2 and 3 give a 24-bit fraction scaled by 2^-60
    // to 2^59, with either sign. Case 4 sets every exponent bit. Cases 5 to 7 keep the raw bits,
    // so zeros, subnormals and NaNs also appear.
    float any_float() {
        // Drawn before the switch so that case 4 and the default can share it. The other cases
        // ignore it, but it still uses up one draw.
        std::uint32_t bits = random();
        switch (below(8)) {
        case 0:
        case 1: return static_cast<float>(below(2000) - 1000) / 8.0f;
        case 2:
        case 3: return std::ldexp(static_cast<float>(random() % 16777216) / 16777216.0f, below(120) - 60) * (below(2) ? 1 : -1);
        case 4: bits |= 0x7F800000; break;  // an infinity or a NaN of any sign and fraction
        default: break;                     // any bits
        }
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // One time in ten is zero. Otherwise the result is either a 24-bit integer scaled by 2^-44 to
    // 2^-1, or 0.125 plus a fraction in [0, 1) times 2^0 to 2^15, which stays below about
    // 32768.125.
    float any_time() {
        if (below(10) == 0) return 0.0f;
        // Any float up to some thousand hours, tiny ones too (negative below a second).
        if (below(2) == 0) {
            const float seconds = std::ldexp(static_cast<float>(random() % 16777216), below(44) - 44);
            // below(2) is drawn only when seconds is below 1, so only times under a second are
            // ever made negative.
            return seconds < 1.0f && below(2) == 0 ? -seconds : seconds;
        }
        return 0.125f + static_cast<float>(std::ldexp(static_cast<double>(random()), -32) * std::ldexp(1.0, below(16)));
    }
    // Uses bytes 1 to 255 and never 0, so c_str() passes the whole string to
    // NODE_VALUE_STRING_dup. One string in eight is up to 299 bytes long; the rest are up to 11.
    std::string any_string() {
        std::string text;
        const int length = below(8) == 0 ? below(300) : below(12);
        for (int i = 0; i < length; ++i) text += static_cast<char>(1 + below(255));
        return text;
    }

    // Makes one of five value kinds, each with a hint from value_hints. An int takes all 32 random
    // bits, and a bytehex takes 0 to 255.
    node* any_value() {
        const int hint = value_hints[below(20)];
        switch (below(5)) {
        case 0: return node_new_hint(NODE_VALUE_INT, hint, NODE_VALUE_INT_dup(static_cast<int>(random())), 0);
        case 1: return node_new_hint(NODE_VALUE_BYTEHEX, hint, NODE_VALUE_BYTEHEX_dup(below(256)), 0);
        case 2: return node_new_hint(NODE_VALUE_FLOAT, hint, NODE_VALUE_FLOAT_dup(any_float()), 0);
        case 3: return node_new_hint(NODE_VALUE_TIME, hint, NODE_VALUE_TIME_dup(any_time()), 0);
        default: return node_new_hint(NODE_VALUE_STRING, hint, NODE_VALUE_STRING_dup(any_string().c_str()), 0);
        }
    }

    // One statement in eight is an empty node, half of them with a comment, which yields no token.
    // The rest take shape 0 (no children), 1 (values) or 2 (statements). Shape 2 is drawn only
    // below depth 3, so trees nest at most four levels deep.
    node* any_statement(int depth) {
        if (below(8) == 0) {
            node* comment = node_new(NODE_EMPTY, nullptr, 0);
            if (below(2)) node_set_comment(comment, node_comment_dup("offset 0x0000001C"));
            return comment;
        }
        node_list children;
        const int shape = depth >= 3 ? below(2) : below(3);
        if (shape == 1) {
            // Makes one to four values, or up to 40 one time in four.
            const int count = 1 + (below(4) == 0 ? below(40) : below(4));
            for (int i = 0; i < count; ++i) node_list_push(children, any_value());
        } else if (shape == 2) {
            const int count = 1 + below(5);
            for (int i = 0; i < count; ++i) node_list_push(children, any_statement(depth + 1));
        }
        // Any keyword may appear anywhere here, because the output is only scanned and never
        // parsed against a grammar.
        node* s = node_new_hint(any_keyword(), value_hints[below(20)], node_list_release(children), 0);
        // Comment text that contains // must still yield no tokens, since expected_tokens adds
        // none for comments.
        if (below(4) == 0) node_set_comment(s, node_comment_dup("a comment // with slashes"));
        return s;
    }
};

// The tokens a tree stands for.
void expected_tokens(const node* list, std::vector<token>& out) {
    // Walks a list of siblings. An empty node gives nothing. A statement gives its keyword code,
    // then either '{', its child statements and '}', or its values followed by ';'. A statement
    // with no children gives its keyword and ';'.
    for (const node* n = list; n != nullptr; n = n->next) {
        if (!node_is_value(n)) {
            if (n->type == NODE_EMPTY) continue;
            out.push_back(make_token(n->type));
            const node* children = node_children(n);
            // The first child decides which form is used, since the generator never mixes values
            // and statements under one parent.
            if (children != nullptr && !node_is_value(children)) {
                out.push_back(make_token('{'));
                expected_tokens(children, out);
                out.push_back(make_token('}'));
            } else {
                expected_tokens(children, out);
                out.push_back(make_token(';'));
            }
            continue;
        }
        switch (n->type) {
        case NODE_VALUE_INT: out.push_back(make_token(V_INT, node_int(n))); break;
        // A bytehex comes back as a plain V_INT, holding only its low 8 bits.
        case NODE_VALUE_BYTEHEX: out.push_back(make_token(V_INT, node_int(n) & 0xFF)); break;
        case NODE_VALUE_FLOAT: out.push_back(make_token(V_FLOAT, 0, bits_of(node_float(n)))); break;
        // Times are expected as folded NODE_VALUE_TIME tokens, which is what scanned_tokens builds
        // from the scanner's pieces.
        case NODE_VALUE_TIME: out.push_back(make_token(NODE_VALUE_TIME, 0, bits_of(node_float(n)))); break;
        case NODE_VALUE_STRING: out.push_back(make_token(V_STRING, 0, 0, node_string(n))); break;
        }
    }
}

// The next token as the scanner gives it; the time forms are folded into
// one time token the way the parser adds them up.
std::vector<token> scanned_tokens() {
    std::vector<token> raw;
    for (;;) {
        node* value = nullptr;
        const int code = text_scan(value);
        // node_ptr frees the value node at the end of each pass, including the pass that hits
        // TOKEN_END. Its fields are copied out before that.
        node_ptr owner(value);
        if (code == TOKEN_END) break;
        token t = make_token(code);
        if (code == V_INT) t.integer = node_int(value);
        if (code == V_FLOAT) t.float_bits = bits_of(node_float(value));
        if (code == V_STRING) t.text = node_string(value);
        raw.push_back(t);
    }
    std::vector<token> folded;
    // Folds three shapes: V_FLOAT 's' (seconds), V_INT ':' V_FLOAT 'm' (minutes), and V_INT ':'
    // V_INT ':' V_FLOAT 'h' (hours). For example, 1 : 2.5 m gives 1 * 60 + 2.5 = 62.5. Afterwards,
    // i skips past the tokens that were used.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto real = [&](std::size_t k) {
            float v;
            std::memcpy(&v, &raw[k].float_bits, sizeof v);
            return v;
        };
        auto is = [&](std::size_t k, int code) { return k < raw.size() && raw[k].code == code; };
        if (is(i, V_FLOAT) && is(i + 1, 's')) {
            folded.push_back(make_token(NODE_VALUE_TIME, 0, raw[i].float_bits));
            i += 1;
        } else if (is(i, V_INT) && is(i + 1, ':') && is(i + 2, V_FLOAT) && is(i + 3, 'm')) {
            // The product is formed in 64 bits, made into a float, and then added in float.
            const float v = static_cast<float>(real(i + 2) + static_cast<float>(raw[i].integer * 60));
            folded.push_back(make_token(NODE_VALUE_TIME, 0, bits_of(v)));
            i += 3;
        } else if (is(i, V_INT) && is(i + 1, ':') && is(i + 2, V_INT) && is(i + 3, ':') && is(i + 4, V_FLOAT) &&
                   is(i + 5, 'h')) {
            float v = static_cast<float>(real(i + 4) + static_cast<float>(raw[i + 2].integer * 60));
            // Hours are added after minutes. Float addition is not associative, so a different
            // order could change the last bit.
            v = static_cast<float>(v + static_cast<float>(raw[i].integer * 3600));
            folded.push_back(make_token(NODE_VALUE_TIME, 0, bits_of(v)));
            i += 5;
        } else {
            folded.push_back(raw[i]);
        }
    }
    return folded;
}

}  // namespace

TEST(RoundTrip, RandomTreesComeBackTokenForToken) {
    const std::vector<vocabulary_row> vocabulary = full_vocabulary();
    // Saved so the vocabulary this test replaces can be selected again at the end.
    const vocabulary_row* previous = vocabulary_current();
    vocabulary_select(vocabulary.data());
    tree_generator generator{std::mt19937(20240613)};
    temp_dir dir;
    std::size_t tokens_seen = 0, times_seen = 0, strings_seen = 0, nonfinite_seen = 0;
    // Runs 200 rounds of five top-level trees each; node_ptr frees the whole list at the end of
    // each round.
    for (int round = 0; round < 200; ++round) {
        node_list trees;
        for (int i = 0; i < 5; ++i) node_list_push(trees, generator.any_statement(0));
        node_ptr list(node_list_release(trees));

        // The same file is used every round; opening it with "wb" below overwrites it.
        const std::string path = dir.file("round.txt");
        {
            text_file file;
            text_file_open(file, path.c_str(), "wb");
            for (const node* tree = list.get(); tree != nullptr; tree = tree->next) {
                // const_cast lets one tree be cut loose for the call. next is put back so that
                // expected_tokens and node_ptr still see the whole list.
                node* alone = const_cast<node*>(tree);
                node* rest = alone->next;
                alone->next = nullptr;  // tree_write takes a list; write one top-level tree at a time
                tree_write(&file, alone, 0);
                alone->next = rest;
            }
            text_file_close(file);
        }
        std::vector<token> expected;
        expected_tokens(list.get(), expected);

        std::FILE* input = std::fopen(path.c_str(), "rb");
        ASSERT_NE(input, nullptr);
        text_input_select(input);
        // Anything the scanner writes to stdout ends up in stray and fails the round.
        testing::internal::CaptureStdout();
        const std::vector<token> got = scanned_tokens();
        // Flushes stdout so buffered output reaches the capture before it is read back.
        std::fflush(stdout);
        const std::string stray = testing::internal::GetCapturedStdout();
        std::fclose(input);

        EXPECT_EQ(stray, "") << "round " << round;
        tokens_seen += got.size();
        for (const token& t : got) {
            times_seen += t.code == NODE_VALUE_TIME;
            strings_seen += t.code == V_STRING;
            // A float with all exponent bits set is an infinity or a NaN.
            nonfinite_seen += t.code == V_FLOAT && (t.float_bits & 0x7F800000) == 0x7F800000;
        }
        // ASSERT stops the test at the first round where the count or a token differs, since every
        // later token would be shifted.
        ASSERT_EQ(got.size(), expected.size()) << "round " << round;
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << "round " << round << " token " << i << ": " << show(got[i]) << " vs "
                                           << show(expected[i]);
    }
    // These lower bounds apply to what the scanner returned. Without them, the property could pass
    // even if the generator stopped making times, strings or non-finite floats.
    EXPECT_GT(tokens_seen, 10000u);
    EXPECT_GT(times_seen, 100u);
    EXPECT_GT(strings_seen, 100u);
    EXPECT_GT(nonfinite_seen, 10u);
    vocabulary_select(previous);
}
