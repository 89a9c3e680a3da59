// The DEM block writer: every message kind comes back byte for byte from
// its decoded tree and from the text of that tree; the message writers'
// bit packing; the checks of spawnstatic and spawnbaseline; blocks without
// messages; oversized blocks; and the output file with its write errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include "common/runtime.h"
#include "dem/dem.h"
#include "dem/dem_hints.h"
#include "dem/dem_test_support.h"
#include "dem/dem_write.h"
#include "dem/dem_write_support.h"
#include "qwd/qwd_hints.h"
#include "support/process.h"
#include "tree/text_parse.h"
#include "tree/text_parse_support.h"

namespace {

// The binary block writer on the protocol state of a new output.
void write_binary(node* tree) {
    // Each call starts from a new output's protocol 15 state, so nothing an earlier tree changed
    // in the protocol carries over to the next one.
    protocol_state written = dem_protocol(15, 0);
    dem_write_binary(tree, written);
}

// The line the text writer gives for the track "-1\n", with its \r\n ending; it goes in front of
// every block text parsed here, so that each text opens with a track.
const std::string track_line = "track \"-1\\n\";\r\n";

// Whole units scaled as the cases encode them: x and y times 8 and z times 4, each as a
// little-endian short; coords(1, -2, 3) gives 8, -16 and 12.
std::string coords(int x, int y, int z) { return le16(x * 8) + le16(y * 8) + le16(z * 4); }

// Messages of a full clientdata: every mask bit but 8 and 15, every item bit.
std::string full_clientdata() {
    // 0x00FF sets bits 0 to 7 and bits 9 to 14 are added, which makes the mask 0x7EFF, with bits 8
    // and 15 clear.
    const int mask = 0x00FF | 1 << 9 | 1 << 10 | 1 << 11 | 1 << 12 | 1 << 13 | 1 << 14;
    // Message id 15 first, then the mask as a little-endian short, then the values that the set
    // bits call for.
    return bytes({15}) + le16(mask) + bytes({22, 0xFE, 5, 0xF0, 0x80, 7, 0x7F, 1}) + le32(-1) + bytes({3, 200, 9}) +
           le16(-20) + bytes({1, 2, 3, 4, 5, 0x81});
}

std::string full_updateentity() {
    // Every bit of both bit bytes but 15, entity from a short.
    return bytes({0xFF, 0x7F}) + le16(300) + bytes({9, 8, 7, 6, 5}) + le16(-80) + bytes({64}) + le16(12) +
           bytes({0xC0}) + le16(4000) + bytes({1});
}

// A row of every_kind: a label for the failure output and the message bytes of one block, without
// its 16-byte header.
struct message_case {
    const char* what;
    std::string messages;
};

// One block per case: the messages of every DEM message kind.
const message_case every_kind[] = {
    {"bad, nop, disconnect", bytes({0, 1, 2})},
    {"updatestat", bytes({3, 14}) + le32(-5)},
    {"version", bytes({4}) + le32(15)},
    {"setview", bytes({5}) + le16(300)},
    {"sound without volume and attenuation", bytes({6, 0}) + le16(2 | 300 << 3) + bytes({17}) + coords(1, -2, 3)},
    {"sound with volume", bytes({6, 1, 128}) + le16(1 | 5 << 3) + bytes({3}) + coords(0, 0, 0)},
    {"sound with attenuation", bytes({6, 2, 96}) + le16(7 | 8191 << 3) + bytes({255}) + coords(-1, -1, -1)},
    {"sound with both", bytes({6, 3, 255, 0}) + le16(0) + bytes({0}) + coords(4000, 0, 0)},
    {"time in seconds, minutes and hours",
     bytes({7}) + lefloat(1.5f) + bytes({7}) + lefloat(62.5f) + bytes({7}) + lefloat(3725.25f)},
    {"print with escapes", bytes({8}) + cstr("tab\t\"quoted\" back\\slash \x01\xC8\r\n")},
    {"stufftext", bytes({9}) + cstr("bf\n")},
    {"setangle", bytes({10, 64, 0xC0, 0x80})},
    {"serverinfo", bytes({11}) + le32(15) + bytes({8, 1}) + cstr("The Map") + cstr("maps/e1m1.bsp") +
                       cstr("*1") + bytes({0}) + cstr("weapons/r_exp3.wav") + bytes({0})},
    {"lightstyle", bytes({12, 3}) + cstr("azazaz")},
    {"updatename", bytes({13, 2}) + cstr("ranger")},
    {"updatefrags", bytes({14, 1}) + le16(-2)},
    {"clientdata with the fields always present", bytes({15}) + le16(1 << 9) + le32(0) + le16(100) +
                                                      bytes({25, 25, 0, 0, 0, 0})},
    {"clientdata with every field", full_clientdata()},
    {"stopsound", bytes({16}) + le16(0x0009) + bytes({16}) + le16(0xFFFF)},
    {"updatecolors", bytes({17, 4, 0x4D})},
    {"particle", bytes({18}) + coords(1, 2, -3) + bytes({16, 0xF8, 0, 20, 73})},
    {"damage", bytes({19, 5, 20}) + coords(0, 0, 4)},
    {"spawnstatic", bytes({20, 9, 1, 2, 3}) + le16(8) + bytes({64}) + le16(16) + bytes({0}) + le16(-8) +
                        bytes({0xC0})},
    {"spawnbinary", bytes({21})},
    {"spawnbaseline with a short entity", bytes({22}) + le16(300) + bytes({1, 2, 3, 4}) + le16(1) + bytes({2}) +
                                              le16(3) + bytes({4}) + le16(5) + bytes({6})},
    {"spawnbaseline with a small entity", bytes({22}) + le16(5) + bytes({0, 0, 0, 0}) + std::string(9, '\0')},
    {"temp_entity with an origin", bytes({23, 3}) + coords(1, 1, 1) + bytes({23, 0}) + coords(0, 0, 0)},
    {"temp_entity with a trace", bytes({23, 9}) + le16(7) + coords(1, 2, 3) + coords(4, 5, 6)},
    {"temp_entity with color and range", bytes({23, 12}) + coords(0, 0, 0) + bytes({5, 6})},
    {"setpause, signonnum", bytes({24, 1, 25, 2})},
    {"centerprint", bytes({26}) + cstr("hi")},
    {"killedmonster, foundsecret, intermission, sellscreen", bytes({27, 28, 30, 33})},
    {"spawnstaticsound", bytes({29}) + coords(1, 2, 3) + bytes({1, 128, 64})},
    {"finale, cutscene", bytes({31}) + cstr("end") + bytes({34}) + cstr("cut")},
    {"cdtrack", bytes({32, 2, 3})},
    {"updateentity with the entity only", bytes({0x80, 5})},
    {"updateentity with every field", full_updateentity()},
    {"updateentity with a low bit byte only", bytes({0x80 | 2 | 64, 200, 7}) + le16(-16)},
    {"unknown message with the rest of the block", bytes({1, 0x40, 1, 2, 3})},
};

// A block whose camera angles are the floats of the given bits.
std::string block_with_camera(std::uint32_t a, std::uint32_t b, std::uint32_t c, const std::string& messages) {
    // The angles go in as raw 32-bit words rather than as floats, so the exact NaN payloads and
    // infinities that a case names reach the block bytes.
    return le32(static_cast<std::int32_t>(messages.size())) + le32(static_cast<std::int32_t>(a)) +
           le32(static_cast<std::int32_t>(b)) + le32(static_cast<std::int32_t>(c)) + messages;
}

// Recordings whose trees the parser once refused although the writer wrote
// them: a track, then whole blocks.
const struct {
    const char* what;
    // The track text the recording starts with, which comes before its blocks.
    std::string track;
    // Whole blocks with their headers, in file order. A block no longer than the 16-byte header is
    // expected to be missing from the output.
    std::vector<std::string> blocks;
    std::string text_holds;  // what the writer writes for the case
} written_and_read[] = {
    {"unknown id as the block's last byte", "-1\n", {block_bytes(bytes({1, 0x40}))},
     " unknown { // something is wrong\r\n  id 0x40;\r\n }\r\n}\r\n"},
    {"temp_entity of the types without fields", "-1\n", {block_bytes(bytes({23, 14, 23, 255, 1}))},
     " temp_entity {\r\n  entitytype 14;\r\n }\r\n temp_entity {\r\n  entitytype 255;\r\n }\r\n nop;\r\n"},
    {"serverinfo without model names", "-1\n",
     {block_bytes(bytes({11}) + le32(15) + bytes({8, 1}) + cstr("m") + bytes({0}) + cstr("s.wav") + bytes({0}))},
     "  models;\r\n  sounds \"s.wav\";\r\n"},
    {"serverinfo without sound names", "-1\n",
     {block_bytes(bytes({11}) + le32(15) + bytes({8, 1}) + cstr("m") + cstr("m.bsp") + bytes({0, 0}))},
     "  models \"m.bsp\";\r\n  sounds;\r\n"},
    {"serverinfo without any name", "2\n",
     {block_bytes(bytes({11}) + le32(15) + bytes({8, 1}) + cstr("") + bytes({0, 0}))},
     "  mapname \"\";\r\n  models;\r\n  sounds;\r\n"},
    {"blocks that hold only their camera", "-1\n", {block_bytes(""), block_bytes("")},
     "track \"-1\\n\"; // default track\r\n"},
    {"camera angles that are NaNs", "-1\n", {block_with_camera(0x7FC00000, 0xFFFFFFF8, 0x7F800001, bytes({1}))},
     " camera nan -nan(0x7FFFF8) nan(0x000001);\r\n"},
    {"camera angles that are infinite", "-1\n", {block_with_camera(0x7F800000, 0xFF800000, 0xFFC00000, bytes({1}))},
     " camera inf -inf -nan;\r\n"},
    {"times that are not finite", "-1\n",
     {block_bytes(bytes({7}) + le32(0x7FA00005) + bytes({7}) + le32(static_cast<std::int32_t>(0xFF800000)))},
     " time nan(0x200005);\r\n time -inf;\r\n"},
};

// A recording through its text: every block read and decoded, the track
// and the trees written by dem_write_text, the text parsed back with
// dem_write_block as the output.
struct text_trip {
    // What dem_write_text wrote for the track and for every block.
    std::string text;
    std::string bytes;  // what dem_write_block wrote
    // The status and error text of parse_text over `text`.
    parse_outcome parsed;
};

text_trip through_text(const std::string& recording) {
    // Selected first, so that every tree of the trip is written and parsed against the DEM
    // keywords.
    vocabulary_select(dem_vocabulary);
    temp_dir dir;
    // The recording is read from a file in the temporary folder, as a converted demo would be.
    write_file(dir.file("in.dem"), recording);
    {
        text_file text;
        text_file_open(text, dir.file("in.txt").c_str(), "wb");
        conversion run;
        run.text = &text;
        dem_record record;
        dem_open(record, dir.file("in.dem").c_str(), "rb");
        node_ptr track(dem_read_track(record));
        dem_write_text(track.get(), run);
        auto buffer = std::make_unique<message_buffer>();
        // Every block up to the end is decoded, camera-only ones included; dem_write_text leaves
        // those out of the text.
        while (dem_more_blocks(record)) {
            dem_read_block(record, *buffer);
            node_ptr tree(dem_decode_block(*buffer, record, false));
            dem_write_text(tree.get(), run);
        }
        // Both files are closed inside the scope, so the text is complete on disk before it is
        // read back.
        dem_close(record);
        text_file_close(text);
    }
    text_trip trip;
    trip.text = read_file(dir.file("in.txt"));
    // The parsed blocks go to a separate out.dem. dem_set_output makes this record the output of
    // dem_write_block, so it has to be set before parse_text starts sending trees.
    dem_record output;
    dem_open(output, dir.file("out.dem").c_str(), "wb");
    dem_set_output(output);
    // parse_text hands each parsed tree to dem_write_block, which writes it to out.dem as it goes.
    trip.parsed = parse_text(trip.text, dem_write_block, dem_protocol);
    // The output is closed before it is read, so every byte written is in the file.
    dem_close(output);
    trip.bytes = read_file(dir.file("out.dem"));
    return trip;
}

// The raw bytes of a block and the tree the decoder built from them, kept together so that a test
// can compare an encoding with the bytes.
struct decoded_block {
    std::string bytes;
    node_ptr tree;
};

decoded_block decode(const std::string& messages) {
    // One record serves every call, so decoder state that a serverinfo sets carries over from case
    // to case; the serverinfo of every_kind names protocol 15.
    static auto record = test_record();
    vocabulary_select(dem_vocabulary);
    auto buffer = std::make_unique<message_buffer>();
    // block_bytes adds the length and the default camera angles, so the expected bytes include the
    // 16-byte header the encoder also writes.
    decoded_block block{block_bytes(messages), nullptr};
    load_block(*buffer, *record, block.bytes);
    block.tree.reset(dem_decode_block(*buffer, *record, false));
    return block;
}

// The message bytes of the block a text body gives.
std::string encode_text(const std::string& body) {
    vocabulary_select(dem_vocabulary);
    // The body follows a zero camera inside a block after the track line, which makes the text a
    // whole recording of one block.
    parsed_blocks parsed = parse_dem_blocks(track_line + "block {\r\n camera 0.0 0.0 0.0;\r\n" + body + "}\r\n");
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    // The 16 bytes are the length and the three camera floats. A missing or short block gives "?",
    // which no case expects, so the comparison fails instead of reading past the end.
    if (parsed.blocks.size() != 1 || parsed.blocks[0].size() < 16) return "?";
    return parsed.blocks[0].substr(16);
}

// Runs `action` and gives the exit status and standard error it ends with.
template <typename Action>
std::pair<int, std::string> failure_of(Action action) {
    // The hook is installed first, so that an ending run throws fatal_exit. Its status is kept,
    // and the standard error captured before the action is returned either way.
    install_throwing_fatal_hook();
    testing::internal::CaptureStderr();
    int status = 0;
    try {
        action();
    } catch (const fatal_exit& e) {
        // Stays 0 when the action returns normally.
        status = e.status;
    }
    return {status, testing::internal::GetCapturedStderr()};
}

// A field or message node (hint 0) over `children`, read from `line`.
node* field(int type, node* children = nullptr, int line = 0) { return node_new(type, children, line); }

// Links the nodes into one list and returns its head.
node* chain(std::initializer_list<node*> nodes) {
    // Precondition: at least one node, because the first one is returned. The last node's next is
    // left as it was.
    node* previous = nullptr;
    for (node* n : nodes) {
        if (previous != nullptr) previous->next = n;
        previous = n;
    }
    return *nodes.begin();
}

// Three zero floats with the float hint: the camera every block_of tree starts with, which the
// encoder writes as 12 zero bytes after the length.
node* camera() {
    return field(KW_CAMERA, chain({node_float_value(0, HINT_FLOAT), node_float_value(0, HINT_FLOAT),
                                   node_float_value(0, HINT_FLOAT)}));
}

// A block tree of the camera and the messages.
node_ptr block_of(std::initializer_list<node*> messages) {
    node* children = camera();
    // The camera is always the first child. Without messages the block holds only its camera, and
    // the writers drop such a block.
    if (messages.size() > 0) children->next = chain(messages);
    return node_ptr(field(KW_BLOCK, children));
}

// Unlike field, this takes the hint, e.g. HINT_DEM_SOUND; a hint with no DEM writer makes a zero
// byte, as a test below shows.
node* message(int type, int hint, node* children = nullptr, int line = 0) {
    return node_new_hint(type, hint, children, line);
}

node* vector3(int type, int hint, int line = 0) {
    // The values 1, 2 and 3, all with one hint, for coord and angle fields.
    return field(type, chain({node_float_value(1, hint), node_float_value(2, hint), node_float_value(3, hint)}), line);
}
// `count` integer values.
node* repeated(int count, int value, int hint) {
    // node_list gathers the values and node_list_release hands over the head of the chain; large
    // counts build the oversized blocks below.
    node_list values;
    for (int i = 0; i < count; ++i) node_list_push(values, node_int_value(value, hint));
    return node_list_release(values);
}

// A field holding one byte value, used for the single-byte fields of spawn and serverinfo
// messages.
node* byte_field(int type, int value, int line = 0) { return field(type, node_int_value(value, HINT_BYTE), line); }

}  // namespace

