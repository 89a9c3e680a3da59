// Writing QWD trees as blocks: texts parsed and encoded in this process
// give their bytes; trees that break the writers' rules (from a text where
// the parser lets them through, else a parsed tree changed by hand) end the
// run with "QWD structure: internal error" and the detail that names the
// fault.
#include <gtest/gtest.h>

#include <functional>

#include "qwd/qwd_test_support.h"
#include "qwd/qwd_write.h"
#include "support/process.h"
#include "tree/text_parse.h"
#include "tree/text_parse_support.h"

namespace {

// Changes a parsed block tree before it is encoded.
using tree_change = std::function<void(node* block)>;

// What one parse-and-encode run gives: the bytes of each encoded block in order, and the parse
// outcome's stderr and status.
struct encoded_text {
    std::vector<std::string> blocks;
    std::string err;
    int status = 0;
};

// encode_into_list receives only the tree and the conversion, so the result and the change reach
// it through these two pointers, which encode_text sets for the length of one parse only.
encoded_text* current = nullptr;
const tree_change* current_change = nullptr;

// Runs once for each parsed block: the hand change comes first, so the writer sees the altered
// tree, then the block is encoded into a fresh buffer and its bytes kept. When the writer ends the
// run, nothing is appended for that block, which the error cases check.
void encode_into_list(node* tree, conversion& run) {
    // The second test skips an empty std::function, which encode_text's default `{}` gives.
    if (current_change != nullptr && *current_change) (*current_change)(tree);
    auto buffer = std::make_unique<message_buffer>();
    qwd_encode_block(tree, *buffer, run.written);
    current->blocks.emplace_back(reinterpret_cast<const char*>(buffer->data), buffer->size);
}

// Parses the QWD text and encodes every block, in one conversion as a run
// does.
encoded_text encode_text(const std::string& text, const tree_change& change = {}) {
    vocabulary_select(qwd_vocabulary);
    encoded_text result;
    current = &result;
    current_change = &change;
    parse_outcome outcome = parse_text(text, encode_into_list, qwd_protocol);
    // Cleared after the parse so that no later call reaches a result that no longer exists.
    current = nullptr;
    current_change = nullptr;
    result.err = outcome.err;
    result.status = outcome.status;
    return result;
}

// With this header every message given to sblock() is the fourth child of its block, index 3,
// which the `message` helper of the error test relies on.
const std::string header = "time 0.0s; seq1 1; seq2 1; ";
std::string sblock(const std::string& messages) { return "sblock { " + header + messages + " }"; }

// The nth child of a node (0: the first).
node* child(node* n, int index) {
    // Null when the node has no child at that index.
    node* c = node_children(n);
    for (int i = 0; i < index && c != nullptr; ++i) c = c->next;
    return c;
}

// The down link is set again from node_unlink's result because removing the first child changes
// the first child; the unlinked node is freed afterwards.
void remove_child(node* n, int index) {
    node* gone = child(n, index);
    node_set_down(n, node_unlink(node_children(n), gone));
    node_free(gone);
}

// The new child goes last, after every existing one.
void append_child(node* n, node* added) { node_set_down(n, node_append(node_children(n), added)); }

// Writer details name keywords by number, so the expected texts are built from the same constants.
std::string id(int keyword) { return std::to_string(keyword); }

}  // namespace

