// The layouts of the QuakeWorld protocol extensions ('FTEX', 'FTE2' and
// 'MVD1' words of serverdata), each with a hand-built message: decoded in a
// stream of those words into the tree the table gives, and that tree
// written back in the same stream into the same bytes. Then the words as a
// serverdata announces them, in binary and in text, and the texts the
// writer refuses.
#include <gtest/gtest.h>

#include <memory>

#include "qwd/qwd_bits.h"
#include "qwd/qwd_test_support.h"
#include "qwd/qwd_write.h"
#include "support/process.h"
#include "tree/message_buffer.h"
#include "tree/text_parse.h"
#include "../tree/text_parse_support.h"

namespace {

// One extension layout case: the three words as a serverdata would announce them, bare server
// messages without a block header, and the expected tree dump.
struct layout_case {
    const char* what;
    std::uint32_t ftex, fte2, mvd1;
    std::string bytes;  // server messages
    const char* tree;
};

constexpr std::uint32_t TRANS = FTEX_TRANS, FLOATS = FTEX_FLOATCOORDS;
constexpr std::uint32_t DBL = FTEX_MODELDBL | FTEX_ENTITYDBL | FTEX_ENTITYDBL2;
// Every FTEX bit that adds fields to an entity update after its angles.
constexpr std::uint32_t ALL_ENTITY = FTEX_SCALE | FTEX_TRANS | FTEX_FATNESS | FTEX_HEXEN2 | FTEX_COLOURMOD | DBL;

// Three little-endian floats, the form coordinates take once float coords are on.
std::string floats3(float x, float y, float z) { return lefloat(x) + lefloat(y) + lefloat(z); }

// Each case is decoded under its words, and the same messages in a sequenced block must re-encode
// to identical bytes. Some worked values: entity 1537 is 1 plus 512 and 1024 from the more-bits
// bytes, and model 300 is the byte 44 plus 256. A model of 7 sent as a short carries a mask value,
// so re-encoding gives back the same bits. Extension temp entities, chunked downloads and unknown
// word bits leave the rest of the block as unknown data.
const layout_case layout_cases[] = {
    {"playerinfo, float origins (MVD1 bit 0)", 0, 0, 1,
     bytes({42, 0}) + le16(0x1800) + floats3(1.5f, -2.25f, 3.125f) + bytes({7}),
     "playerinfo#80005(unknown_mask_bits(11:- 12:-) player(0:b) origin(1.5:c -2.25:c 3.125:c) frame(7:b))"},
    {"playerinfo, every coord a float, the velocity still a short", FLOATS, 0, 0,
     bytes({42, 1}) + le16(1 << 2) + floats3(1000.5f, 0, 0) + bytes({3}) + le16(80),
     "playerinfo#80005(player(1:b) origin(1000.5:c 0:c 0:c) frame(3:b) cspeed_x(10:c))"},
    {"playerinfo, extension byte: alpha and the ground bits (TRANS)", TRANS, 0, 0,
     bytes({42, 2}) + le16(0x8000) + bytes({0xC2}) + le16(8) + le16(16) + le16(24) + bytes({4, 200}),
     "playerinfo#80005(unknown_mask_bits(22:- 23:-) player(2:b) origin(1:c 2:c 3:c) frame(4:b) alpha(200:b))"},
    {"playerinfo, bit 15 without bits above it keeps a zero byte", TRANS, 0, 0,
     bytes({42, 2}) + le16(0x8000) + bytes({0}) + le16(8) + le16(16) + le16(24) + bytes({4}),
     "playerinfo#80005(unknown_mask_bits(15:-) player(2:b) origin(1:c 2:c 3:c) frame(4:b))"},
    {"playerinfo, scale, fatness, hull size and colour (FTE order)",
     FTEX_SCALE | FTEX_TRANS | FTEX_FATNESS | FTEX_HULLSIZE | FTEX_COLOURMOD, 0, 0,
     bytes({42, 3}) + le16(0xC000) + bytes({0x0F}) + le16(0) + le16(0) + le16(0) + bytes({0, 50, 255, 0xFE, 9, 1, 2, 3}),
     "playerinfo#80005(player(3:b) origin(0:c 0:c 0:c) frame(0:b) scale(50:b) alpha(255:b) fatness(-2:b) "
     "hullsize(9:b) colormod(1:b 2:b 3:b))"},
    {"playerinfo, an extension bit whose data the stream does not read", TRANS, 0, 0,
     bytes({42, 0}) + le16(0x8000) + bytes({0x01}) + le16(0) + le16(0) + le16(0) + bytes({0}),
     "playerinfo#80005(unknown_mask_bits(16:-) player(0:b) origin(0:c 0:c 0:c) frame(0:b))"},
    {"entity update, float origin (MVD1 bit 0)", 0, 0, 1,
     bytes({47}) + le16(39 | 0x0800) + lefloat(-96.5f) + le16(0),
     "packetentities#80007(packetentity(entity(39:b) origin_z(-96.5:c)))"},
    {"entity update, float coords and short angles (FTEX bit 15)", FLOATS, 0, 0,
     bytes({47}) + le16(5 | 0x0200 | 0x8000) + bytes({0x01}) + lefloat(5000) + le16(0x4000) + le16(0),
     "packetentities#80007(packetentity(entity(5:b) origin_x(5000:c) angles_1(90:a)))"},
    {"entity update, entity numbers 512 and 1024 and a model of 300", DBL, 0, 0,
     bytes({47}) + le16(1 | 0x8000) + bytes({0x84, 0x68, 44}) + le16(0),
     "packetentities#80007(packetentity(entity(1537:b) modelindex(300:s)))"},
    {"entity update, a model of 600 as a short", DBL, 0, 0,
     bytes({47}) + le16(2 | 0x8000) + bytes({0x80, 0x08}) + le16(600) + le16(0),
     "packetentities#80007(packetentity(entity(2:b) modelindex(600:s)))"},
    {"entity update, a small model as a short keeps its bits", DBL, 0, 0,
     bytes({47}) + le16(2 | 0x8000) + bytes({0x80, 0x08}) + le16(7) + le16(0),
     "packetentities#80007(packetentity(entity(2:b) modelindex(7:s) mask(557184:l)))"},
    {"entity update, every extension field after the angles", ALL_ENTITY, 0, 0,
     bytes({47}) + le16(9 | 0x8000) + bytes({0x80, 0x87, 0x7F, 10, 20, 0xF0, 1, 2, 3, 4, 5, 6}) + le16(7) + le16(8) +
         le16(1) + le16(2) + le16(3) + le16(4) + bytes({5, 6, 0x11}) + le16(0),
     "packetentities#80007(packetentity(entity(9:b) scale(10:b) alpha(20:b) fatness(-16:b) drawflags(1:b) "
     "abslight(2:b) colormod(3:b 4:b 5:b) dpflags(6:b) taginfo(7:s 8:s) light(1:s 2:s 3:s 4:s 5:s 6:s) "
     "effects16(17:b)))"},
    {"entity remove of 600 with the unmasked word of one server", DBL, 0, 0,
     bytes({47}) + le16(600 | 0x4000 | 0x8000) + bytes({0x80, 0x20}) + le16(0),
     "packetentities#80007(packetentity(entity(600:b) remove mask(2146944:l)))"},
    {"entity update, bit 7 of the more-bits byte without 'FTEX' carries nothing", 0, 0, 1,
     bytes({47}) + le16(3 | 0x8000) + bytes({0x80}) + le16(0),
     "packetentities#80007(packetentity(entity(3:b) mask(32896:l)))"},
    {"setangle with its reason (MVD1 bit 1)", 0, 0, 2, bytes({10, 1, 64, 0, 192}),
     "setangle(reason(1:b) angles(90:a 0:a -90:a))"},
    {"setangle of short angles", FLOATS, 0, 0, bytes({10}) + le16(0x4000) + le16(0) + le16(0),
     "setangle(90:a 0:a 0:a)"},
    {"spawnbaseline of float coords", FLOATS, 0, 0,
     bytes({22}) + le16(3) + bytes({1, 0, 0, 0}) + lefloat(1) + le16(0) + lefloat(2) + le16(0) + lefloat(3) + le16(0),
     "spawnbaseline#80004(entity(3:s) default_modelindex(1:b) default_frame(0:b) default_colormap(0:b) "
     "default_skin(0:b) default_origin(1:c 2:c 3:c) default_angles(0:a 0:a 0:a))"},
    {"temp entity of an extension type: kept with the rest of the block", TRANS, 0, 0, bytes({23, 14, 1, 2}),
     "unknown#F(id(0x17) data(0x0E 0x01 0x02)){something is wrong}"},
    {"chunked download: kept with the rest of the block", FTEX_CHUNKEDDOWNLOADS, 0, 0, bytes({41}) + le32(-1),
     "unknown#F(id(0x29) data(0xFF 0xFF 0xFF 0xFF)){something is wrong}"},
    {"a word bit of unknown layouts: every message is kept", 0, 1u << 3, 0, bytes({8, 2}) + cstr("hi"),
     "unknown#F(id(0x08) data(0x02 0x68 0x69 0x00)){something is wrong}"},
};

std::string encoded(const std::string& block, const protocol_state& protocol) {
    // The vocabulary must be selected before decoding, since both the decoder and the encoder work
    // with it.
    vocabulary_select(qwd_vocabulary);
    auto record = test_qwd_record(28);
    // The decode record and the encoder each start from their own copy of the same words, so a
    // serverdata inside the block updates both the same way without one seeing the other's
    // changes.
    record->protocol = protocol;
    auto buffer = std::make_unique<message_buffer>();
    // The buffer is filled and loaded as a whole block, starting at offset 0, before decoding.
    std::memcpy(buffer->data, block.data(), block.size());
    message_buffer_load(*buffer, block.size(), 0);
    node_ptr tree(qwd_decode_block(*buffer, *record, false));
    protocol_state written = protocol;
    // Encoding writes into the same buffer the decode read from; its size after encoding gives the
    // length of the returned string.
    qwd_encode_block(tree.get(), *buffer, written);
    return std::string(reinterpret_cast<const char*>(buffer->data), buffer->size);
}

}  // namespace