// Decoding and then encoding must give each row's own bytes, header included. The encoder starts
// from a new output's state each time, while the decoder keeps its record across rows.
TEST(DemWriteBlock, EveryMessageKindComesBackFromItsTree) {
    for (const message_case& c : every_kind) {
        decoded_block block = decode(c.messages);
        EXPECT_EQ(encode_block(block.tree.get()), block.bytes) << c.what;
    }
}

TEST(DemWriteBlock, EveryMessageKindComesBackFromItsText) {
    for (const message_case& c : every_kind) {
        decoded_block block = decode(c.messages);
        // The track line first and then the block's text at level 0, as a written recording holds
        // them.
        const std::string text = track_line + tree_text(block.tree.get());
        parsed_blocks parsed = parse_dem_blocks(text);
        EXPECT_EQ(parsed.status, 0) << c.what << "\n" << parsed.err << text;
        // The test stops at the first row that does not give exactly one block, since blocks[0]
        // would not exist.
        ASSERT_EQ(parsed.blocks.size(), 1u) << c.what;
        EXPECT_EQ(parsed.blocks[0], block.bytes) << c.what << "\n" << text;
    }
}

// Decoded, written as text, parsed and written again, each recording gives
// back its bytes; the binary writer drops blocks that hold only their
// camera, and so does the text writer.
TEST(DemWriteBlock, TreesTheParserOnceRefusedComeBackFromText) {
    for (const auto& c : written_and_read) {
        std::string recording = c.track;
        std::string expected = c.track;
        for (const std::string& block : c.blocks) {
            recording += block;
            // Only blocks longer than the 16-byte header hold messages; camera-only blocks are
            // expected to be missing from the output.
            if (block.size() > static_cast<std::size_t>(DEM_BLOCK_HEADER_SIZE)) expected += block;
        }
        const text_trip trip = through_text(recording);
        // text_holds pins the form the writer gave for the case, e.g. the NaN payloads of the
        // camera, so a round trip through some other text does not pass.
        EXPECT_NE(trip.text.find(c.text_holds), std::string::npos) << c.what << "\n" << trip.text;
        EXPECT_EQ(trip.parsed.status, 0) << c.what << "\n" << trip.parsed.err;
        // Besides a zero status, the parse must leave no error text at all.
        EXPECT_EQ(trip.parsed.err, "") << c.what;
        EXPECT_EQ(trip.bytes, expected) << c.what << "\n" << trip.text;
    }
}

