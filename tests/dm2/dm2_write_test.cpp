// The DM2 block writer and message writers on hand-built blocks: each
// block is decoded, written back (it must give its bytes again), written as
// text, parsed and written again (the same bytes once more). The table
// holds the layouts the writers must reproduce, among them the four where a
// plain writer loses data (the unicast byte before an unknown message,
// playerinfo mask bit 15, a number written wider than its value needs, a
// sound entity above 11 bits), with the text form that keeps each. A second
// table holds texts the writers refuse.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dem/dem_write_support.h"
#include "dm2/dm2_test_support.h"
#include "dm2/dm2_write.h"
#include "support/process.h"
#include "tree/text_parse.h"
#include "tree/text_parse_support.h"

namespace {

std::string encode_dm2_block(node* block) {
    auto buffer = std::make_unique<message_buffer>();
    dm2_encode_block(block, *buffer);
    return std::string(reinterpret_cast<const char*>(buffer->data), buffer->size);
}

std::vector<std::string>* encoded = nullptr;
void encode_into_list(node* tree, conversion&) {
    if (tree->type == KW_BLOCK) encoded->push_back(encode_dm2_block(tree));
}

struct round_trip {
    std::string from_tree;  // the decoded tree written back
    std::string text;       // the decoded tree as text
    std::vector<std::string> from_text;  // the text parsed and written back
    std::string parse_errors;
};

round_trip run_round_trip(const std::string& messages) {
    auto record = dm2_test_record(34);
    vocabulary_select(dm2_vocabulary);
    auto buffer = dm2_block_buffer(messages);
    node_ptr block(dm2_decode_block(*buffer, *record, false));
    round_trip result;
    if (buffer->overrun) return result;
    result.text = tree_text(block.get());
    result.from_tree = encode_dm2_block(block.get());
    encoded = &result.from_text;
    parse_outcome outcome = parse_text(result.text, encode_into_list);
    encoded = nullptr;
    result.parse_errors = outcome.err;
    vocabulary_select(nullptr);
    return result;
}

// The 1 to 4 bytes of an entity bit field.
std::string entity_bits(std::uint32_t bits) {
    if (bits & 0xFF000000u) bits |= 0x808080u;
    else if (bits & 0xFF0000u) bits |= 0x8080u;
    else if (bits & 0xFF00u) bits |= 0x80u;
    std::string out = bytes({static_cast<int>(bits & 0xFF)});
    if (bits & 0x80u) out += bytes({static_cast<int>((bits >> 8) & 0xFF)});
    if (bits & 0x8000u) out += bytes({static_cast<int>((bits >> 16) & 0xFF)});
    if (bits & 0x800000u) out += bytes({static_cast<int>(bits >> 24)});
    return out;
}

}  // namespace

