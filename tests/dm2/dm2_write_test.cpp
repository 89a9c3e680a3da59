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

// Written as the reader reads a recording of protocol 34, the last one
// whose layouts the decoder knows.
std::string encode_dm2_block(node* block) {
    // A fresh buffer and a protocol state at 34, so every block is written in the protocol 34
    // layouts, whatever its own serverdata says.
    auto buffer = std::make_unique<message_buffer>();
    protocol_state written = dm2_protocol(34, 0);
    dm2_encode_block(block, *buffer, written);
    // The result is every byte the encoder put in the buffer, the block's length field included;
    // the tests compare it with the length and then the messages.
    return std::string(reinterpret_cast<const char*>(buffer->data), buffer->size);
}

// The list that encode_into_list appends to. It must point at a vector while parse_text runs with
// that callback, and it is reset to null afterwards so that no later run writes into a vector that
// is gone.
std::vector<std::string>* encoded = nullptr;
// Called by parse_text for each parsed tree. Only blocks are encoded; betweenblock, endblock and
// other statements add nothing to the list.
void encode_into_list(node* tree, conversion&) {
    if (tree->type == KW_BLOCK) encoded->push_back(encode_dm2_block(tree));
}

// All fields stay empty when the decode overran, so every comparison in the test fails for that
// case.
struct round_trip {
    std::string from_tree;  // the decoded tree written back
    std::string text;       // the decoded tree as text
    std::vector<std::string> from_text;  // the text parsed and written back
    std::string parse_errors;
};

// Decodes the messages as one block at protocol 34, then writes the tree back two ways: directly,
// and through its text and the parser. A correct writer gives the same bytes from both.
round_trip run_round_trip(const std::string& messages) {
    auto record = dm2_test_record(34);
    vocabulary_select(dm2_vocabulary);
    auto buffer = dm2_block_buffer(messages);
    node_ptr block(dm2_decode_block(*buffer, *record, false));
    round_trip result;
    // An overrun block is neither written nor turned into text.
    if (buffer->overrun) return result;
    result.text = tree_text(block.get());
    result.from_tree = encode_dm2_block(block.get());
    encoded = &result.from_text;
    // Each block that the text parses to is encoded into result.from_text in order; the parser's
    // messages go into parse_errors.
    parse_outcome outcome = parse_text(result.text, encode_into_list);
    encoded = nullptr;
    result.parse_errors = outcome.err;
    vocabulary_select(nullptr);
    return result;
}

// The 1 to 4 bytes of an entity bit field.
std::string entity_bits(std::uint32_t bits) {
    // Each byte of the field has a high bit that announces one more byte, so setting the top
    // byte's bit sets every lower announcing bit as well. Bits 0x110 become 0x190, giving bytes
    // 0x90 and 0x01; bit 28 gives 0x10808080, four bytes 0x80 0x80 0x80 0x10.
    if (bits & 0xFF000000u) bits |= 0x808080u;
    else if (bits & 0xFF0000u) bits |= 0x8080u;
    else if (bits & 0xFF00u) bits |= 0x80u;
    // The low byte always goes out; each further byte follows only when the byte before it carries
    // its announcing bit.
    std::string out = bytes({static_cast<int>(bits & 0xFF)});
    if (bits & 0x80u) out += bytes({static_cast<int>((bits >> 8) & 0xFF)});
    if (bits & 0x8000u) out += bytes({static_cast<int>((bits >> 16) & 0xFF)});
    if (bits & 0x800000u) out += bytes({static_cast<int>(bits >> 24)});
    return out;
}

}  // namespace