// Each text is parsed and encoded in this process, its blocks joined, and the whole compared with
// bytes built by the helpers.
TEST(QwdWrite, BlocksAndMessagesGiveTheirBytes) {
    struct write_case {
        const char* what;
        std::string text;
        std::string block;  // the whole block
    };
    // Three little-endian floats 1, 2, 3, written for both angles and uk_angles in the first case,
    // where fire (1) and flag 3 (bit 3, 8) make the byte 0x09 and a 0 stands in the place of the
    // missing impulse.
    const std::string cmd_tail = lefloat(1) + lefloat(2) + lefloat(3);
    // Worked numbers: connless ping is 9 header bytes, 4 for the -1 and 1 for "k", 14 in all;
    // reliable 1 and 2 set the top bit of seq1 and seq2, so seq1 5 becomes 0x80000005; in sound,
    // entity 1 on channel 1 gives (1 << 3) | 1 = 9, 0xC000 marks volume and attenuation, written
    // as 255 and 32, and stopsound packs 2 | (8191 << 3); an origin of 8.0 is the short 64, and an
    // angle of 90 degrees the byte 64 or the short 16384.
    const write_case cases[] = {
        {"a cblock without impulse writes a zero byte in its place",
         "cblock { time 0.5s; load 7; angles 1.0 2.0 3.0; speed 1 -2 3; fire; flag 3; uk_angles 1.0 2.0 3.0; }",
         qwd_client_block(le32(7) + cmd_tail + le16(1) + le16(-2) + le16(3) + bytes({0x09, 0}) + cmd_tail, 0.5f)},
        {"an sblock with time and connless ping is 14 bytes", "sblock { time 0.0s; connless { ping; } }",
         qwd_server_block(le32(-1) + "k")},
        {"connectionless messages with a string, and unknown",
         "sblock { time 0.0s; connless { challenge \"c1\"; } } sblock { time 0.0s; connless { unknown { id 0x41; "
         "data 1 2; } } }",
         qwd_server_block(le32(-1) + "c" + cstr("c1")) + qwd_server_block(le32(-1) + bytes({0x41, 1, 2}))},
        {"an fblock with reliable 2 sets only the top bit of seq2",
         "fblock { time 0.0s; seq1 5; seq2 3; reliable 2; }", qwd_frame_block(5, 3 | INT32_MIN)},
        {"an sblock with reliable 1 and no message", "sblock { time 0.0s; seq1 5; seq2 3; reliable 1; }",
         qwd_sequenced_block("", 0x80000005u, 3)},
        {"a playerinfo with fire and no jump writes the buttons byte 1 (protocol 0: older command layout)",
         sblock("playerinfo { player 2; origin 8.0 0.0 -8.0; frame 3; angles_2 90.0; fire; load 4; }"),
         qwd_sequenced_block(bytes({42, 2}) + le16(2) + le16(64) + le16(0) + le16(-64) +
                             bytes({3, 0x80 | 0x20}) + le16(16384) + bytes({1, 4}))},
        {"a playerinfo after a serverdata 28 in the same text takes the newer layout",
         sblock("serverdata { serverversion 28; age 1; game \"qw\"; client 0; mapname \"m\"; "
                "uk_floats 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0; } "
                "playerinfo { player 2; origin 0.0 0.0 0.0; frame 3; speed_x 320; load 4; ping 0.125; weapon 1; }"),
         qwd_sequenced_block(bytes({11}) + le32(28) + le32(1) + cstr("qw") + bytes({0}) + cstr("m") +
                             std::string(40, '\0') + bytes({42, 2}) + le16(1 | 2 | 0x80) + le16(0) + le16(0) +
                             le16(0) + bytes({3, 125, 0x04}) + le16(320) + bytes({4, 0}))},
        {"a nail at the origin pointing at 90 degrees",
         sblock("nails { nail { origin 0 0 0; angles_1 0.0; angles_2 90.0; } nail { origin -4096 4094 2; "
                "angles_1 -22.5; angles_2 0.0; } }"),
         qwd_sequenced_block(bytes({43, 2, 0x00, 0x08, 0x80, 0x00, 0x08, 0x40, 0x00, 0xF0, 0xFF, 0x01, 0xF8, 0x00}))},
        {"packetentities without children writes its id and the short 0", sblock("packetentities;"),
         qwd_sequenced_block(bytes({47}) + le16(0))},
        {"a deltapacketentities with frame 5 and entity 7 alone",
         sblock("deltapacketentities { frame 5; deltapacketentity { entity 7; } }"),
         qwd_sequenced_block(bytes({48, 5}) + le16(7) + le16(0))},
        {"entity 0 without fields: the more-bits flag and a zero byte, not the list's end",
         sblock("packetentities { packetentity { entity 0; } }"),
         qwd_sequenced_block(bytes({47}) + le16(0x8000) + bytes({0}) + le16(0))},
        {"a download with its bytes, one without", sblock("download { size 2; percent 50; data 7 8; } "
                                                          "download { size -1; percent 0; data; }"),
         qwd_sequenced_block(bytes({41}) + le16(2) + bytes({50, 7, 8, 41}) + le16(-1) + bytes({0}))},
        {"an entity update with its extra byte, origin and angles interleaved",
         sblock("packetentities { packetentity { entity 3; remove; modelindex 9; frame 2; origin_x 1.0; "
                "origin_z 2.0; angles_1 90.0; angles_3 180.0; } }"),
         qwd_sequenced_block(bytes({47}) + le16(3 | 0x4000 | 0x2000 | 0x0200 | 0x0800 | 0x8000) +
                             bytes({1 | 2 | 4, 9, 2}) + le16(8) + bytes({64}) + le16(16) + bytes({128}) + le16(0))},
        {"a sound with volume and attenuation, a stopsound",
         "sblock { " + header +
             "sound { channel 1; entity 1; vol 1.0; attenuation 0.5; soundnum 4; origin 0.0 0.0 0.0; } "
             "stopsound { channel 2; entity 8191; } }",
         qwd_sequenced_block(bytes({6}) + le16(0xC000 | 9) + bytes({255, 32, 4}) + le16(0) + le16(0) + le16(0) +
                             bytes({16}) + le16(2 | (8191 << 3)))},
        {"a name list chunk that ends at index 256 has no ending empty name; empty lists have theirs",
         sblock("modellist { first 254; models \"a\" \"b\"; next 0; } soundlist { first 3; sounds; next 0; } "
                "modellist;"),
         qwd_sequenced_block(bytes({45, 254}) + cstr("a") + cstr("b") + bytes({0}) + bytes({46, 3, 0, 0}) +
                             bytes({45, 0}))},
        {"spawnbaseline: the defaults, then origin and angles interleaved",
         sblock("spawnbaseline { entity 300; default_modelindex 1; default_frame 2; default_colormap 3; "
                "default_skin 4; default_origin 1.0 2.0 3.0; default_angles 90.0 0.0 0.0; }"),
         qwd_sequenced_block(bytes({22}) + le16(300) + bytes({1, 2, 3, 4}) + le16(8) + bytes({64}) + le16(16) +
                             bytes({0}) + le16(24) + bytes({0}))},
    };
    // Every case must encode with status 0; joining the blocks lets one case hold several, as the
    // connectionless pair does. The modellist chunk from 254 with two names reaches index 256, so
    // only the next byte 0 follows "b", while the empty soundlist keeps its ending empty name
    // before its next byte.
    for (const write_case& c : cases) {
        const encoded_text out = encode_text(c.text);
        ASSERT_EQ(out.status, 0) << c.what << ": " << out.err;
        std::string all;
        for (const std::string& block : out.blocks) all += block;
        EXPECT_EQ(all, c.block) << c.what;
    }
    // Decoded again, the cblock has no impulse; the playerinfo its fields.
    auto record = test_qwd_record();
    // The zero byte in impulse's place reads back as no impulse field at all.
    EXPECT_EQ(decode_qwd_block(*record, encode_text(cases[0].text).blocks.at(0)),
              "cblock(time(T0.5) load(7:l) angles(1:f 2:f 3:f) speed(1:s -2:s 3:s) fire flag(3:b) "
              "uk_angles(1:f 2:f 3:f))");
}