TEST(QwdExtensions, EachLayoutBothWays) {
    // Makes an encoding failure throw fatal_exit, which then fails this test instead of ending the
    // binary.
    install_throwing_fatal_hook();
    for (const layout_case& c : layout_cases) {
        // Protocol version 28 with the case's FTEX, FTE2 and MVD1 words.
        const protocol_state protocol = qwd_protocol_words(28, c.ftex, c.fte2, c.mvd1);
        auto record = test_qwd_record(28);
        record->protocol = protocol;
        EXPECT_EQ(decode_qwd_messages(*record, c.bytes), c.tree) << c.what;
        const std::string block = qwd_sequenced_block(c.bytes);
        EXPECT_EQ(encoded(block, protocol), block) << c.what;
    }
}

// Tag and word pairs follow the version field until a word that is a known protocol version (28
// here) ends them. The tag 0x3144564D dumps as "MVD1" and 0x58455446 as "FTEX". The FTEX word 8
// becomes flags equal to FTEX_TRANS, and MVD1 bit 0 gives flags3 1, which makes the playerinfo
// read float origins.
TEST(QwdExtensions, ServerdataTagPairsSetTheStreamsLayouts) {
    install_throwing_fatal_hook();
    const std::string tail = le32(5) + cstr("qw") + bytes({0x80}) + cstr("map") + std::string(40, '\0');
    // The pairs in the file's order (a repeated tag counts once, its last
    // word), then a playerinfo that takes float origins from the words.
    const std::string messages = bytes({11}) + le32(0x3144564D) + le32(1) + le32(0x58455446) + le32(8) +
                                 le32(0x3144564D) + le32(1) + le32(28) + tail + bytes({42, 0}) + le16(0) +
                                 floats3(1, 2, 3) + bytes({0});
    auto record = test_qwd_record(0);
    const std::string tree = decode_qwd_messages(*record, messages);
    const std::string head = "serverdata(serverversion(28:l) extensions(\"MVD1\":- 1:l \"FTEX\":- 8:l \"MVD1\":- 1:l)"
                             "{FTEX TRANS MVD1 FLOATCOORDS} age(5:l) game(\"qw\") ";
    EXPECT_EQ(tree.substr(0, head.size()), head);
    EXPECT_NE(tree.find("playerinfo#80005(player(0:b) origin(1:c 2:c 3:c)"), std::string::npos) << tree;
    EXPECT_EQ(record->protocol.flags, FTEX_TRANS);
    EXPECT_EQ(record->protocol.flags3, 1u);
    const std::string block = qwd_sequenced_block(messages);
    // The encoder starts from protocol 0 with no words and must pick the same words up from the
    // block's own serverdata to write the float origins back.
    EXPECT_EQ(encoded(block, qwd_protocol(0, 0)), block);

    // A bit no document describes: serverdata to its game directory, the
    // rest kept.
    auto unknown = test_qwd_record(0);
    // Tag 0x32455446 dumps as "FTE2"; with its bit 20 set, parsing stops after the game directory
    // and the remaining bytes are kept as data.
    EXPECT_EQ(decode_qwd_messages(*unknown, bytes({11}) + le32(0x32455446) + le32(1 << 20) + le32(28) + le32(1) +
                                                cstr("qw") + bytes({1, 2})),
              "serverdata(serverversion(28:l) extensions(\"FTE2\":- 1048576:l){FTE2 bit20} age(1:l) game(\"qw\") "
              "data(0x01 0x02))");
}