TEST(Dm2Write, BlocksComeBackFromTheirTreesAndTheirTexts) {
    const std::string stats_100 = bytes({17}) + le16(0) + le32(2) + le16(100);
    const std::string all_player_fields =
        bytes({17}) + le16(0x7FFF) + bytes({2}) + le16(8) + le16(-16) + le16(24) + le16(800) + le16(0) + le16(-8) +
        bytes({3, 4}) + le16(800) + le16(100) + le16(-100) + le16(32767) + bytes({1, 2, 0xFF}) + le16(1) + le16(2) +
        le16(3) + bytes({4, 0xFC, 8}) + bytes({7, 9, 1, 2, 3, 0xFD, 0xFE, 0xFF}) + bytes({0, 128, 255, 17}) +
        bytes({90, 1}) + le32(0x80000009) + le16(100) + le16(-1) + le16(5);
    struct {
        const char* what;
        std::string messages;
        std::string in_text;  // a line the text must hold ("" for none)
    } cases[] = {
        {"a unicast byte before a print", bytes({0x8A, 3, 2}) + cstr("hi"), " unicast 3;"},
        {"a unicast byte before an unknown message", bytes({0x80 | 25, 3, 1, 2, 3}), " unicast 3;"},
        {"playerinfo with mask bit 15", bytes({17}) + le16(0x8000) + le32(0), "  unknown_mask_bits 15;"},
        {"playerinfo with only statistic 1 = 100", stats_100, ""},
        {"playerinfo with every field", all_player_fields, ""},
        {"a skin of one byte's value written as a long",
         bytes({14}) + entity_bits(U_SKIN8 | U_SKIN16) + bytes({5}) + le32(5), "  skin 5 4;"},
        {"a skin of one byte's value written as a short", bytes({14}) + entity_bits(U_SKIN16) + bytes({5}) + le16(7),
         "  skin 7 2;"},
        {"a skin with vwep bits written as a long", bytes({14}) + entity_bits(U_SKIN8 | U_SKIN16) + bytes({5}) +
                                                        le32(0x305),
         "  skin 5 4;"},
        {"a skin with vwep bits in its natural short", bytes({14}) + entity_bits(U_SKIN16) + bytes({5}) + le16(0x305),
         "  skin 5;"},
        {"a negative skin short", bytes({14}) + entity_bits(U_SKIN16) + bytes({5}) + le16(-2), "  skin 254 2;"},
        {"effects of one byte's value written as a short",
         bytes({14}) + entity_bits(U_EFFECTS16) + bytes({5}) + le16(3), "  effects 3 2;"},
        {"renderfx written as a long", bytes({14}) + entity_bits(U_RENDERFX8 | U_RENDERFX16) + bytes({5}) + le32(300),
         "  renderfx 300 4;"},
        {"a sound entity above 11 bits", bytes({9, 8, 1}) + le16((3000 << 3) | 2), "  entity 3000;"},
        {"a sound with every field", bytes({9, 0x1F, 7, 255, 64, 100}) + le16((12 << 3) | 1) + le16(8) + le16(-8) +
                                         le16(800),
         ""},
        {"a sound with unknown mask bits", bytes({9, 0x20, 7}), "  unknown_mask_bits 5;"},
        {"entity 300 with frame 5", bytes({14, 0x90, 0x01}) + le16(300) + bytes({5}), ""},
        {"a packetentities without entities", bytes({18, 0, 0}), " packetentities;"},
        {"a packetentities with a removed entity and an unknown bit", bytes({18, 0x40, 9}) +
                                                                           entity_bits(1u << 28) + bytes({10}) +
                                                                           bytes({0, 0}),
         ""},
        {"a client frame before its playerinfo", bytes({20}) + le32(10) + le32(9) + bytes({0, 2, 1, 2}) + stats_100, ""},
        {"configstring, print and stufftext",
         bytes({13}) + le16(33) + cstr("models/a.md2") + bytes({10, 2}) + cstr("x\n") + bytes({11}) + cstr("wait\n"),
         ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        const round_trip r = run_round_trip(c.messages);
        const std::string expected = le32(static_cast<std::int32_t>(c.messages.size())) + c.messages;
        EXPECT_EQ(r.from_tree, expected);
        ASSERT_EQ(r.from_text.size(), 1u) << r.text << r.parse_errors;
        EXPECT_EQ(r.from_text[0], expected) << r.text;
        if (!c.in_text.empty()) {
            EXPECT_NE(r.text.find(c.in_text + "\r\n"), std::string::npos) << r.text;
        }
    }
}

// Texts the writers refuse: a width that is no width or does not hold the
// value, a mask bit that a field answers to, a block too long for a file.
TEST(Dm2Write, TextsTheWritersRefuse) {
    const std::string long_string(2000, 'x');
    std::string long_block = "block {\n";
    for (int i = 0; i < 33; ++i) long_block += " stufftext \"" + long_string + "\";\n";
    long_block += "}\n";
    struct {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"a width of 3", "block {\n spawnbaseline {\n  entity 5;\n  skin 5 3;\n }\n}\n",
         "Syntax error in line 4. the width of skin must be 1, 2 or 4, not 3."},
        {"a skin with vwep bits in one byte", "block {\n spawnbaseline {\n  entity 5;\n  skin 5 1;\n  vwep 2;\n }\n}\n",
         "Syntax error in line 4. 517 does not fit the 1-byte width of skin."},
        {"effects too large for a short", "block {\n spawnbaseline {\n  entity 5;\n  effects 70000 2;\n }\n}\n",
         "Syntax error in line 4. 70000 does not fit the 2-byte width of effects."},
        {"a playerinfo mask bit of a field", "block {\n playerinfo {\n  unknown_mask_bits 3;\n }\n}\n",
         "Syntax error in line 3. 3 does not fit the bit-15 field unknown_mask_bits."},
        {"a block longer than 65536 bytes", long_block, "Syntax error in line 34. block longer than 65536 bytes."},
    };
    install_throwing_fatal_hook();
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        vocabulary_select(dm2_vocabulary);
        std::vector<std::string> blocks;
        encoded = &blocks;
        parse_outcome outcome = parse_text(c.text, encode_into_list);
        encoded = nullptr;
        vocabulary_select(nullptr);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(c.error), std::string::npos) << outcome.err;
        EXPECT_TRUE(blocks.empty());
    }
}

// Without -f every statement is written; with it the filter empties the
// first block and drops the betweenblock, and the emptied block is not
// written at all.
TEST(Dm2Write, TextToBinaryWritesBetweenAndEndBlocksAndSkipsEmptiedBlocks) {
    temp_dir dir;
    write_file(dir.file("demo.txt"),
               "// DM2\r\n\r\nblock {\r\n reconnect;\r\n}\r\nbetweenblock;\r\nblock {\r\n nop;\r\n}\r\nendblock;\r\n");
    process_result result = run_zorv({"-l", "demo.txt", "out.dm2"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir.file("out.dm2")), le32(1) + "\x08" + le32(0) + le32(1) + "\6" + le32(-1));
    result = run_zorv({"-l", "-f", "demo.txt", "fixed.dm2"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "demo.txt (DM2 txt) -> fixed.dm2 (DM2 bin) multi-level fixed\n");
    EXPECT_EQ(read_file(dir.file("fixed.dm2")), le32(1) + "\6" + le32(-1));
}