// Each case parses a valid text, changes the tree by hand where the parser would refuse the fault,
// and expects the writer to end the run with ERR_QWD_INTERNAL, this exact detail and no block
// written. Cases without a change rely on the parser letting the value through.
TEST(QwdWrite, StructureErrorsEndTheRun) {
    struct error_case {
        const char* what;
        std::string text;
        tree_change change;
        std::string detail;
    };
    const std::string fblock = "fblock { time 0.0s; seq1 1; seq2 2; }";
    const std::string cblock = "cblock { time 0.0s; load 1; angles 0.0 0.0 0.0; speed 0 0 0; uk_angles 0.0 0.0 0.0; }";
    const std::string connless = "sblock { time 0.0s; connless { ping; } }";
    const std::string sound = sblock("sound { channel 1; entity 1; soundnum 1; origin 0.0 0.0 0.0; }");
    const std::string player = sblock("playerinfo { player 1; origin 0.0 0.0 0.0; frame 0; }");
    const std::string nails = sblock("nails { nail { origin 0 0 0; angles_1 0.0; angles_2 0.0; } }");
    const std::string packet = sblock("packetentities { packetentity { entity 1; } }");
    const std::string spawnstatic = sblock("spawnstatic { default_modelindex 1; default_frame 0; "
                                           "default_colormap 0; default_skin 0; default_origin 0.0 0.0 0.0; "
                                           "default_angles 0.0 0.0 0.0; }");
    // Index 3 is the first message, since sblock() puts time, seq1 and seq2 first.
    auto message = [](node* block) { return child(block, 3); };  // after time, seq1, seq2
    // Removing index 1 twice drops seq1 and then seq2, which has moved into its place; details are
    // compared exactly as the writer spells them.
    const error_case cases[] = {
        // Every block.
        {"no time", fblock, [](node* b) { remove_child(b, 0); }, "no time token"},
        {"another block keyword", fblock, [](node* b) { b->type = KW_NAIL; }, "bad block type " + id(KW_NAIL)},
        // fblock.
        {"fblock without seq1", fblock, [](node* b) { remove_child(b, 1); }, "no seq1 token"},
        {"fblock without seq2", fblock, [](node* b) { remove_child(b, 2); }, "no seq2 token"},
        {"fblock with another field after seq2", fblock, [](node* b) { append_child(b, int_field(KW_SEQ1, 1, HINT_LONG)); },
         "no reliable token"},
        {"fblock reliable 3", "fblock { time 0.0s; seq1 1; seq2 2; reliable 3; }", {}, "wrong reliable value"},
        // cblock.
        {"cblock flag 9", "cblock { time 0.0s; load 1; angles 0.0 0.0 0.0; speed 0 0 0; flag 9; "
                          "uk_angles 0.0 0.0 0.0; }", {}, "wrong flag bit value"},
        {"cblock without load", cblock, [](node* b) { remove_child(b, 1); }, "no load token"},
        {"cblock without angles", cblock, [](node* b) { remove_child(b, 2); }, "no angles token"},
        {"cblock without speed", cblock, [](node* b) { remove_child(b, 3); }, "no speed token"},
        {"cblock without uk_angles", cblock, [](node* b) { remove_child(b, 4); }, "no uk_angles token"},
        {"cblock with a field after uk_angles", cblock,
         [](node* b) { append_child(b, int_field(KW_IMPULSE, 1, HINT_BYTE)); }, "too many tokens in cblock"},
        // sblock.
        {"connless not last", connless, [](node* b) { append_child(b, flag_field(KW_SEQ1)); },
         "too many connectionless frames"},
        {"connless with two messages", connless,
         [](node* b) { append_child(child(b, 1), message_node(KW_CONNECT, HINT_MESSAGE, nullptr)); },
         "too many connectionless messages"},
        {"connless with a server message", connless, [](node* b) { child(child(b, 1), 0)->type = KW_CHOKE; },
         "wrong connectionless message type"},
        {"sblock without sequence numbers", sblock(""), [](node* b) { remove_child(b, 1); remove_child(b, 1); },
         "expected seq1, found NULL in sblock"},
        {"sblock without seq1", sblock(""), [](node* b) { remove_child(b, 1); },
         "expected seq1, found " + id(KW_SEQ2) + " in sblock"},
        {"sblock reliable 3", "sblock { time 0.0s; seq1 1; seq2 2; reliable 3; }", {}, "wrong reliable value 3"},
        {"a message of another hint", sblock("choke 1;"), [=](node* b) { message(b)->hint = 77; },
         "wrong server game message hint 77"},
        // Messages.
        {"sound with a foreign field", sound, [=](node* b) { append_child(message(b), int_field(KW_PLAYER, 1, HINT_BYTE)); },
         "unknown sound command value " + id(KW_PLAYER)},
        {"sound with a field after origin", sound,
         [=](node* b) { append_child(message(b), int_field(KW_SOUNDNUM, 1, HINT_BYTE)); },
         "additional command " + id(KW_SOUNDNUM) + " in sound"},
        {"stopsound with a third field", sblock("stopsound { channel 1; entity 1; }"),
         [=](node* b) { append_child(message(b), int_field(KW_CHANNEL, 1, HINT_NONE)); },
         "additional command " + id(KW_CHANNEL) + " in stopsound"},
        {"spawnstatic with a seventh field", spawnstatic,
         [=](node* b) { append_child(message(b), int_field(KW_SKIN, 1, HINT_BYTE)); },
         "additional command " + id(KW_SKIN) + " in spawnstatic"},
        {"playerinfo with a foreign field", player,
         [=](node* b) { append_child(message(b), int_field(KW_COUNT, 1, HINT_BYTE)); },
         "wrong command " + id(KW_COUNT) + " in playerinfo"},
        {"playerinfo flag 8", sblock("playerinfo { player 1; origin 0.0 0.0 0.0; frame 0; flag 8; }"), {},
         "wrong flag bit value 8"},
        {"playerinfo weapon 12", sblock("playerinfo { player 1; origin 0.0 0.0 0.0; frame 0; weapon 12; }"), {},
         "wrong weapon 12 in playerinfo\n"},
        {"playerinfo speed beyond a byte before protocol 27",
         sblock("playerinfo { player 1; origin 0.0 0.0 0.0; frame 0; angles_2 0.0; speed_x 320; }"), {},
         "speed_x 320 does not fit a byte in playerinfo"},
        {"playerinfo with a field twice", player,
         [=](node* b) { append_child(message(b), int_field(KW_FRAME, 1, HINT_BYTE)); },
         "additional command " + id(KW_FRAME) + " is playerinfo"},
        {"playerinfo without player", player, [=](node* b) { remove_child(message(b), 0); },
         "expected player, found " + id(KW_ORIGIN) + " in playerinfo"},
        {"nails holding another block", nails,
         [=](node* b) { append_child(message(b), message_node(KW_PACKETENTITY, 0, nullptr)); },
         "expected nail, found " + id(KW_PACKETENTITY) + " in nails"},
        {"nail with a field after angles_2", nails,
         [=](node* b) { append_child(child(message(b), 0), float_field(KW_ANGLES_2, 0, HINT_ANGLE)); },
         "additional command " + id(KW_ANGLES_2) + " in nail"},
        {"nail without origin", nails, [=](node* b) { remove_child(child(message(b), 0), 0); },
         "expected origin, found " + id(KW_ANGLES_1) + " in nail"},
        {"packetentities holding another block", packet,
         [=](node* b) { append_child(message(b), message_node(KW_DELTAPACKETENTITY, 0, nullptr)); },
         "expected packetentity, found " + id(KW_DELTAPACKETENTITY) + " in packetentities"},
        {"entity update with a foreign field", packet,
         [=](node* b) { append_child(child(message(b), 0), int_field(KW_COUNT, 1, HINT_BYTE)); },
         "wrong command " + id(KW_COUNT) + " in packet"},
        {"entity update with entity twice", packet,
         [=](node* b) { append_child(child(message(b), 0), int_field(KW_ENTITY, 1, HINT_BYTE)); },
         "additional command " + id(KW_ENTITY) + " in packet"},
        // What the reader would misread is not written.
        {"a name list chunk past index 256", sblock("soundlist { first 255; sounds \"a\" \"b\"; next 0; }"), {},
         "names past index 256"},
        {"a download whose bytes disagree with its size", sblock("download { size 3; percent 0; data 1 2; }"), {},
         "download of size 3 with 2 bytes"},
        {"a download of size -1 with bytes", sblock("download { size -1; percent 0; data 1; }"), {},
         "download of size -1 with 1 bytes"},
        {"entity update without entity", packet,
         [=](node* b) {
             node* update = child(message(b), 0);
             // remove is added before entity is taken out, so the update keeps a child and the
             // writer meets remove where entity must come.
             append_child(update, flag_field(KW_REMOVE));
             remove_child(update, 0);
         },
         "expected entity, found " + id(KW_REMOVE) + " in packet"},
    };
    for (const error_case& c : cases) {
        const encoded_text out = encode_text(c.text, c.change);
        EXPECT_EQ(out.status, ERR_QWD_INTERNAL) << c.what << ": " << out.err;
        // The detail sits between the program name and the fixed suffix; the blocks stay empty
        // because the only block is refused before its bytes are kept.
        EXPECT_EQ(out.err, program_name + ": " + c.detail + ": QWD structure: internal error\n") << c.what;
        EXPECT_TRUE(out.blocks.empty()) << c.what;
    }
}