// Each body is parsed into a block and its message bytes are compared. Stopsound channel 7 and
// entity 8191 pack as 7 | 8191 << 3 = 0xFFFF in one short; attenuation 3.984375 times 64 gives
// 255; origin 4095.875 times 8 gives 32767. Entity 256 does not fit a byte, so it takes the short
// and flag byte 0x40.
TEST(DemWriteMessages, FieldsArePackedAsTheEngineReadsThem) {
    const struct {
        const char* what;
        const char* body;
        std::string bytes;
    } cases[] = {
        {"sound with attenuation only: mask 2",
         "sound { attenuation 1.0; channel 0; entity 1; soundnum 1; origin 0.0 0.0 0.0; }",
         bytes({6, 2, 64}) + le16(8) + bytes({1, 0, 0, 0, 0, 0, 0})},
        {"sound with volume only: mask 1",
         "sound { vol 0.5; channel 0; entity 1; soundnum 1; origin 0.0 0.0 0.0; }",
         bytes({6, 1, 128}) + le16(8) + bytes({1, 0, 0, 0, 0, 0, 0})},
        {"stopsound with the largest channel and entity", "stopsound { channel 7; entity 8191; }",
         bytes({16, 0xFF, 0xFF})},
        {"updatecolors with the largest colours", "updatecolors { player 1; colors 15 15; }", bytes({17, 1, 0xFF})},
        {"updateentity with entity 255", "updateentity { entity 255; }", bytes({0x80, 0xFF})},
        {"updateentity with entity 256", "updateentity { entity 256; }", bytes({0x81, 0x40, 0x00, 0x01})},
        {"updateentity with a negative entity keeps the short", "updateentity { entity -1; }",
         bytes({0x81, 0x40, 0xFF, 0xFF})},
        {"updateentity writes coords and angles whatever the hints",
         "updateentity { entity 1; angles_3 90.0; origin_z 1.0; }", bytes({0x89, 0x02, 1}) + le16(8) + bytes({64})},
        {"clientdata without optional fields: mask 512",
         "clientdata { health 100; currentammo 1; ammo_shells 2; ammo_nails 3; ammo_rockets 4; ammo_cells 5; "
         "weapon 1; }",
         bytes({15}) + le16(512) + le32(0) + le16(100) + bytes({1, 2, 3, 4, 5, 0})},
        {"clientdata weapon numbers 1 and 9",
         "clientdata { weapons 1 9; health 1; currentammo 0; ammo_shells 0; ammo_nails 0; ammo_rockets 0; "
         "ammo_cells 0; weapon 3 9; }",
         bytes({15}) + le16(512) + le32(1 << 12 | 1 << 7) + le16(1) + bytes({0, 0, 0, 0, 0, 2 | 1 << 7})},
        {"clientdata view values at the ends of a signed byte",
         "clientdata { view_ofs_z 127.0; angles_1 -128.0; vel_z -128.0; health 1; currentammo 0; ammo_shells 0; "
         "ammo_nails 0; ammo_rockets 0; ammo_cells 0; weapon 1; }",
         bytes({15}) + le16(512 | 1 | 4 | 128) + bytes({127, 0x80, 0x80}) + le32(0) + le16(1) +
             bytes({0, 0, 0, 0, 0, 0})},
        {"sound with the largest volume and attenuation",
         "sound { vol 1.0; attenuation 3.984375; channel 0; entity 1; soundnum 1; origin 4095.875 -4096.0 0.0; }",
         bytes({6, 3, 255, 255}) + le16(8) + bytes({1}) + le16(32767) + le16(-32768) + le16(0)},
    };
    // encode_text gives only the message bytes, so each expected string starts at the message id.
    for (const auto& c : cases) EXPECT_EQ(encode_text(c.body), c.bytes) << c.what;
}