TEST(Dm2Write, BlocksComeBackFromTheirTreesAndTheirTexts) {
    // le32(2) sets only bit 1 of the stat mask, so exactly one stat short, 100, follows.
    const std::string stats_100 = bytes({17}) + le16(0) + le32(2) + le16(100);
    // Mask 0x7FFF sets every playerinfo field bit but 15, so each field's bytes follow in the
    // order the mask lists them.
    const std::string all_player_fields =
        bytes({17}) + le16(0x7FFF) + bytes({2}) + le16(8) + le16(-16) + le16(24) + le16(800) + le16(0) + le16(-8) +
        bytes({3, 4}) + le16(800) + le16(100) + le16(-100) + le16(32767) + bytes({1, 2, 0xFF}) + le16(1) + le16(2) +
        le16(3) + bytes({4, 0xFC, 8}) + bytes({7, 9, 1, 2, 3, 0xFD, 0xFE, 0xFF}) + bytes({0, 128, 255, 17}) +
        bytes({90, 1}) + le32(0x80000009) + le16(100) + le16(-1) + le16(5);
    // Each case holds the message bytes of one block. Where a writer would lose data, in_text
    // names the text line that keeps it.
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
        // Bit fields the fields alone would not give back: kept as `mask`.
        {"a zero chain byte", bytes({14, 0x81, 0x00, 5}) + le16(8), "  mask 129;"},
        {"two zero chain bytes", bytes({14, 0x80, 0x80, 0x00, 5}), "  mask 32896;"},
        {"an entity number of one byte's value written as a short", bytes({14, 0x80, 0x01}) + le16(5), "  mask 384;"},
        {"a frame of one byte's value written as a short", bytes({14, 0x80, 0x80, 0x02, 5}) + le16(7),
         "  mask 163968;"},
        {"a frame byte and short both", bytes({14, 0x90, 0x80, 0x02, 5, 7}) + le16(7), "  mask 163984;"},
        {"remove in a spawnbaseline", bytes({14, 0x40, 5}), "  mask 64;"},
        {"the end of a packetentities with other bits", bytes({18, 0x02, 0x00}), "  mask 2;"},
        {"the end of a packetentities with a short number", bytes({18, 0x80, 0x01}) + le16(0), "  mask 384;"},
        {"an entity, then the end with a zero chain byte", bytes({18, 0x01, 9}) + le16(16) + bytes({0x80, 0x00, 0x00}),
         "  mask 128;"},
        {"a client frame before its playerinfo", bytes({20}) + le32(10) + le32(9) + bytes({0, 2, 1, 2}) + stats_100, ""},
        {"configstring, print and stufftext",
         bytes({13}) + le16(33) + cstr("models/a.md2") + bytes({10, 2}) + cstr("x\n") + bytes({11}) + cstr("wait\n"),
         ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        const round_trip r = run_round_trip(c.messages);
        // Both writers must give the block's length field followed by the exact message bytes.
        const std::string expected = le32(static_cast<std::int32_t>(c.messages.size())) + c.messages;
        EXPECT_EQ(r.from_tree, expected);
        // The text must parse to exactly one block; otherwise the text and the parser's messages
        // are printed and the case stops.
        ASSERT_EQ(r.from_text.size(), 1u) << r.text << r.parse_errors;
        EXPECT_EQ(r.from_text[0], expected) << r.text;
        if (!c.in_text.empty()) {
            // Text lines end in "\r\n", so appending it makes the search match the whole line
            // rather than the start of a longer one.
            EXPECT_NE(r.text.find(c.in_text + "\r\n"), std::string::npos) << r.text;
        }
    }
}