// The limit is on the packet, not the block: the accepted block is 65536 bytes plus its header,
// and one more message, choke 1, makes the packet too long.
TEST(QwdWrite, ServerPacketsUpTo64KiB) {
    // A packet of 65536 bytes is written whole; one byte more is refused.
    const std::string data_of = [] {
        // 65536 - 8 - 1 data bytes, plus 8 bytes of sequence numbers and the 1-byte id, make a
        // packet of exactly 65536 bytes.
        std::string s = " data";
        for (int i = 0; i < 65536 - 8 - 1; ++i) s += " 7";  // after the sequence numbers and the id
        return s + ";";
    }();
    encoded_text out = encode_text(sblock("unknown { id 0x00;" + data_of + " }"));
    ASSERT_EQ(out.status, 0) << out.err;
    ASSERT_EQ(out.blocks.size(), 1u);
    // 9 header bytes: 4 of time, 1 of type, 4 of length.
    EXPECT_EQ(out.blocks[0].size(), 9u + 65536u);
    out = encode_text(sblock("unknown { id 0x00;" + data_of + " } choke 1;"));
    // Status 1 here, not ERR_QWD_INTERNAL, with the message about the block's length.
    EXPECT_EQ(out.status, 1);
    EXPECT_NE(out.err.find(". block longer than 65536 bytes."), std::string::npos) << out.err;
}