TEST(DemWriteMessages, EmptyNameListStillEndsWithAnEmptyString) {
    vocabulary_select(dem_vocabulary);
    // A serverinfo whose models field has no values and whose sounds hold one name.
    node_ptr block = block_of({message(
        KW_SERVERINFO, HINT_MESSAGE,
        chain({field(KW_SERVERVERSION, node_int_value(15, HINT_LONG)), byte_field(KW_MAXCLIENTS, 1),
               byte_field(KW_MULTI, 0), field(KW_MAPNAME, node_string_value("m", HINT_STRING)), field(KW_MODELS),
               field(KW_SOUNDS, node_string_value("a", HINT_STRING_LIST))}))});
    // After the 16-byte header come id 11, version 15, maxclients 1 and multi 0, then the map
    // name, a lone zero byte for the empty models list, then "a" and the closing zero of the
    // sounds list.
    EXPECT_EQ(encode_block(block.get()).substr(16),
              bytes({11}) + le32(15) + bytes({1, 0}) + cstr("m") + bytes({0}) + cstr("a") + bytes({0}));
}

TEST(DemWriteMessages, SpawnFieldsAreCheckedInOrder) {
    // Errors are printed after the program's name, and the expected text below is built the same
    // way.
    const std::string prog = program_name;
    auto spawnstatic = [](std::initializer_list<node*> fields) {
        return message(KW_SPAWNSTATIC, HINT_DEM_SPAWNSTATIC, fields.size() ? chain(fields) : nullptr, 7);
    };
    auto spawnbaseline = [](std::initializer_list<node*> fields) {
        // chain needs at least one node, so every spawnbaseline case gives fields; spawnstatic
        // handles the empty case itself.
        return message(KW_SPAWNBASELINE, HINT_DEM_SPAWNBASELINE, chain(fields), 7);
    };
    struct {
        const char* what;
        node* message;
        std::string err;
    } cases[] = {
        {"no field at all", spawnstatic({}), "Syntax error in line 7. command default_modelindex missing."},
        {"another field first", spawnstatic({field(KW_ENTITY, node_int_value(1, HINT_SHORT), 8)}),
         "Syntax error in line 8. command is entity, should be default_modelindex."},
        {"the frame misplaced",
         spawnstatic({byte_field(KW_DEFAULT_MODELINDEX, 1, 8), byte_field(KW_DEFAULT_SKIN, 1, 9)}),
         "Syntax error in line 9. default_frame expected."},
        {"the angles missing",
         spawnstatic({byte_field(KW_DEFAULT_MODELINDEX, 1), byte_field(KW_DEFAULT_FRAME, 1),
                      byte_field(KW_DEFAULT_COLORMAP, 1), byte_field(KW_DEFAULT_SKIN, 1),
                      vector3(KW_DEFAULT_ORIGIN, HINT_COORD)}),
         "Syntax error in line 7. command default_angles missing."},
        {"spawnbaseline with the frame second",
         spawnbaseline({field(KW_ENTITY, node_int_value(1, HINT_SHORT), 8), byte_field(KW_DEFAULT_FRAME, 1, 9)}),
         "Syntax error in line 9. default_modelindex expected."},
        {"spawnbaseline without its entity", spawnbaseline({byte_field(KW_DEFAULT_MODELINDEX, 1, 8)}),
         "Syntax error in line 8. command is default_modelindex, should be entity."},
    };
    vocabulary_select(dem_vocabulary);
    for (auto& c : cases) {
        node_ptr block = block_of({c.message});
        // encode_block runs inside failure_of, so the encoder's fatal error comes back as status 1
        // with its message instead of ending the test program.
        auto [status, err] = failure_of([&] { encode_block(block.get()); });
        EXPECT_EQ(status, 1) << c.what;
        EXPECT_EQ(err, prog + ": " + c.err + "\n") << c.what;
    }
}