// Texts the writers refuse: a width that is no width or does not hold the
// value, a mask bit that a field answers to, a block too long for a file.
TEST(Dm2Write, TextsTheWritersRefuse) {
    // Thirty-three stufftexts of 2000 characters carry well over 65536 message bytes.
    const std::string long_string(2000, 'x');
    std::string long_block = "block {\n";
    for (int i = 0; i < 33; ++i) long_block += " stufftext \"" + long_string + "\";\n";
    long_block += "}\n";
    std::string just_too_long = "block {\n";
    for (int i = 0; i < 32; ++i) just_too_long += " stufftext \"" + long_string + "\";\n";
    just_too_long += " stufftext \"" + std::string(1475, 'y') + "\";\n}\n";
    std::string thirty_three_bytes;
    // Thirty-three values, one more than the 32 area bytes the reader takes.
    for (int i = 0; i < 33; ++i) thirty_three_bytes += " 1";
    const auto serverdata_with = [](const std::string& flag) {
        return "block {\n serverdata {\n  serverversion 34;\n  key 1;\n  " + flag +
               "\n  game \"\";\n  client 0;\n  mapname \"m\";\n }\n}\n";
    };
    // One stat block of four lines per index, the first index on line 5.
    const auto stats_with = [](std::initializer_list<int> indexes) {
        std::string text = "block {\n playerinfo {\n  stats {\n";
        for (int index : indexes)
            text += "   stat {\n    index " + std::to_string(index) + ";\n    value 1;\n   }\n";
        return text + "  }\n }\n}\n";
    };
    // error only has to be found inside outcome.err, which begins with what the parser puts before
    // it.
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
        // 65541 message bytes: within the writer's buffer, beyond what the
        // reader takes.
        {"a block a few bytes longer than 65536", just_too_long,
         "Syntax error in line 34. block longer than 65536 bytes."},
        {"an unknown message with the id of stufftext", "block {\n unknown {\n  id 11;\n  data 1;\n }\n}\n",
         "Syntax error in line 2. unknown message id 11 is read back as another message."},
        {"an unknown message with the id of frame", "block {\n unknown {\n  id 20;\n }\n}\n",
         "Syntax error in line 2. unknown message id 20 is read back as another message."},
        {"an unknown message id read as a unicast byte", "block {\n unknown {\n  id 200;\n }\n}\n",
         "Syntax error in line 2. unknown message id 200 is read back as another message."},
        {"a unicast unknown message with the id of print",
         "block {\n unicast 1;\n unknown {\n  id 138;\n }\n}\n",
         "Syntax error in line 3. unknown message id 138 is read back as another message."},
        {"a temp_entity type without a layout",
         "block {\n temp_entity {\n  entitytype 255;\n  origin 0.0 0.0 0.0;\n }\n}\n",
         "Syntax error in line 3. temp_entity type 255 has no layout the reader knows."},
        {"temp_entity type 31", "block {\n temp_entity {\n  entitytype 31;\n  origin 0.0 0.0 0.0;\n }\n}\n",
         "Syntax error in line 3. temp_entity type 31 has no layout the reader knows."},
        {"a temp_entity without a field its type has",
         "block {\n temp_entity {\n  entitytype 0;\n  origin 0.0 0.0 0.0;\n }\n}\n",
         "Syntax error in line 2. temp_entity type 0 takes movedir here."},
        {"a temp_entity with a field its type lacks",
         "block {\n temp_entity {\n  entitytype 5;\n  origin 0.0 0.0 0.0;\n  trace_endpos 1.0 1.0 1.0;\n }\n}\n",
         "Syntax error in line 5. temp_entity type 5 takes no trace_endpos."},
        {"a temp_entity with another field in its place",
         "block {\n temp_entity {\n  entitytype 3;\n  origin 0.0 0.0 0.0;\n  movedir 0.0 0.0 1.0;\n }\n}\n",
         "Syntax error in line 5. temp_entity type 3 takes trace_endpos here."},
        {"download data before protocol 32",
         "block {\n serverdata {\n  serverversion 31;\n  key 1;\n  isdemo 0;\n  game \"\";\n  client 0;\n"
         "  mapname \"m\";\n }\n download {\n  size 2;\n  percent 5;\n  data 1 2;\n }\n}\n",
         "Syntax error in line 13. download of size 2 with 2 data bytes is read with 0 at protocol 31."},
        {"download data of another count than its size",
         "block {\n download {\n  size 3;\n  percent 5;\n  data 1 2;\n }\n}\n",
         "Syntax error in line 5. download of size 3 with 2 data bytes is read with 3 at protocol 34."},
        {"a frame with more area bytes than the reader takes",
         "block {\n frame {\n  seq1 1;\n  seq2 0;\n  uk_b1 0;\n  areas" + thirty_three_bytes + ";\n }\n}\n",
         "Syntax error in line 6. areas holds 33 bytes, more than 32."},
        {"a frame without uk_b1 at protocol 34", "block {\n frame {\n  seq1 1;\n  seq2 0;\n  areas 1;\n }\n}\n",
         "Syntax error in line 2. frame without uk_b1 is read with it at protocol 34."},
        {"a demo flag of every frame layout", serverdata_with("isdemo 255;"),
         "Syntax error in line 5. isdemo 255 names no single frame layout."},
        {"a demo flag of no frame layout", serverdata_with("isdemo 4;"),
         "Syntax error in line 5. isdemo 4 names no single frame layout."},
        {"a stat index beyond the mask", stats_with({32}), "Syntax error in line 5. 32 does not fit the 5-bit field index."},
        {"a negative stat index", stats_with({-2}), "Syntax error in line 5. -2 does not fit the 5-bit field index."},
        {"a mask with a field bit its fields lack", "block {\n spawnbaseline {\n  entity 5;\n  mask 1;\n }\n}\n",
         "Syntax error in line 4. mask 1 does not match the fields of packetentity."},
        {"a mask with a byte its chain does not announce",
         "block {\n spawnbaseline {\n  entity 5;\n  mask 65536;\n }\n}\n",
         "Syntax error in line 4. mask 65536 does not match the fields of packetentity."},
        {"an entity number beyond the byte form its mask gives",
         "block {\n spawnbaseline {\n  entity 300;\n  mask 128;\n }\n}\n",
         "Syntax error in line 4. mask 128 does not match the fields of packetentity."},
        {"entity 0 with fields", "block {\n packetentities {\n  packetentity {\n   entity 0;\n   origin_x 1.0;\n  }\n }\n}\n",
         "Syntax error in line 5. entity 0 ends the list of packetentities: it holds no fields."},
        {"an entity after entity 0",
         "block {\n packetentities {\n  packetentity {\n   entity 0;\n  }\n  packetentity {\n   entity 3;\n  }\n }\n}\n",
         "Syntax error in line 6. entity 0 ends the list of packetentities: nothing follows it."},
        {"stats out of order", stats_with({3, 1}),
         "Syntax error in line 9. stat index 1 after 3: stats must be in rising order."},
        {"a stat index twice", stats_with({3, 3}),
         "Syntax error in line 9. stat index 3 after 3: stats must be in rising order."},
    };
    install_throwing_fatal_hook();
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case selects the vocabulary, points the shared list at a local vector and clears
        // both again, so no case sees state from another.
        vocabulary_select(dm2_vocabulary);
        std::vector<std::string> blocks;
        encoded = &blocks;
        parse_outcome outcome = parse_text(c.text, encode_into_list);
        encoded = nullptr;
        vocabulary_select(nullptr);
        // Status 1 is what every syntax error here gives.
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(c.error), std::string::npos) << outcome.err;
        // A refused block must yield no encoded bytes.
        EXPECT_TRUE(blocks.empty());
    }
    // A text of a protocol later than the reader knows is refused at its
    // serverdata, before a message it would read back as unknown.
    vocabulary_select(dm2_vocabulary);
    std::vector<std::string> blocks;
    encoded = &blocks;
    parse_outcome outcome = parse_text(
        "block {\n serverdata {\n  serverversion 56;\n  key 1;\n  isdemo 0;\n  game \"\";\n  client 0;\n"
        "  mapname \"m\";\n }\n temp_entity {\n  entitytype 5;\n  origin 0.0 0.0 0.0;\n }\n}\n",
        encode_into_list);
    encoded = nullptr;
    vocabulary_select(nullptr);
    EXPECT_EQ(outcome.status, ERR_UNSUPPORTED_PROTOCOL);
    EXPECT_NE(outcome.err.find("line 9: protocol 56 is not supported"), std::string::npos) << outcome.err;
    EXPECT_TRUE(blocks.empty());
}

