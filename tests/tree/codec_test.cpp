/*
 * Checks the message buffer codecs byte by byte, using small helpers that load a block to read or
 * collect what a writer put out. The cases cover the scaled and primitive writers, the readers and
 * grouped readers, the string length limit and the direction table with its nearest-row search.
 * They also check how reads and writes behave at the block end and at capacity. The remaining
 * cases cover how write_argument picks an encoding from a node's hint, how statements are written,
 * and find_bytes. Fatal errors are turned into fatal_exit exceptions so that the tests can check
 * their status and stderr text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "support/process.h"
#include "tree/node.h"
#include "tree_fixture.h"
#include "tree/encode.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Under AddressSanitizer these mark buffer bytes as unreadable or readable again, so any access to
// a poisoned byte aborts the test.
#define POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
// Without the sanitizer they only cast their arguments to void, so the arguments still count as
// used.
#define POISON(address, size) ((void)(address), (void)(size))
#define UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace {

using bytes = std::vector<std::uint8_t>;

std::unique_ptr<message_buffer> new_buffer() { return std::make_unique<message_buffer>(); }

// Only the bytes from the start up to position are taken, which is what the writers have put in so
// far.
bytes written(const message_buffer& b) { return bytes(b.data, b.data + b.position); }

// A buffer holding `content` as one block.
std::unique_ptr<message_buffer> buffer_of(const bytes& content) {
    // memcpy copies without a bounds check, so content must fit in MESSAGE_BUFFER_CAPACITY. The
    // load then makes these bytes the block that the readers walk up to end.
    auto b = new_buffer();
    std::memcpy(b->data, content.data(), content.size());
    message_buffer_load(*b, content.size(), 0);
    return b;
}

// Every write therefore also asserts that the writer stayed within capacity, because the overrun
// flag is checked before the bytes are returned.
bytes write_with(const std::function<void(message_buffer&)>& write) {
    auto b = new_buffer();
    message_buffer_start_writing(*b);
    write(*b);
    EXPECT_FALSE(b->overrun);
    return written(*b);
}

}  // namespace

// The cases show the scales at work. Angles take 256 steps per turn: 90 gives 0x40, -90 gives
// 0xC0, and 360 wraps to 0x00. Coords count eighths: 100.9 * 8 = 807.2, which is cut to 807 =
// 0x0327, while -1 gives -8 = F8 FF. The value 8192 is 0x10000 eighths, which loses everything
// above 16 bits. Huge and NaN coords must give zero bytes.
TEST(Codecs, ScaledWritersTruncateAndCut) {
    struct {
        const char* what;
        void (*write)(message_buffer&, float);
        float value;
        bytes expected;
    } cases[] = {
        {"angle 90", write_angle, 90.0f, {0x40}},
        {"angle -90", write_angle, -90.0f, {0xC0}},
        {"angle 359", write_angle, 359.0f, {0xFF}},
        {"angle 360 wraps", write_angle, 360.0f, {0x00}},
        {"coord -0.1", write_coord, -0.1f, {0x00, 0x00}},
        {"coord 100.9", write_coord, 100.9f, {0x27, 0x03}},
        {"coord -1", write_coord, -1.0f, {0xF8, 0xFF}},
        {"coord 4096 cut to 16 bits", write_coord, 8192.0f, {0x00, 0x00}},
        {"angle16 90", write_angle16, 90.0f, {0x00, 0x40}},
        {"angle16 -90", write_angle16, -90.0f, {0x00, 0xC0}},
        {"byte255r 1", write_byte255r, 1.0f, {0xFF}},
        {"byte255r 0.5", write_byte255r, 0.5f, {0x80}},
        {"byte255 0.5", write_byte255, 0.5f, {0x7F}},
        {"byte255 1", write_byte255, 1.0f, {0xFF}},
        {"char4 -1.3", write_char4, -1.3f, {0xFB}},
        {"char16 0.5", write_char16, 0.5f, {0x08}},
        {"byte64 1", write_byte64, 1.0f, {0x40}},
        {"byte1000 0.25", write_byte1000, 0.25f, {0xFA}},
        {"byte1000 0.3 cut to 8 bits", write_byte1000, 0.3f, {0x2C}},
        {"coord beyond 64 bits", write_coord, 1e30f, {0x00, 0x00}},
        {"coord not a number", write_coord, std::numeric_limits<float>::quiet_NaN(), {0x00, 0x00}},
    };
    // The case name is streamed into the failure message, so a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(write_with([&](message_buffer& b) { c.write(b, c.value); }), c.expected) << c.what;
}

// Each writer keeps only its own width: 0x1FF becomes the byte FF, and 0x12345 becomes the bytes
// 45 23. The string is followed by its 0 byte.
TEST(Codecs, PrimitiveWritersAreLittleEndian) {
    EXPECT_EQ(write_with([](message_buffer& b) {
                  write_byte(b, 0x1FF);
                  write_char(b, -2);
                  write_short(b, 0x12345);
                  write_long(b, -2);
                  write_float(b, 1.0f);
                  write_string(b, "ab");
              }),
              (bytes{0xFF, 0xFE, 0x45, 0x23, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 'a', 'b', 0}));
}

// The reads consume the 22 bytes in order, so every expectation depends on the widths read before
// it. The single bytes are signed: 0x80 gives -180 and 0x7F gives 127 * 360 / 256 = 178.59375.
// Likewise 0xFB as char4 is -5 quarters, which is -1.25.
TEST(Codecs, Readers) {
    auto b = buffer_of({0xC0, 0x80, 0x7F, 0xFB, 0xF8, 0xFF, 0x00, 0x40, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF,
                        0x00, 0x00, 0xC0, 0x3F, 0x90, 0x34, 0x12, 200, 5});
    EXPECT_EQ(read_angle(*b), -90.0f);
    EXPECT_EQ(read_angle(*b), -180.0f);
    EXPECT_EQ(read_angle(*b), 178.59375f);
    EXPECT_EQ(read_char4(*b), -1.25f);
    EXPECT_EQ(read_coord(*b), -1.0f);
    EXPECT_EQ(read_angle16(*b), 90.0f);
    EXPECT_EQ(read_byte255(*b), 1.0f);
    EXPECT_EQ(read_long(*b), -2);  // FE FF FF FF
    EXPECT_EQ(read_float(*b), 1.5f);
    EXPECT_EQ(read_char(*b), -112);
    EXPECT_EQ(read_short(*b), 0x1234);
    float v[3];
    read_dir(*b, v);  // 200 is beyond the table: vector 0
    EXPECT_EQ(v[0], direction_table[0].x);
    EXPECT_EQ(v[2], direction_table[0].z);
    read_dir(*b, v);
    EXPECT_EQ(v[2], 1.0f);
    // Ending exactly at end with no overrun proves that the readers took 1, 1, 1, 1, 2, 2, 1, 4,
    // 4, 1, 2, 1 and 1 bytes.
    EXPECT_EQ(b->position, b->end);
    EXPECT_FALSE(b->overrun);
}

// The 13 bytes cover three 2-byte coords (8 eighths = 1, F8 FF = -1, 16 = 2), three char4 bytes
// (4, 0xFC, 2 quarters) and four byte255 values (255 gives 1, and 51 gives 0.2).
TEST(Codecs, GroupedCodecs) {
    auto b = buffer_of({8, 0, 0xF8, 0xFF, 16, 0, 4, 0xFC, 2, 0, 255, 51, 102});
    float coord[3], char4[3], colour[4];
    read_coord_vector(*b, coord);
    read_char4_vector(*b, char4);
    read_byte255_4(*b, colour);
    EXPECT_EQ(coord[0], 1.0f);
    EXPECT_EQ(coord[1], -1.0f);
    EXPECT_EQ(coord[2], 2.0f);
    EXPECT_EQ(char4[0], 1.0f);
    EXPECT_EQ(char4[1], -1.0f);
    EXPECT_EQ(char4[2], 0.5f);
    EXPECT_EQ(colour[1], 1.0f);
    EXPECT_EQ(colour[2], 0.2f);
    const float vector[3] = {1.0f, -0.5f, 31.9f};
    // Writing in quarters: 31.9 * 4 = 127.6 is cut to 127, and -0.5 gives -2 = 0xFE.
    EXPECT_EQ(write_with([&](message_buffer& w) { write_char4_vector(w, vector); }), (bytes{4, 0xFE, 127}));
}

// The first read keeps 2047 of the 3000 'x' bytes but advances 2048. The second read then yields
// 3000 - 2048 = 952 characters and consumes the 0, so the next byte read is the 7.
TEST(Codecs, ReadStringKeeps2047Bytes) {
    bytes block(3000 + 5, 'x');
    block[3000] = 0;
    block[3001] = 7;
    auto b = buffer_of(block);
    char out[MESSAGE_STRING_SIZE];
    read_string(*b, out);
    EXPECT_EQ(std::strlen(out), 2047u);
    EXPECT_EQ(b->position, 2048u);
    read_string(*b, out);
    EXPECT_EQ(std::strlen(out), 3000u - 2048u);
    EXPECT_EQ(read_byte(*b), 7);
    EXPECT_FALSE(b->overrun);

    // A 0 right at the position gives "" and moves one byte on, so the next read finds "a".
    auto empty = buffer_of({0, 'a', 0});
    EXPECT_STREQ(read_string(*empty, out), "");
    EXPECT_STREQ(read_string(*empty, out), "a");
}

// A few fixed rows are checked against their literal values. The loop then checks every row for
// unit length, and checks that negating any one coordinate or rotating the axes lands on another
// row.
TEST(Directions, TableRows) {
    struct {
        int index;
        float x, y, z;
    } rows[] = {{0, -0.525731f, 0.000000f, 0.850651f},    {1, -0.442863f, 0.238856f, 0.864188f},
                {2, -0.295242f, 0.000000f, 0.955423f},    {3, -0.309017f, 0.500000f, 0.809017f},
                {4, -0.162460f, 0.262866f, 0.951056f},    {5, 0.000000f, 0.000000f, 1.000000f},
                {80, -0.525731f, 0.000000f, -0.850651f},  {159, -0.425325f, -0.688191f, -0.587785f},
                {160, -0.587785f, -0.425325f, -0.688191f}, {161, -0.688191f, -0.587785f, -0.425325f}};
    for (const auto& r : rows) {
        EXPECT_EQ(direction_table[r.index].x, r.x) << r.index;
        EXPECT_EQ(direction_table[r.index].y, r.y) << r.index;
        EXPECT_EQ(direction_table[r.index].z, r.z) << r.index;
    }
    // Every row is a distinct unit vector, and the set has the symmetry of
    // the table: closed under sign changes and rotation of the axes.
    auto find = [](float x, float y, float z) {
        // Exact comparison that returns the first matching index. find(v) == i therefore proves
        // that no earlier row repeats row i.
        for (int i = 0; i < DIRECTION_COUNT; ++i)
            if (direction_table[i].x == x && direction_table[i].y == y && direction_table[i].z == z) return i;
        return -1;
    };
    for (int i = 0; i < DIRECTION_COUNT; ++i) {
        const direction_vector& v = direction_table[i];
        // The squares are summed in double, so that mostly the table's own rounding counts against
        // the 1e-6 tolerance.
        EXPECT_NEAR(std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z), 1.0, 1e-6) << i;
        EXPECT_EQ(find(v.x, v.y, v.z), i);
        EXPECT_GE(find(-v.x + 0.0f, v.y, v.z), 0) << i;
        EXPECT_GE(find(v.x, -v.y + 0.0f, v.z), 0) << i;
        EXPECT_GE(find(v.x, v.y, -v.z + 0.0f), 0) << i;
        EXPECT_GE(find(v.y, v.z, v.x), 0) << i;
    }
}

// A scaled row still maps to that row, and an exact tie goes to the lower index. The zero vector
// ties everywhere and gets row 0. NaN must give 255. write_dir must put out the same index as a
// single byte.
TEST(Directions, WriteDirPicksTheNearestAndTheLowerOfTies) {
    struct {
        const char* what;
        float x, y, z;
        int index;
    } cases[] = {
        {"up", 0, 0, 1, 5},
        {"row 0", -0.525731f, 0, 0.850651f, 0},
        {"row 161 scaled", -6.88191f, -5.87785f, -4.25325f, 161},
        {"tie of rows 53 and 57", 0.951056f, 0, 0.262866f, 53},
        {"zero vector: every product ties", 0, 0, 0, 0},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 0, 0, 255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(direction_index(c.x, c.y, c.z), c.index) << c.what;
        EXPECT_EQ(write_with([&](message_buffer& b) { write_dir(b, c.x, c.y, c.z); }), bytes{std::uint8_t(c.index)})
            << c.what;
    }
    // Every table row must map back to its own index.
    for (int i = 0; i < DIRECTION_COUNT; ++i) {
        const direction_vector& v = direction_table[i];
        EXPECT_EQ(direction_index(v.x, v.y, v.z), i);
    }
}

// Too few bytes for a long: the read gives 0, raises the overrun flag and jumps to end, so later
// reads also give zeros. An unterminated "abc" is returned whole but also flags the overrun.
TEST(Bounds, ReadsPastTheEndGiveZerosAndTheFlag) {
    auto b = buffer_of({1, 2});
    EXPECT_EQ(read_long(*b), 0);
    EXPECT_TRUE(b->overrun);
    EXPECT_EQ(b->position, b->end);
    EXPECT_EQ(read_byte(*b), 0);
    EXPECT_EQ(read_float(*b), 0.0f);

    auto text = buffer_of({'a', 'b', 'c'});
    char out[MESSAGE_STRING_SIZE];
    EXPECT_STREQ(read_string(*text, out), "abc");
    EXPECT_TRUE(text->overrun);
    EXPECT_EQ(text->position, 3u);
    EXPECT_STREQ(read_string(*text, out), "");

    // A reader that trusts a wrong end still stays inside the buffer.
    auto wrong = new_buffer();
    // The end is placed past the capacity on purpose. The read must clamp end back to
    // MESSAGE_BUFFER_CAPACITY and still fail, because only one byte is left.
    wrong->end = MESSAGE_BUFFER_CAPACITY + 100;
    wrong->position = MESSAGE_BUFFER_CAPACITY - 1;
    EXPECT_EQ(read_short(*wrong), 0);
    EXPECT_TRUE(wrong->overrun);
    EXPECT_EQ(wrong->end, MESSAGE_BUFFER_CAPACITY);
    EXPECT_EQ(wrong->position, wrong->end);
}

// With 3 bytes left, the 4-byte write flags the overrun and leaves the last byte 0. Position then
// sits at capacity, where a later byte write does not move it.
TEST(Bounds, WritesStopAtTheCapacity) {
    auto b = new_buffer();
    message_buffer_start_writing(*b);
    b->position = MESSAGE_BUFFER_CAPACITY - 3;
    write_long(*b, -1);
    EXPECT_TRUE(b->overrun);
    EXPECT_EQ(b->data[MESSAGE_BUFFER_CAPACITY - 1], 0);
    write_byte(*b, 1);
    EXPECT_EQ(b->position, MESSAGE_BUFFER_CAPACITY);

    // "ab" needs three bytes with its 0, but only two remain.
    auto s = new_buffer();
    s->position = MESSAGE_BUFFER_CAPACITY - 2;
    write_string(*s, "ab");
    EXPECT_TRUE(s->overrun);
}

// The check stays silent while no overrun is flagged. After read_short runs past the 1-byte block,
// the check exits with the given status and names the file on stderr. A new load clears the flag
// again.
TEST(Bounds, CheckReportsTheFileWithTheOwnersCode) {
    install_throwing_fatal_hook();
    auto b = buffer_of({1});
    message_buffer_check(*b, ERR_BAD_DEM, "demo1.dem");
    read_short(*b);
    testing::internal::CaptureStderr();
    try {
        message_buffer_check(*b, ERR_BAD_DEM, "demo1.dem");
        ADD_FAILURE() << "no fatal error";
    } catch (const fatal_exit& e) {
        EXPECT_EQ(e.status, ERR_BAD_DEM);
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("demo1.dem: bad DEM file"), std::string::npos);
    message_buffer_load(*b, 1, 0);
    EXPECT_FALSE(b->overrun);
}

// Random and truncated blocks read by a decoder-like loop: the bytes beyond
// `end` are poisoned in the sanitizer build, so any read there fails the test.
TEST(Bounds, RandomAndTruncatedBlocksStayInside) {
    // The fixed seed gives the same 300 blocks on every run.
    std::mt19937 random(1234);
    auto b = new_buffer();
    char out[MESSAGE_STRING_SIZE];
    for (int round = 0; round < 300; ++round) {
        // Sizes run from 0 to 63, and every tenth round adds 3000. That exercises strings longer
        // than the 2047-byte limit.
        const std::size_t size = random() % 64 + (round % 10 == 0 ? 3000 : 0);
        // About a quarter of the bytes are 0, so strings often end inside the block.
        for (std::size_t i = 0; i < size; ++i) b->data[i] = std::uint8_t(random() % 4 == 0 ? 0 : random());
        message_buffer_load(*b, size, 0);
        POISON(b->data + size, MESSAGE_BUFFER_CAPACITY - size);
        int steps = 0;
        while (b->position < b->end) {
            float v[4];
            // The values 10 and 11 also fall to read_char.
            switch (read_byte(*b) % 12) {
            case 0: read_string(*b, out); break;
            case 1: read_long(*b); break;
            case 2: read_float(*b); break;
            case 3: read_coord_vector(*b, v); break;
            case 4: read_short(*b); break;
            case 5: read_angle16(*b); break;
            case 6: read_dir(*b, v); break;
            case 7: read_byte255_4(*b, v); break;
            case 8: read_char4_vector(*b, v); break;
            case 9: read_angle(*b); break;
            default: read_char(*b); break;
            }
            // After every reader, including the ones that overrun, position must stay within end.
            ASSERT_LE(b->position, b->end);
            // A reader that stops advancing would loop forever. The step cap ends the test at the
            // first such case.
            ASSERT_LT(++steps, 10000) << "the loop does not end";
        }
        // Unpoisoning comes before the next round, because a longer next block writes into these
        // bytes.
        UNPOISON(b->data + size, MESSAGE_BUFFER_CAPACITY - size);
    }
}

// VARINT cases give one byte for -1 and 255, two bytes for 256 and 32767, and four bytes for
// 32768. BYTESHORT gives one byte for 255 and -5, and two bytes for 300. BYTE and SHORT keep only
// their low 8 or 16 bits.
TEST(WriteArgument, IntHints) {
    struct {
        int value;
        int hint;
        bytes expected;
    } cases[] = {
        {-1, HINT_VARINT, {0xFF}},
        {255, HINT_VARINT, {0xFF}},
        {256, HINT_VARINT, {0x00, 0x01}},
        {32767, HINT_VARINT, {0xFF, 0x7F}},
        {32768, HINT_VARINT, {0x00, 0x80, 0x00, 0x00}},
        {300, HINT_BYTESHORT, {0x2C, 0x01}},
        {255, HINT_BYTESHORT, {0xFF}},
        {-5, HINT_BYTESHORT, {0xFB}},
        {0x1234, HINT_BYTE, {0x34}},
        {0x12345, HINT_SHORT, {0x45, 0x23}},
        {-2, HINT_LONG, {0xFE, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        // node_ptr frees the node when the iteration ends.
        node_ptr n(int_node(c.value, c.hint));
        EXPECT_EQ(write_with([&](message_buffer& b) { write_argument(n.get(), b); }), c.expected)
            << c.value << " hint " << c.hint;
    }
}

// Each hint selects its own writer. A lone DIR_PART writes nothing, a byte node keeps its low
// byte, and a time value is written as a 4-byte float.
TEST(WriteArgument, FloatAndOtherKinds) {
    struct {
        node* value;
        bytes expected;
    } cases[] = {
        {float_node(90.0f, HINT_ANGLE), {0x40}},
        {float_node(1.5f, HINT_COORD), {0x0C, 0x00}},
        {float_node(1.0f, HINT_FLOAT), {0x00, 0x00, 0x80, 0x3F}},
        {float_node(0.5f, HINT_CHAR16), {0x08}},
        {float_node(0.5f, HINT_BYTE255R), {0x80}},
        {float_node(0.5f, HINT_BYTE64), {0x20}},
        {float_node(-1.9f, HINT_CHAR), {0xFF}},
        {float_node(7.0f, HINT_DIR_PART), {}},
        {float_node(0.1f, HINT_BYTE1000), {0x64}},
        {float_node(-90.0f, HINT_ANGLE16), {0x00, 0xC0}},
        {float_node(0.75f, HINT_CHAR4), {0x03}},
        {float_node(0.5f, HINT_BYTE255), {0x7F}},
        {byte_node(0x1AB), {0xAB}},
        {time_node(1.0f), {0x00, 0x00, 0x80, 0x3F}},
        {string_node("hi"), {'h', 'i', 0}},
    };
    for (const auto& c : cases) {
        // The case nodes are raw pointers. Taking them here frees each one, whether the case
        // passes or fails.
        node_ptr owner(c.value);
        EXPECT_EQ(write_with([&](message_buffer& b) { write_argument(c.value, b); }), c.expected)
            << "type " << c.value->type << " hint " << c.value->hint;
    }
}

// After 'a' and "bc" with their terminators come two zero bytes for the last, empty entry, for
// seven bytes in all.
TEST(WriteArgument, StringListEndsWithAnEmptyString) {
    node_ptr list(list_of(string_node("a", HINT_STRING_LIST), string_node("bc", HINT_STRING_LIST),
                          string_node("", HINT_STRING_LIST)));
    EXPECT_EQ(write_with([&](message_buffer& b) { write_arguments(list.get(), b); }),
              (bytes{'a', 0, 'b', 'c', 0, 0, 0}));
}

// Three HINT_DIR values (0, 0, 1) become the single byte 5, the up row from the direction table.
// The int 7 follows. write_arguments also rewrites the hints of the second and third values to
// HINT_DIR_PART.
TEST(WriteArgument, DirectionTakesThreeValuesAndMarksTheOthers) {
    node_ptr list(list_of(float_node(0, HINT_DIR), float_node(0, HINT_DIR), float_node(1, HINT_DIR), int_node(7)));
    EXPECT_EQ(write_with([&](message_buffer& b) { write_arguments(list.get(), b); }), (bytes{5, 7}));
    EXPECT_EQ(list->hint, HINT_DIR);
    EXPECT_EQ(list->next->hint, HINT_DIR_PART);
    EXPECT_EQ(list->next->next->hint, HINT_DIR_PART);
}

// Every node here is rejected. The status and a piece of the stderr text are checked: 20024 for
// structure errors, and 1 for the syntax error on a null node.
TEST(WriteArgument, Rejections) {
    install_throwing_fatal_hook();
    struct {
        node* value;
        int status;
        std::string message;
    } cases[] = {
        {float_node(1, HINT_BYTE), 20024, "wrong float hint type 2: DEM structure: internal error"},
        {int_node(1, HINT_NONE), 20024, "wrong int hint type 0: DEM structure: internal error"},
        {string_node("a", HINT_BYTE), 20024, "wrong string hint type 2: DEM structure: internal error"},
        {node_new(KW_NOP, nullptr, 12), 20024, "wrong argument type at pos=12, type=" + std::to_string(KW_NOP)},
        {node_new_hint(NODE_VALUE_STRING, HINT_STRING, nullptr, 0), 20024, "no value in node type 8197"},
        {float_node(1, HINT_DIR), 20024, "direction without three values"},
        {nullptr, 1, "Syntax error in line 0. NULL pointer."},
    };
    for (const auto& c : cases) {
        // The owner frees the case node even when write_argument throws. In the null case it holds
        // nothing.
        node_ptr owner(c.value);
        auto b = new_buffer();
        testing::internal::CaptureStderr();
        try {
            write_argument(c.value, *b);
            ADD_FAILURE() << c.message;
        } catch (const fatal_exit& e) {
            EXPECT_EQ(e.status, c.status) << c.message;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// The vocabulary scope supplies the message ids. KW_UPDATESTAT is written as id 3, then the byte
// index and the long value, while the NODE_EMPTY child adds no bytes.
TEST(WriteStatement, MessagesAndUnknown) {
    vocabulary_scope scope;
    node_ptr keyed(statement(KW_UPDATESTAT, list_of(node_statement1(KW_INDEX, NODE_VALUE_INT, HINT_BYTE, NODE_VALUE_INT_dup(3), 0),
                                                    node_new(NODE_EMPTY, nullptr, 0),
                                                    node_statement1(KW_VALUE, NODE_VALUE_INT, HINT_LONG, NODE_VALUE_INT_dup(100), 0))));
    EXPECT_EQ(write_with([&](message_buffer& b) { write_statement_plain(keyed.get(), b); }),
              (bytes{3, 3, 100, 0, 0, 0}));
    // With {1, 0x22}, the id byte becomes 0x83 and 0x22 follows it, before the same arguments.
    EXPECT_EQ(write_with([&](message_buffer& b) { write_statement(keyed.get(), b, {1, 0x22}); }),
              (bytes{0x83, 0x22, 3, 100, 0, 0, 0}));

    node_ptr direct(statement(KW_SETANGLE, list_of(float_node(90, HINT_ANGLE), float_node(-90, HINT_ANGLE))));
    EXPECT_EQ(write_with([&](message_buffer& b) { write_statement_plain(direct.get(), b); }), (bytes{10, 0x40, 0xC0}));

    node_ptr bare(statement(KW_NOP));
    EXPECT_EQ(write_with([&](message_buffer& b) { write_statement_plain(bare.get(), b); }), (bytes{1}));

    // An unknown statement takes its id byte from the KW_ID child and then writes the KW_DATA
    // bytes as they are. With no data, only the id is written.
    node_ptr unknown(statement(KW_UNKNOWN, list_of(node_statement1(KW_ID, NODE_VALUE_INT, HINT_BYTE, NODE_VALUE_INT_dup(0x40), 0),
                                                   statement(KW_DATA, list_of(byte_node(1), byte_node(2), byte_node(3)), 0)),
                               HINT_UNKNOWN_MESSAGE));
    EXPECT_EQ(write_with([&](message_buffer& b) { write_unknown_statement(unknown.get(), b); }), (bytes{0x40, 1, 2, 3}));
    node_ptr unknown_id_only(statement(KW_UNKNOWN, node_statement1(KW_ID, NODE_VALUE_INT, HINT_BYTE, NODE_VALUE_INT_dup(0x50), 0)));
    EXPECT_EQ(write_with([&](message_buffer& b) { write_unknown_statement(unknown_id_only.get(), b); }), (bytes{0x50}));
}

// find_bytes returns a pointer to the first match, or nullptr if there is none.
TEST(FindBytes, FirstMatch) {
    const bytes data = {1, 2, 3, 1, 2, 3, 4};
    const std::uint8_t p123[] = {1, 2, 3}, p34[] = {3, 4}, p5[] = {5}, long_pattern[8] = {};
    EXPECT_EQ(find_bytes(data.data(), data.size(), p123, 3), data.data());
    EXPECT_EQ(find_bytes(data.data() + 1, data.size() - 1, p123, 3), data.data() + 3);
    EXPECT_EQ(find_bytes(data.data(), data.size(), p34, 2), data.data() + 5);
    // Shortening the data by one cuts off the 4, so the pattern 3 4 no longer fits.
    EXPECT_EQ(find_bytes(data.data(), data.size() - 1, p34, 2), nullptr);
    EXPECT_EQ(find_bytes(data.data(), data.size(), p5, 1), nullptr);
    // A pattern longer than the data never matches, and an empty pattern matches at the start.
    EXPECT_EQ(find_bytes(data.data(), data.size(), long_pattern, 8), nullptr);
    EXPECT_EQ(find_bytes(data.data(), data.size(), p5, 0), data.data());
}