TEST(DemWriteBlock, BlocksWithoutMessagesAreNotWritten) {
    vocabulary_select(dem_vocabulary);
    node_ptr block = block_of({});
    // The binary writer gives nothing for a camera-only block.
    EXPECT_EQ(encode_block(block.get()), "");
    temp_dir dir;
    text_file file;
    text_file_open(file, dir.file("t.txt").c_str(), "wb");
    conversion run;
    run.text = &file;
    // The text writer writes no line for it either, so the file stays empty.
    dem_write_text(block.get(), run);
    text_file_close(file);
    EXPECT_EQ(read_file(dir.file("t.txt")), "");
}

TEST(DemWriteBlock, StructureErrorsEndTheRun) {
    vocabulary_select(dem_vocabulary);
    // A block whose first child is a nop where the camera should be.
    node_ptr no_camera(field(KW_BLOCK, message(KW_NOP, HINT_MESSAGE)));
    auto [status, err] = failure_of([&] { encode_block(no_camera.get()); });
    // Structure errors end with ERR_DEM_INTERNAL, not with the status 1 of syntax errors; such
    // trees carry no text line to name.
    EXPECT_EQ(status, ERR_DEM_INTERNAL);
    EXPECT_NE(err.find("block doesn't start with camera: DEM structure: internal error"), std::string::npos);

    node_ptr not_a_block(message(KW_NOP, HINT_MESSAGE));
    // A top-level node that is neither a track nor a block is refused as a bad block type.
    std::tie(status, err) = failure_of([&] { write_binary(not_a_block.get()); });
    EXPECT_EQ(status, ERR_DEM_INTERNAL);
    EXPECT_NE(err.find("bad block type"), std::string::npos);

    // A sound with only its channel, so the encoder fails on reaching the absent entity.
    node_ptr short_sound = block_of({message(KW_SOUND, HINT_DEM_SOUND, byte_field(KW_CHANNEL, 1))});
    std::tie(status, err) = failure_of([&] { encode_block(short_sound.get()); });
    EXPECT_EQ(status, ERR_DEM_INTERNAL);
    EXPECT_NE(err.find("sound without entity"), std::string::npos);
}