TEST(QwdExtensions, TextsOfExtensionsAndWhatTheWriterRefuses) {
    temp_dir dir;
    // Announces FTEX 0xE008 and MVD1 1 for the blocks that follow in the same text.
    const std::string head =
        "sblock { time 1.0s; seq1 1; seq2 1;\n serverdata { serverversion 28; extensions \"FTEX\" 0xE008 \"MVD1\" 1; "
        "age 1; game \"qw\"; client 0; mapname \"m\"; uk_floats 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0; }\n";
    struct text_case {
        const char* what;
        std::string text;
        std::string err;  // empty: converts and comes back as the same bytes
    };
    const text_case cases[] = {
        {"entity numbers 512 to 2047, float origins",
         head + " packetentities { packetentity { entity 2047; origin_x 5000.25; } } }\n", ""},
        {"a field value beyond its byte", head + " playerinfo { player 0; origin 0.0 0.0 0.0; frame 0; } }\n"
                                               "sblock { time 1.0s; seq1 1; seq2 1;\n packetentities { packetentity { "
                                               "entity 1; alpha 300; } } }\n",
         "Syntax error in line 5. 300 does not fit the byte field alpha.\n"},
        {"an extension field the stream does not read",
         head + " playerinfo { player 0; origin 0.0 0.0 0.0; frame 0;\n fatness 3; } }\n",
         "Syntax error in line 4. fatness in playerinfo needs its extension in serverdata.\n"},
        {"an entity number beyond 511 without 'FTEX'",
         "sblock { time 1.0s; seq1 1; seq2 1;\n packetentities { packetentity {\n entity 600; } } }\n",
         "Syntax error in line 2. packetentity needs the 'FTEX' extensions of serverdata.\n"},
        {"a tag that is none",
         "sblock { time 1.0s; seq1 1; seq2 1;\n serverdata { serverversion 28;\n extensions \"ABCD\" 1; age 1; "
         "game \"qw\"; client 0; mapname \"m\"; } }\n",
         "Syntax error in line 3. an extension tag is \"FTEX\", \"FTE2\" or \"MVD1\".\n"},
        {"setangle without the reason the stream reads",
         "sblock { time 1.0s; seq1 1; seq2 1;\n serverdata { serverversion 28; extensions \"MVD1\" 2; age 1; "
         "game \"qw\"; client 0; mapname \"m\"; }\n setangle 1.0 2.0 3.0; }\n",
         "Syntax error in line 3. setangle takes a reason in this protocol.\n"},
    };
    for (const text_case& c : cases) {
        write_file(dir.file("a.txt"), c.text);
        // Text to binary; a refused text must fail with its error here.
        const process_result bin = run_zorv({"-l", dir.file("a.txt"), dir.file("a.qwd")});
        if (!c.err.empty()) {
            EXPECT_NE(bin.status, 0) << c.what;
            EXPECT_NE(bin.err.find(c.err), std::string::npos) << c.what << ": " << bin.err;
            continue;
        }
        ASSERT_EQ(bin.status, 0) << c.what << ": " << bin.err;
        const process_result text = run_zorv({"-s", dir.file("a.qwd"), dir.file("b.txt")});
        ASSERT_EQ(text.status, 0) << c.what << ": " << text.err;
        const process_result again = run_zorv({"-l", dir.file("b.txt"), dir.file("b.qwd")});
        ASSERT_EQ(again.status, 0) << c.what << ": " << again.err;
        // Text to binary, back to text and to binary again must give the same bytes, so the text
        // written from the binary keeps every bit of the extensions.
        EXPECT_EQ(read_file(dir.file("a.qwd")), read_file(dir.file("b.qwd"))) << c.what;
    }
}

