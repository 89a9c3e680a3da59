#include "dmo/lzw.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "dmo/dmo_builder.h"

namespace {

// Decodes into an output area of exactly `capacity` bytes (on the heap, so
// that the sanitizer build sees any write beyond it) and returns the
// result with the bytes written.
struct decoded {
    long result;
    std::string bytes;
};

decoded decode(const byte_string& input, long capacity, long string_total) {
    byte_string exact_input(input);  // its own heap block of exactly this size
    std::unique_ptr<std::uint8_t[]> output(new std::uint8_t[static_cast<std::size_t>(capacity > 0 ? capacity : 1)]);
    long result = lzw_decompress(exact_input.empty() ? nullptr : exact_input.data(),
                                 static_cast<long>(exact_input.size()), output.get(), capacity, string_total);
    decoded out{result, {}};
    if (result > 0) out.bytes.assign(reinterpret_cast<const char*>(output.get()), static_cast<std::size_t>(result));
    return out;
}

}  // namespace

TEST(LzwPack, WorkedCodeSequences) {
    EXPECT_EQ(pack_codes({65, 66, 256}), (byte_string{0x41, 0x84, 0x00, 0x04}));
    EXPECT_EQ(pack_codes({65, 256}), (byte_string{0x41, 0x00, 0x02}));
}

TEST(LzwDecompress, WorkedCodeSequences) {
    // Entry 256 is A followed by B, the first byte of the next code.
    decoded abab = decode({0x41, 0x84, 0x00, 0x04}, 4, 259);
    EXPECT_EQ(abab.result, 4);
    EXPECT_EQ(abab.bytes, "ABAB");
    // A code may name the entry made for the code just before it.
    decoded aaa = decode({0x41, 0x00, 0x02}, 3, 258);
    EXPECT_EQ(aaa.result, 3);
    EXPECT_EQ(aaa.bytes, "AAA");
}

TEST(LzwDecompress, StopsAtStringTotalOrAtTheEndOfTheInput) {
    // Three codes in the input, but the dictionary reaches 258 after two.
    EXPECT_EQ(decode(pack_codes({65, 66, 67}), 10, 258).bytes, "AB");
    // The input ends after two codes although 300 entries were announced:
    // the bytes written so far are the result.
    decoded early = decode(pack_codes({65, 66}), 10, 300);
    EXPECT_EQ(early.result, 2);
    EXPECT_EQ(early.bytes, "AB");
}

TEST(LzwDecompress, StoredDataIsCopied) {
    byte_string data(20);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
    decoded same = decode(data, 20, 0);
    EXPECT_EQ(same.result, 20);
    EXPECT_EQ(same.bytes, std::string(data.begin(), data.end()));
    EXPECT_EQ(decode(data, 30, 0).result, 20);
    EXPECT_EQ(decode({}, 0, 0).result, 0);
}

TEST(LzwDecompress, NegativeResults) {
    // 32512 codes fill the dictionary up to 32768 entries, one more than
    // 15-bit codes can name.
    std::vector<unsigned> filling(32768 - 256, 'x');
    // Eight 9-bit codes end on a byte boundary; the ninth needs two more
    // bytes and finds one.
    byte_string eight_codes_and_a_byte = pack_codes(std::vector<unsigned>(8, 'y'));
    eight_codes_and_a_byte.push_back(0x41);
    struct {
        const char* what;
        byte_string input;
        long capacity;
        long string_total;
        long result;
    } cases[] = {
        {"code width above 15 bits", pack_codes(filling), 40000, 40000, LZW_CODE_TOO_WIDE},
        {"one byte for a 9-bit code", {0x41}, 10, 257, LZW_INPUT_TOO_SHORT},
        {"no input at all", {}, 10, 257, LZW_INPUT_TOO_SHORT},
        {"ninth code cut off", eight_codes_and_a_byte, 20, 300, LZW_INPUT_TOO_SHORT},
        {"first code 256", pack_codes({256}), 10, 257, LZW_UNDEFINED_CODE},
        {"code two entries ahead", pack_codes({65, 258}), 10, 258, LZW_UNDEFINED_CODE},
        {"largest 9-bit code first", pack_codes({511}), 10, 257, LZW_UNDEFINED_CODE},
        {"more output than room", {0x41, 0x84, 0x00, 0x04}, 3, 259, LZW_OUTPUT_FULL},
        {"no room at all", {0x41, 0x84}, 0, 257, LZW_OUTPUT_FULL},
        {"stored data too long", byte_string(21, 7), 20, 0, LZW_OUTPUT_FULL},
    };
    for (auto& c : cases) EXPECT_EQ(decode(c.input, c.capacity, c.string_total).result, c.result) << c.what;
}

TEST(LzwDecompress, ReadsWhatTheTestEncoderWritesAtEveryWidth) {
    // Random bytes compress badly: 25000 of them take over 16384 codes, so
    // the code width passes through 9 to 15 bits.
    std::mt19937 random(4711);
    byte_string noisy(25000);
    for (auto& b : noisy) b = static_cast<std::uint8_t>(random() & 0xFF);
    byte_string repetitive(25200);
    for (std::size_t i = 0; i < repetitive.size(); ++i) repetitive[i] = static_cast<std::uint8_t>(i % 10 < 2 ? 0 : i % 7);
    for (const byte_string* data : {&noisy, &repetitive}) {
        std::vector<unsigned> codes = lzw_encode_codes(*data);
        if (data == &noisy) {
            ASSERT_GT(codes.size(), 16384u - 256u);
        }
        decoded result = decode(pack_codes(codes), static_cast<long>(data->size()), static_cast<long>(256 + codes.size()));
        ASSERT_EQ(result.result, static_cast<long>(data->size()));
        EXPECT_TRUE(result.bytes == std::string(data->begin(), data->end()));
    }
}

TEST(LzwDecompress, StaysInsideItsBuffersOnArbitraryInput) {
    // Deterministic noise: whatever the codes say, the result is a byte
    // count within the capacity or one of the negative results, and the
    // sanitizer build sees no access outside the exact-size buffers.
    std::mt19937 random(20000);
    for (int round = 0; round < 3000; ++round) {
        byte_string input(random() % 80);
        for (auto& b : input) b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() & 0xFF : random() & 0x81);
        long capacity = static_cast<long>(random() % 120);
        long string_total = round % 10 == 0 ? 0 : static_cast<long>(random() % 70000);
        long result = decode(input, capacity, string_total).result;
        EXPECT_GE(result, LZW_OUTPUT_FULL) << round;
        EXPECT_LE(result, capacity) << round;
    }
}