TEST(DemWriteBlock, MessageWithoutWriterIsAZeroByte) {
    vocabulary_select(dem_vocabulary);
    // A nop with a QWD hint, a nop with HINT_MESSAGE, and an empty node with a directory hint.
    node_ptr block = block_of({message(KW_NOP, HINT_QWD_NAILS), message(KW_NOP, HINT_MESSAGE),
                               node_new_hint(NODE_EMPTY, HINT_DIR_PART, nullptr, 0)});
    // Two message bytes result: 0 for the QWD-hinted node, 1 for the nop, and nothing at all for
    // the empty node.
    EXPECT_EQ(encode_block(block.get()).substr(16), bytes({0, 1}));
}

TEST(DemWriteBlock, BlockLongerThan65536BytesIsRefused) {
    const std::string prog = program_name;
    std::string data = "data";
    // The word plus 65530 values; the texts add five more, which gives 65535 data bytes after the
    // id byte.
    for (int i = 0; i < 65530; ++i) data += " 1";
    vocabulary_select(dem_vocabulary);
    // 65536 message bytes still fit: an unknown id and 65535 data bytes.
    parsed_blocks fits = parse_dem_blocks(track_line + "block {\n camera 0.0 0.0 0.0;\n unknown { id 100; " + data +
                                          " 1 1 1 1 1; }\n}\n");
    EXPECT_EQ(fits.status, 0) << fits.err;
    ASSERT_EQ(fits.blocks.size(), 1u);
    // 16 header bytes plus 65536 message bytes: the largest block that is still accepted.
    EXPECT_EQ(fits.blocks[0].size(), 16u + 65536u);

    parsed_blocks too_long = parse_dem_blocks(track_line + "block {\n camera 0.0 0.0 0.0;\n nop;\n unknown { id 100; " +
                                              data + " 1 1 1 1 1; }\n}\n");
    EXPECT_EQ(too_long.status, 1);
    EXPECT_EQ(too_long.err, prog + ": Syntax error in line 5. block longer than 65536 bytes.\n");

    // A tree from binary data has no line to name.
    node_ptr block =
        block_of({message(KW_UPDATESTAT, HINT_MESSAGE, field(KW_VALUE, repeated(40000, 300, HINT_SHORT)))});
    // 40000 values of 2 bytes each make 80000 bytes, far past the limit, and this tree has no line
    // to report.
    auto [status, err] = failure_of([&] { encode_block(block.get()); });
    EXPECT_EQ(status, ERR_DEM_INTERNAL);
    EXPECT_NE(err.find("block longer than 65536 bytes: DEM structure: internal error"), std::string::npos);
}

// A message the reader would read as another one is refused with its line:
// an unknown message with the id of a known one (or of an entity update),
// a temp_entity whose fields are not those of its type.
TEST(DemWriteBlock, TextsTheReaderWouldReadOtherwiseAreRefused) {
    const std::string prog = program_name;
    struct {
        const char* what;
        std::string message;  // on line 4 on
        std::string error;
    } cases[] = {
        {"unknown with the id of nop", " unknown { id 1; }\n", "4. unknown message id 1 is read back as another message."},
        {"unknown with the id of an entity update", " unknown { id 200; data 1; }\n",
         "4. unknown message id 200 is read back as another message."},
        {"temp_entity with a field its type lacks",
         " temp_entity {\n  entitytype 2;\n  origin 0.0 0.0 0.0;\n  trace_endpos 1.0 1.0 1.0;\n }\n",
         "7. temp_entity type 2 takes no trace_endpos."},
        {"temp_entity without a field its type has", " temp_entity {\n  entitytype 5;\n  origin 0.0 0.0 0.0;\n }\n",
         "6. temp_entity type 5 takes entity here."},
    };
    vocabulary_select(dem_vocabulary);
    {
        temp_dir dir;
        // A track text of 10 characters plus its newline: the 11 bytes the error names, more than
        // 9.
        write_file(dir.file("t.txt"), "track \"-123456789\\n\";\nblock {\n camera 0.0 0.0 0.0;\n nop;\n}\n");
        // Runs the program on the text file inside the temporary folder; only the exit status and
        // the standard error are checked.
        const process_result r = run_zorv({"-l", "t.txt", "t.dem"}, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(": Syntax error in line 1. a CD track text of 11 bytes, more than 9.\n"), std::string::npos)
            << r.err;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        parsed_blocks out = parse_dem_blocks(track_line + "block {\n camera 0.0 0.0 0.0;\n" + c.message + "}\n");
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.err, prog + ": Syntax error in line " + c.error + "\n");
    }
    // An id without a message and a temp_entity of the right fields are written.
    parsed_blocks fine = parse_dem_blocks(track_line +
                                          "block {\n camera 0.0 0.0 0.0;\n unknown { id 100; }\n"
                                          " temp_entity { entitytype 12; origin 0.0 0.0 0.0; color 1; range 2; }\n}\n");
    EXPECT_EQ(fine.status, 0) << fine.err;
    EXPECT_EQ(fine.blocks.size(), 1u);
}