// Damaged recordings that convert: an entity update's bit field that its
// fields would not give back is kept as `mask`, so text and binary bring
// back every byte; bytes after a connectionless message, which no tree
// holds, are named in a warning.
TEST(QwdWrite, RecordedEntityBitsComeBackAndDroppedBytesAreNamed) {
    // The short 0 ends the list of entity updates.
    const std::string end = le16(0);
    // Each mask is the word's flag bits without entity 5, with the extra byte in its low 8 bits:
    // word 0x8005 and byte 0 give 32768, word 0x8005 and byte 0xC1 give 32961, and word 0xA005
    // with byte 0 gives 40960.
    struct {
        const char* what;
        std::string update;   // the update after the id of packetentities
        std::string in_text;  // the line that keeps its bits
    } cases[] = {
        {"the more-bits flag with a zero byte", le16(5 | 0x8000) + bytes({0}), "   mask 32768;"},
        {"bits 6 and 7 of the byte, which no field answers to", le16(5 | 0x8000) + bytes({0xC1}) + bytes({64}),
         "   mask 32961;"},
        {"the more-bits flag and frame, with a zero byte", le16(5 | 0xA000) + bytes({0, 3}), "   mask 40960;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        // Frame blocks around it, so that no other format's test takes the file.
        const std::string original = qwd_frame_block(1, 1) + qwd_sequenced_block(bytes({47}) + c.update + end) +
                                     qwd_frame_block(2, 2);
        write_file(dir.file("a.qwd"), original);
        // The file goes to text and back to binary, and also straight from binary to binary; both
        // results must give back the original bytes.
        process_result r = run_zorv({"-s", "a.qwd", "a.txt"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = read_file(dir.file("a.txt"));
        // The line is searched with its leading spaces and the \r\n line end, as written in the
        // text file.
        EXPECT_NE(text.find(c.in_text + "\r\n"), std::string::npos) << text;
        r = run_zorv({"-l", "a.txt", "b.qwd"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("b.qwd")), original);
        r = run_zorv({"-l", "a.qwd", "c.qwd"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("c.qwd")), original);
    }

    // A mask that does not match its fields is refused.
    encoded_text out = encode_text(sblock("packetentities { packetentity { entity 5; mask 1; } }"));
    EXPECT_EQ(out.status, 1);
    EXPECT_NE(out.err.find("Syntax error in line 1. mask 1 does not match the fields of packetentity."),
              std::string::npos)
        << out.err;

    temp_dir dir;
    // A ping reply followed by two bytes that no tree holds; the frame block before it is 13 bytes
    // (4 + 1 + 4 + 4), hence block 1 at offset 13 in the warning.
    write_file(dir.file("a.qwd"), qwd_frame_block(1, 1) + qwd_server_block(le32(-1) + "k" + bytes({5, 6})));
    const process_result r = run_zorv({"-s", "a.qwd", "a.txt"}, dir.path);
    // The conversion still ends with status 0; the dropped bytes give only a warning.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("warning: a.qwd: block 1 at offset 13: the 2 bytes after its connectionless message are "
                         "dropped\n"),
              std::string::npos)
        << r.err;
}

// A message the reader would read as another one is refused with its line.
TEST(QwdWrite, TextsTheReaderWouldReadOtherwiseAreRefused) {
    struct {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"unknown with the id of stufftext", sblock("unknown { id 9; data 0; }"),
         "unknown message id 9 is read back as another message."},
        {"a connectionless unknown with the kind of ping", "sblock { time 0.0s; connless { unknown { id 107; } } }",
         "unknown message id 107 is read back as another message."},
        {"temp_entity without the count of its type", sblock("temp_entity { entitytype 2; origin 0.0 0.0 0.0; }"),
         "temp_entity type 2 takes count here."},
        {"a fieldless temp_entity type with an origin", sblock("temp_entity { entitytype 20; origin 0.0 0.0 0.0; }"),
         "temp_entity type 20 takes no origin."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const encoded_text out = encode_text(c.text);
        EXPECT_EQ(out.status, 1);
        EXPECT_NE(out.err.find("Syntax error in line 1. " + c.error), std::string::npos) << out.err;
    }
    // Unknown id 0x01 and a fieldless temp_entity type 20 without origin do encode, so the
    // refusals above come from the particular id or field, not from unknown or temp_entity as
    // such.
    const encoded_text fine = encode_text(sblock("unknown { id 0x01; } temp_entity { entitytype 20; }"));
    EXPECT_EQ(fine.status, 0) << fine.err;
}