// The command is 40 bytes (36 plus the four after the impulse), so with the 5-byte time and type
// header each client block is 45 bytes. qwd_client_block_size tells this from the file's chain.
TEST(QwdExtensions, FortyByteCommandsAreFoundFromTheFile) {
    temp_dir dir;
    // A command with a fourth byte (3) and padding (0xAA 0 0) after the
    // impulse: every client block of the file is 45 bytes long.
    const std::string command = le32(13) + floats3(1, 2, 3) + le16(0) + le16(0) + le16(0) + bytes({1, 0}) +
                                bytes({3, 0xAA, 0, 0}) + floats3(0, 0, 0);
    const std::string file = qwd_sequenced_block(bytes({3, 1, 2})) + qwd_client_block(command) +
                             qwd_client_block(command, 0.5f) + qwd_frame_block(1, 2);
    write_file(dir.file("a.qwd"), file);
    EXPECT_EQ(qwd_client_block_size(dir.file("a.qwd").c_str()), QWD_LONG_CLIENT_BLOCK_SIZE);
    const process_result text = run_zorv({"-s", dir.file("a.qwd"), dir.file("a.txt")});
    ASSERT_EQ(text.status, 0) << text.err;
    // The bytes 3 and 0xAA after the impulse read as the short 0xAA03, which is 43523.
    EXPECT_NE(read_file(dir.file("a.txt")).find(" impulse_pred 43523;"), std::string::npos);
    const process_result back = run_zorv({"-l", dir.file("a.txt"), dir.file("b.qwd")});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(read_file(dir.file("b.qwd")), file);
    // The usual 36 bytes where they make the chain.
    write_file(dir.file("c.qwd"), qwd_sequenced_block(bytes({3, 1, 2})) + qwd_client_block(command.substr(4)));
    // With 36-byte commands the chain fits the usual size, so that size is reported.
    EXPECT_EQ(qwd_client_block_size(dir.file("c.qwd").c_str()), QWD_CLIENT_BLOCK_SIZE);
}