TEST(DemWriteBlock, TrackAndBlocksReachTheOutputInOrder) {
    vocabulary_select(dem_vocabulary);
    temp_dir dir;
    const std::string path = dir.file("out.dem");
    {
        dem_record record;
        dem_open(record, path.c_str(), "wb");
        dem_set_output(record);
        node_ptr track(field(KW_TRACK, node_string_value("-1\n", HINT_STRING)));
        node_ptr empty_track(field(KW_TRACK, node_string_value("", HINT_STRING)));
        node_ptr first = block_of({message(KW_NOP, HINT_MESSAGE)});
        node_ptr camera_only = block_of({});
        node_ptr second = block_of({message(KW_SETPAUSE, HINT_MESSAGE, node_int_value(1, HINT_BYTE))});
        // A null tree writes nothing. The track writes "-1\n", and the empty track adds no bytes,
        // as the final contents show.
        write_binary(nullptr);
        write_binary(track.get());
        write_binary(empty_track.get());
        write_binary(first.get());
        // Written at once: the file holds every block so far before the next arrives.
        EXPECT_EQ(read_file(path).size(), 3u + 17u);
        // A camera-only block, of which nothing reaches the file.
        write_binary(camera_only.get());
        write_binary(second.get());
        dem_close(record);
    }
    const std::string zeros(12, '\0');
    // The track, then the nop block of length 1 and the setpause block of length 2, with no trace
    // of the camera-only block.
    EXPECT_EQ(read_file(path), "-1\n" + le32(1) + zeros + bytes({1}) + le32(2) + zeros + bytes({24, 1}));
}

TEST(DemWriteBlock, WriteFailuresNameTheOutput) {
    vocabulary_select(dem_vocabulary);
    dem_record record;
    // /dev/full can be opened, but writing to it fails with ENOSPC, and the run ends with that
    // errno as its status.
    dem_open(record, "/dev/full", "wb");
    dem_set_output(record);
    node_ptr small = block_of({message(KW_NOP, HINT_MESSAGE)});
    auto [status, err] = failure_of([&] { write_binary(small.get()); });
    EXPECT_EQ(status, ENOSPC);
    // The error text names the output path.
    EXPECT_NE(err.find("/dev/full: "), std::string::npos);

    // A block longer than the stream's 64 KiB buffer is written past it and
    // fails at once, with the same error.
    node_ptr large = block_of({message(KW_UNKNOWN, HINT_UNKNOWN_MESSAGE,
                                       chain({field(KW_ID, node_int_value(100, HINT_BYTE)),
                                              field(KW_DATA, repeated(65535, 1, HINT_BYTE))}))});
    std::tie(status, err) = failure_of([&] { write_binary(large.get()); });
    EXPECT_EQ(status, ENOSPC);
    EXPECT_NE(err.find("/dev/full: " + std::string(std::strerror(ENOSPC))), std::string::npos);
}

// The extended messages of protocols 666 and 999 come back from their
// decoded trees with their own bytes: a localsound of each width, fog, and
// a spawnstaticsound2.
TEST(DemWrite, ExtendedMessagesComeBackFromTheirTrees) {
    const std::string cases[] = {
        std::string("\x38\x00\x05", 3),
        std::string("\x38\x10\x2c\x01", 4),
        std::string("\x29\x80\x10\x20\x30\x64\x00", 7),
        std::string("\x2c\x08\x00\x10\x00\x18\x00\x2c\x01\xff\x40", 11),
    };
    vocabulary_select(dem_vocabulary);
    for (const std::string& messages : cases) {
        // A new record for each case, so no decoder state carries from one case to the next.
        auto record = test_record();
        // block_buffer puts the length and zero angles in front, so buffer->data holds the whole
        // block the encoder must give back.
        auto buffer = block_buffer(*record, messages);
        node_ptr tree(dem_decode_block(*buffer, *record, false));
        // An overrun would mean the decoder ran past the block, so the tree would not stand for
        // these bytes.
        ASSERT_FALSE(buffer->overrun);
        EXPECT_EQ(encode_block(tree.get()), std::string(reinterpret_cast<const char*>(buffer->data), buffer->size));
    }
}