// Without -f every statement is written; with it the filter empties the
// first block and drops the betweenblock, and the emptied block is not
// written at all.
TEST(Dm2Write, TextToBinaryWritesBetweenAndEndBlocksAndSkipsEmptiedBlocks) {
    temp_dir dir;
    // Two blocks of one statement each, with a betweenblock between them and an endblock last.
    write_file(dir.file("demo.txt"),
               "// DM2\r\n\r\nblock {\r\n reconnect;\r\n}\r\nbetweenblock;\r\nblock {\r\n nop;\r\n}\r\nendblock;\r\n");
    process_result result = run_zorv({"-l", "demo.txt", "out.dm2"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.err;
    // In statement order: a one-byte block, a length of 0, a one-byte block, then a length of -1.
    EXPECT_EQ(read_file(dir.file("out.dm2")), le32(1) + "\x08" + le32(0) + le32(1) + "\6" + le32(-1));
    // With -f the reconnect is filtered out of the first block. That block, now empty, and the
    // betweenblock are not written, so only the nop block and the end length remain.
    result = run_zorv({"-l", "-f", "demo.txt", "fixed.dm2"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "demo.txt (DM2 txt) -> fixed.dm2 (DM2 bin) multi-level fixed\n");
    EXPECT_EQ(read_file(dir.file("fixed.dm2")), le32(1) + "\6" + le32(-1));
}