// Recordings whose bits and number sizes the writer would not choose from
// the fields alone come back byte for byte through their text: `mask`
// appears only where the recorded bits differ from those the writer
// derives; coords and angles take the sizes of the last serverinfo.
TEST(DemWrite, RecordedBitsAndWideNumbersComeBackThroughText) {
    // A serverinfo block of the given protocol. Only 999 carries the extra flags long, whose value
    // differs between the 999 rows according to the coord or angle form each one names.
    const auto serverinfo = [](int protocol, std::int32_t flags) {
        std::string info = bytes({11}) + le32(protocol);
        if (protocol == 999) info += le32(flags);
        return block_bytes(info + bytes({1, 0}) + cstr("m") + cstr("maps/m.bsp") + bytes({0, 0}));
    };
    // The fields after the mask that every clientdata row shares: a long, a short of 100, then six
    // bytes.
    const std::string clientdata_rest = le32(0) + le16(100) + bytes({25, 25, 0, 0, 0, 1});
    const struct {
        const char* what;
        std::string first;  // a serverinfo block, or nothing (protocol 15)
        std::string messages;
        const char* text_holds;  // "" : the text holds no `mask`
    } cases[] = {
        {"clientdata without bit 9, as bot servers send it", "", bytes({15}) + le16(0) + clientdata_rest,
         " mask 0;"},
        {"clientdata with bit 9: no mask", "", bytes({15}) + le16(1 << 9) + clientdata_rest, ""},
        {"clientdata with bit 8 and a third bits byte of zero", serverinfo(666, 0),
         bytes({15}) + le16(0x8300) + bytes({0}) + clientdata_rest, " mask 33536;"},
        {"updateentity: a long number below 256", "", bytes({0x81, 0x40}) + le16(9), " mask 16385;"},
        {"updateentity: a second bits byte of zero", "", bytes({0x81, 0x00, 5}), " mask 1;"},
        {"updateentity in protocol 15: bit 15 chains nothing", "", bytes({0x81, 0x80, 5}), " mask 32769;"},
        {"updateentity in 666: a third bits byte of zero", serverinfo(666, 0), bytes({0x81, 0x80, 0x00, 5}),
         " mask 32769;"},
        {"updateentity in 666: unused bits 21 and 22", serverinfo(666, 0), bytes({0x81, 0x80, 0x60, 5}),
         " mask 6324225;"},
        {"updateentity in 666: alpha and scale, no mask", serverinfo(666, 0),
         bytes({0x81, 0x80, 0x11, 5, 0x80, 0x20}), ""},
        {"999 float coords beyond 4096", serverinfo(999, 0x10),
         bytes({0x8E, 5}) + lefloat(5000.5f) + lefloat(-70000.25f) + lefloat(3.0f), ""},
        {"999 long coords of 1/16", serverinfo(999, 0x80), bytes({0x82, 5}) + le32(80008) + bytes({18}) +
                                                               le32(-16) + le32(1 << 24) + le32(7) + bytes({1, 2, 3, 20, 73}),
         ""},
        {"999 short + byte coords", serverinfo(999, 0x08), bytes({0x82, 5}) + le16(-3000) + bytes({0}), ""},
        {"999 float angles", serverinfo(999, 0x04),
         bytes({0x81, 0x03, 5}) + lefloat(123.25f) + lefloat(-0.5f), ""},
        {"999 short angles", serverinfo(999, 0x02), bytes({0x81, 0x03, 5}) + le16(-16384) + le16(1000), ""},
        {"sound with a large entity and a large sound number", serverinfo(666, 0),
         bytes({6, 0x18}) + le16(9000) + bytes({3}) + le16(300) + le16(8) + le16(16) + le16(24), ""},
        {"sound: bit 3 with a small entity", serverinfo(666, 0),
         bytes({6, 0x08}) + le16(5) + bytes({2, 7}) + le16(8) + le16(16) + le16(24), " mask 8;"},
        {"sound: bit 4 with a small sound number", serverinfo(666, 0),
         bytes({6, 0x10}) + le16(2 | 5 << 3) + le16(7) + le16(8) + le16(16) + le16(24), " mask 16;"},
        {"spawnbaseline2 with large model and frame", serverinfo(666, 0),
         bytes({42}) + le16(7) + bytes({0x0F}) + le16(300) + le16(1000) + bytes({1, 2}) + le16(8) + bytes({0}) +
             le16(16) + bytes({64}) + le16(24) + bytes({0}) + bytes({0x80, 0x10}),
         ""},
        {"spawnstatic2 with alpha only", serverinfo(666, 0),
         bytes({43, 0x04, 3, 0, 0, 0}) + le16(8) + bytes({0}) + le16(16) + bytes({64}) + le16(24) + bytes({0, 0x40}),
         ""},
        {"spawnbaseline2: short model and frame below 256", serverinfo(666, 0),
         bytes({42}) + le16(7) + bytes({0x03}) + le16(3) + le16(4) + bytes({1, 2}) + le16(8) + bytes({0}) + le16(16) +
             bytes({64}) + le16(24) + bytes({0}),
         " mask 3;"},
        {"spawnstatic2: unused bits 4 to 7 and a scale", serverinfo(666, 0),
         bytes({43, 0xF8, 3, 0, 0, 0}) + le16(8) + bytes({0}) + le16(16) + bytes({64}) + le16(24) + bytes({0, 0x20}),
         " mask 248;"},
        {"localsound: a byte sound number", serverinfo(666, 0), bytes({56, 0, 9}), "localsound 9;"},
        {"localsound: a short sound number", serverinfo(666, 0), bytes({56, 16}) + le16(300), "localsound 300;"},
        {"localsound: a short below 256 and other mask bits", serverinfo(666, 0), bytes({56, 0x93}) + le16(9),
         "localsound 9 147;"},
        {"localsound: other mask bits with a byte", "", bytes({56, 0x01, 9}), "localsound 9 1;"},
    };
    for (const auto& c : cases) {
        // Track "-1\n", the optional serverinfo block, then the case's block: the whole file that
        // must come back unchanged.
        const std::string recording = "-1\n" + c.first + block_bytes(c.messages);
        const text_trip trip = through_text(recording);
        EXPECT_EQ(trip.parsed.status, 0) << c.what << "\n" << trip.parsed.err << trip.text;
        EXPECT_EQ(trip.bytes, recording) << c.what << "\n" << trip.text;
        // A row whose expected text is empty has nothing to search for.
        if (*c.text_holds != '\0') {
            EXPECT_NE(trip.text.find(c.text_holds), std::string::npos) << c.what << "\n" << trip.text;
        }
        // When the expected text holds no " mask ", the text must hold none anywhere, so the
        // writer may write a mask only where the recorded bits differ from the ones it derives.
        if (std::strstr(c.text_holds, " mask ") == nullptr) {
            EXPECT_EQ(trip.text.find(" mask "), std::string::npos) << c.what << "\n" << trip.text;
        }
    }
}
