// Decoding QWD blocks: the three block kinds, connectionless packets, and
// every family of server messages, both layouts where they differ. Each
// case compares the dumped tree (keywords, hints, values, comments).
#include <gtest/gtest.h>

#include "qwd/qwd_test_support.h"
#include "support/process.h"
#include "tree/text_parse.h"

namespace {

// One decoding check: the message or block bytes and the expected tree dump. In the dump, fields
// written with le32 appear as :l, le16 as :s and single bytes as :b; T marks a time, #… a hint,
// {…} a comment.
struct decode_case {
    const char* what;
    std::string bytes;
    const char* tree;
};

// The 36 bytes of a movement command.
std::string command(int load, int buttons, int impulse) {
    return le32(load) + lefloat(10) + lefloat(20) + lefloat(0) + le16(100) + le16(-50) + le16(0) +
           bytes({buttons, impulse}) + lefloat(1) + lefloat(2) + lefloat(3);
}

// Each coordinate short is in eighths of a unit: coords(1, 2, -1) sends 8, 16, -8 and dumps as 1:c
// 2:c -1:c.
std::string coords(int x, int y, int z) { return le16(x * 8) + le16(y * 8) + le16(z * 8); }


}  // namespace

// Buttons 0x87 set bits 0, 1, 2 and 7: bit 0 dumps as fire, bit 1 as jump, and the other set bits
// are listed by number in flag(2:b 7:b). A sequence's top bit 0x80000000 is stripped from the
// value and noted in reliable, 1 for seq1 and 2 for seq2. A connectionless packet starts with
// le32(-1) and a kind byte; a challenge ignores bytes after its string, and an unknown kind dumps
// its id plus any remaining bytes as data.
TEST(QwdDecode, BlockKinds) {
    const decode_case cases[] = {
        {"frame block", qwd_frame_block(5, -3, 1.5f), "fblock(time(T1.5) seq1(5:l) seq2(-3:l))"},
        {"client block, all buttons of interest and an impulse", qwd_client_block(command(200, 0x87, 5)),
         "cblock(time(T0) load(200:l) angles(10:f 20:f 0:f) speed(100:s -50:s 0:s) fire jump flag(2:b 7:b) "
         "impulse(5:b) uk_angles(1:f 2:f 3:f))"},
        {"client block without buttons or impulse", qwd_client_block(command(-1, 0, 0)),
         "cblock(time(T0) load(-1:l) angles(10:f 20:f 0:f) speed(100:s -50:s 0:s) uk_angles(1:f 2:f 3:f))"},
        {"sequenced, reliable first", qwd_sequenced_block("", 0x80000005u, 3),
         "sblock(time(T0) seq1(5:l) seq2(3:l) reliable(1:-))"},
        {"sequenced, both reliable", qwd_sequenced_block("", 0x80000005u, 0x80000003u),
         "sblock(time(T0) seq1(5:l) seq2(3:l) reliable(1:- 2:-))"},
        {"sequenced, second reliable", qwd_sequenced_block("", 5, 0x80000003u),
         "sblock(time(T0) seq1(5:l) seq2(3:l) reliable(2:-))"},
        {"connectionless ping", qwd_server_block(le32(-1) + "k"), "sblock(time(T0) connless(ping))"},
        {"connectionless connect", qwd_server_block(le32(-1) + "j"), "sblock(time(T0) connless(connect))"},
        {"connectionless challenge, later bytes ignored", qwd_server_block(le32(-1) + "c" + cstr("123") + "zz"),
         "sblock(time(T0) connless(challenge(\"123\")))"},
        {"connectionless console", qwd_server_block(le32(-1) + "n" + cstr("hello")),
         "sblock(time(T0) connless(console(\"hello\")))"},
        {"connectionless client command", qwd_server_block(le32(-1) + "B" + cstr("cmd")),
         "sblock(time(T0) connless(client_command(\"cmd\")))"},
        {"connectionless disconnect", qwd_server_block(le32(-1) + bytes({2}) + cstr("bye")),
         "sblock(time(T0) connless(disconnect(\"bye\")))"},
        {"connectionless of another kind", qwd_server_block(le32(-1) + bytes({0x41, 1, 2})),
         "sblock(time(T0) connless(unknown#F(id(0x41) data(0x01 0x02))))"},
        {"connectionless of another kind, nothing after it", qwd_server_block(le32(-1) + bytes({0x41})),
         "sblock(time(T0) connless(unknown#F(id(0x41))))"},
    };
    for (const decode_case& c : cases) {
        // A fresh record for each case, so no protocol or name-list state carries over between
        // cases.
        auto record = test_qwd_record();
        // Starts true so the check below proves the decoder actually wrote false.
        bool overrun = true;
        EXPECT_EQ(decode_qwd_block(*record, c.bytes, false, 0, &overrun), c.tree) << c.what;
        EXPECT_FALSE(overrun) << c.what;
    }
}

TEST(QwdDecode, OffsetCommentsNameTheBlockAndEveryMessage) {
    auto record = test_qwd_record();
    // The block number shows as the {7} comment at the end of each block.
    record->block_number = 7;
    // The block starts at file offset 100; its messages after the 9 header
    // and 8 sequence bytes.
    EXPECT_EQ(decode_qwd_block(*record, qwd_sequenced_block(bytes({27, 28})), true, 100),
              "sblock(time(T0) seq1(1:l) seq2(1:l) ~#18{0x00000075} killedmonster ~#18{0x00000076} foundsecret){7}");
    EXPECT_EQ(decode_qwd_block(*record, qwd_frame_block(1, 2), true, 100), "fblock(time(T0) seq1(1:l) seq2(2:l)){7}");
}

// All cases decode under protocol 28. For sound, the header short 0xC009 sets bits 15 and 14,
// which bring the volume and attenuation bytes, and packs channel 1 in its low 3 bits and entity 1
// above them; 0x2000 | (1023 << 3) | 7 gives entity 1023 and channel 7, with bit 13 read as
// nothing. Angle bytes 64 and 0xC0 dump as 90 and -90. In packetentities, 0xA205 gives entity 5
// from its low 9 bits and flags from bits 9, 13 and 15; a following byte carries more flags. Each
// nail is 6 packed bytes after the count, and all ones gives origins of 4094 and angles of -180.
// An unknown id swallows the rest of the block, including a 27 that would otherwise be
// killedmonster.
TEST(QwdDecode, ServerMessages) {
    const decode_case cases[] = {
        {"disconnect", bytes({2}), "disconnect"},
        {"updatestat", bytes({3, 5, 200}), "updatestat(index(5:b) value(200:b))"},
        {"sound with volume and attenuation", bytes({6}) + le16(0xC009) + bytes({255, 64, 2}) + coords(1, 2, -1),
         "sound#80001(channel(1:-) entity(1:-) vol(1:r255) attenuation(1:64) soundnum(2:b) origin(1:c 2:c -1:c))"},
        {"sound without them, bit 13 ignored", bytes({6}) + le16(0x2000 | (1023 << 3) | 7) + bytes({3}) + coords(0, 0, 0),
         "sound#80001(channel(7:-) entity(1023:-) soundnum(3:b) origin(0:c 0:c 0:c))"},
        {"print", bytes({8, 2}) + cstr("hi"), "print(level(2:b) string(\"hi\"))"},
        {"stufftext", bytes({9}) + cstr("cmd\n"), "stufftext(\"cmd\n\")"},
        {"setangle", bytes({10, 64, 0, 0xC0}), "setangle(90:a 0:a -90:a)"},
        {"lightstyle", bytes({12, 3}) + cstr("az"), "lightstyle(style(3:b) string(\"az\"))"},
        {"updatefrags", bytes({14, 1}) + le16(-2), "updatefrags(player(1:b) frags(-2:s))"},
        {"stopsound", bytes({16}) + le16((100 << 3) | 5), "stopsound#80002(channel(5:-) entity(100:-))"},
        {"damage", bytes({19, 3, 4}) + coords(1, 2, 3), "damage(save(3:b) take(4:b) origin(1:c 2:c 3:c))"},
        {"spawnstatic", bytes({20, 1, 2, 3, 4}) + le16(8) + bytes({64}) + le16(16) + bytes({0}) + le16(24) + bytes({0}),
         "spawnstatic#80003(default_modelindex(1:b) default_frame(2:b) default_colormap(3:b) default_skin(4:b) "
         "default_origin(1:c 2:c 3:c) default_angles(90:a 0:a 0:a))"},
        {"spawnbaseline", bytes({22}) + le16(12) + bytes({1, 2, 3, 4}) + le16(8) + bytes({0}) + le16(8) + bytes({0}) +
                              le16(8) + bytes({0}),
         "spawnbaseline#80004(entity(12:s) default_modelindex(1:b) default_frame(2:b) default_colormap(3:b) "
         "default_skin(4:b) default_origin(1:c 1:c 1:c) default_angles(0:a 0:a 0:a))"},
        {"temp_entity with an origin", bytes({23, 13}) + coords(1, 2, 3),
         "temp_entity(entitytype(13:b) origin(1:c 2:c 3:c))"},
        {"temp_entity with a count", bytes({23, 2, 20}) + coords(1, 2, 3),
         "temp_entity(entitytype(2:b) count(20:b) origin(1:c 2:c 3:c))"},
        {"temp_entity beam", bytes({23, 9}) + le16(4) + coords(1, 2, 3) + coords(4, 5, 6),
         "temp_entity(entitytype(9:b) entity(4:s) origin(1:c 2:c 3:c) trace_endpos(4:c 5:c 6:c))"},
        {"temp_entity without fields", bytes({23, 14}), "temp_entity(entitytype(14:b))"},
        {"setpause", bytes({24, 1}), "setpause(1:b)"},
        {"centerprint", bytes({26}) + cstr("c"), "centerprint(\"c\")"},
        {"killedmonster, foundsecret", bytes({27, 28}), "killedmonster foundsecret"},
        {"spawnstaticsound", bytes({29}) + coords(1, 2, 3) + bytes({4, 255, 128}),
         "spawnstaticsound(origin(1:c 2:c 3:c) soundnum(4:b) vol(1:r255) attenuation(2:64))"},
        {"intermission", bytes({30}) + coords(1, 2, 3) + bytes({64, 0, 0}),
         "intermission(origin(1:c 2:c 3:c) angles(90:a 0:a 0:a))"},
        {"finale", bytes({31}) + cstr("end"), "finale(\"end\")"},
        {"cdtrack", bytes({32, 4}), "cdtrack(4:b)"},
        {"sellscreen, smallkick, bigkick", bytes({33, 34, 35}), "sellscreen smallkick bigkick"},
        {"updateping", bytes({36, 2}) + le16(150), "updateping(player(2:b) ping(150:s))"},
        {"updateentertime", bytes({37, 2}) + lefloat(12.5f), "updateentertime(player(2:b) entertime(T12.5))"},
        {"updatestatlong", bytes({38, 6}) + le32(100000), "updatestatlong(index(6:b) value(100000:l))"},
        {"muzzleflash", bytes({39}) + le16(7), "muzzleflash(7:s)"},
        {"updateuserinfo", bytes({40, 1}) + le32(99) + cstr("\\name\\x"),
         "updateuserinfo(player(1:b) user(99:l) string(\"\\name\\x\"))"},
        {"download", bytes({41}) + le16(2) + bytes({50, 0xAB, 0xCD}),
         "download(size(2:s) percent(50:b) data(0xAB 0xCD))"},
        {"download of a missing file", bytes({41}) + le16(-1) + bytes({0}), "download(size(-1:s) percent(0:b) data)"},
        {"choke", bytes({44, 3}), "choke(3:b)"},
        {"maxspeed, entgravity", bytes({49}) + lefloat(320) + bytes({50}) + lefloat(0.5f), "maxspeed(320:f) entgravity(0.5:f)"},
        {"setinfo", bytes({51, 1}) + cstr("k") + cstr("v"), "setinfo(player(1:b) name(\"k\") string(\"v\"))"},
        {"serverinfo", bytes({52}) + cstr("k") + cstr("v"), "serverinfo(name(\"k\") string(\"v\"))"},
        {"updatepl", bytes({53, 1, 5}), "updatepl(player(1:b) loss(5:b))"},
        {"nails", bytes({43, 2, 0x00, 0x08, 0x80, 0x00, 0x08, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0x80}),
         "nails#80006(nail(origin(0:s 0:s 0:s) angles_1(0:f) angles_2(90:a)) "
         "nail(origin(4094:s 4094:s 4094:s) angles_1(-180:f) angles_2(-180:a)))"},
        {"nails, none", bytes({43, 0}), "nails#80006"},
        {"packetentities, none", bytes({47}) + le16(0), "packetentities#80007"},
        {"packetentities, fields from both bit bytes", bytes({47}) + le16(0xA205) + bytes({0x05, 2, 3}) + le16(16) +
                                                            bytes({64}) + le16(7 | 0x4000) + le16(0),
         "packetentities#80007(packetentity(entity(5:b) modelindex(2:s) frame(3:b) origin_x(2:c) angles_1(90:a)) "
         "packetentity(entity(7:b) remove))"},
        {"packetentities, every field", bytes({47}) + le16(511 | 0xFE00) + bytes({0x3F, 1, 2, 3, 4, 5}) + le16(8) +
                                             bytes({64}) + le16(16) + bytes({0}) + le16(24) + bytes({0xC0}) + le16(0),
         "packetentities#80007(packetentity(entity(511:b) remove modelindex(1:s) frame(2:b) colormap(3:b) skin(4:b) "
         "effects(5:b) origin_x(1:c) origin_y(2:c) origin_z(3:c) angles_1(90:a) angles_2(0:a) angles_3(-90:a)))"},
        {"deltapacketentities", bytes({48, 9}) + le16(7) + le16(0),
         "deltapacketentities#80008(frame(9:b) deltapacketentity(entity(7:b)))"},
        {"unknown id 1 takes the rest of the block", bytes({1, 0xAA, 27}),
         "unknown#F(id(0x01) data(0xAA 0x1B)){something is wrong}"},
        {"unknown id 13 at the block's end", bytes({27, 13}), "killedmonster unknown#F(id(0x0D)){something is wrong}"},
        {"unknown id 54", bytes({54, 0}), "unknown#F(id(0x36) data(0x00)){something is wrong}"},
    };
    for (const decode_case& c : cases) {
        // Protocol 28 selects the newer layouts wherever the protocols differ.
        auto record = test_qwd_record(28);
        EXPECT_EQ(decode_qwd_messages(*record, c.bytes), c.tree) << c.what;
    }
}

TEST(QwdDecode, ServerdataSetsTheProtocolAndItsLayout) {
    // The record is reused for all three serverdata messages, so each call sees the version the
    // previous one stored.
    auto record = test_qwd_record(0);
    const std::string head = le32(7) + cstr("qw") + bytes({3}) + cstr("start");
    // Version 24 carries no floats after the map name; the next case shows version 25 adding ten
    // floats, dumped as uk_floats.
    EXPECT_EQ(decode_qwd_messages(*record, bytes({11}) + le32(24) + head),
              "serverdata(serverversion(24:l) age(7:l) game(\"qw\") client(3:b) mapname(\"start\"))");
    EXPECT_EQ(record->protocol.version, 24);
    std::string floats;
    for (int i = 0; i < 10; ++i) floats += lefloat(0.5f);
    EXPECT_EQ(decode_qwd_messages(*record, bytes({11}) + le32(25) + head + floats),
              "serverdata(serverversion(25:l) age(7:l) game(\"qw\") client(3:b) mapname(\"start\") "
              "uk_floats(0.5:f 0.5:f 0.5:f 0.5:f 0.5:f 0.5:f 0.5:f 0.5:f 0.5:f 0.5:f))");
    EXPECT_EQ(record->protocol.version, 25);
    // The version counts for the rest of the same block: a name list after
    // a protocol 26 serverdata is read in chunks.
    EXPECT_EQ(decode_qwd_messages(*record, bytes({11}) + le32(26) + head + floats + bytes({45, 0}) + cstr("a") +
                                               bytes({0, 0})),
              "serverdata(serverversion(26:l) age(7:l) game(\"qw\") client(3:b) mapname(\"start\") "
              "uk_floats(0.5:f 0.5:f 0.5:f 0.5:f 0.5:f 0.5:f 0.5:f 0.5:f 0.5:f 0.5:f)) "
              "modellist(first(0:b) models(\"a\":L) next(0:b))");
}

TEST(QwdDecode, PlayerinfoLayoutsByProtocol) {
    const std::string origin_and_frame = coords(1, 2, 3) + bytes({5});
    // A command with none of its optional bits: the older layout still
    // carries the second angle, the newer one the load.
    {
        auto record = test_qwd_record(26);
        EXPECT_EQ(decode_qwd_messages(*record, bytes({42, 1}) + le16(0x202) + origin_and_frame + bytes({0}) + le16(16384)),
                  "playerinfo#80005(unknown_mask_bits(9:-) player(1:b) origin(1:c 2:c 3:c) frame(5:b) angles_2(90:a16))");
    }
    {
        auto record = test_qwd_record(28);
        EXPECT_EQ(decode_qwd_messages(*record, bytes({42, 1}) + le16(0x202) + origin_and_frame + bytes({0, 13})),
                  "playerinfo#80005(unknown_mask_bits(9:-) player(1:b) origin(1:c 2:c 3:c) frame(5:b) load(13:b))");
    }
    // Every field: speeds are shorts from 27 on, bytes before.
    const std::string every_field_head = bytes({42, 0}) + le16(0x1E7 | 0xC000) + origin_and_frame + bytes({50, 0xFF}) +
                                         le16(16384) + le16(-16384) + le16(0);
    // Shared end of the every-field message: buttons 5 (bits 0 and 2, dumped as fire and flag 2),
    // impulse 9, load 20, then a short of 8 read as cspeed_x 1, and four bytes for modelindex,
    // uk_byte6, weapon and weaponframe.
    const std::string every_field_tail = bytes({5, 9, 20}) + le16(8) + bytes({3, 4, 2, 6});
    {
        auto record = test_qwd_record(28);
        // The ping byte 50 dumps as 0.05.
        EXPECT_EQ(decode_qwd_messages(*record, every_field_head + le16(100) + le16(-100) + le16(300) + every_field_tail),
                  "playerinfo#80005(unknown_mask_bits(14:- 15:-) player(0:b) origin(1:c 2:c 3:c) frame(5:b) "
                  "ping(0.05:-) angles_1(90:a16) angles_2(-90:a16) angles_3(0:a16) speed_x(100:s) speed_y(-100:s) "
                  "speed_z(300:s) fire flag(2:b) impulse(9:b) load(20:b) cspeed_x(1:c) modelindex(3:b) uk_byte6(4:b) "
                  "weapon(3:b) weaponframe(6:b))");
    }
    {
        auto record = test_qwd_record(26);
        // Under 26 the speeds are single unsigned bytes, so 0x9C dumps as 156 rather than as a
        // negative value.
        EXPECT_EQ(decode_qwd_messages(*record, every_field_head + bytes({100, 0x9C, 200}) + every_field_tail),
                  "playerinfo#80005(unknown_mask_bits(14:- 15:-) player(0:b) origin(1:c 2:c 3:c) frame(5:b) "
                  "ping(0.05:-) angles_1(90:a16) angles_2(-90:a16) angles_3(0:a16) speed_x(100:b) speed_y(156:b) "
                  "speed_z(200:b) fire flag(2:b) impulse(9:b) load(20:b) cspeed_x(1:c) modelindex(3:b) uk_byte6(4:b) "
                  "weapon(3:b) weaponframe(6:b))");
    }
    // Weapon byte 0 is weapon 1.
    {
        auto record = test_qwd_record(28);
        // Mask 0x80 alone brings only the weapon byte, and its 0 dumps as weapon 1.
        EXPECT_EQ(decode_qwd_messages(*record, bytes({42, 0}) + le16(0x80) + origin_and_frame + bytes({0})),
                  "playerinfo#80005(player(0:b) origin(1:c 2:c 3:c) frame(5:b) weapon(1:b))");
    }
}

TEST(QwdDecode, NameListsLabelLaterMessages) {
    // A spawnstatic whose only nonzero field is the model byte, used to see which names the list
    // attaches as comments.
    auto spawnstatic = [](int model) {
        return bytes({20, model, 0, 0, 0}) + le16(0) + bytes({0}) + le16(0) + bytes({0}) + le16(0) + bytes({0});
    };
    const char* spawnstatic_tail =
        " default_frame(0:b) default_colormap(0:b) default_skin(0:b) default_origin(0:c 0:c 0:c) "
        "default_angles(0:a 0:a 0:a))";
    auto record = test_qwd_record();
    {
        // The older layout replaces the whole list; brush models ("*1")
        // get no comment, nor do numbers outside the list.
        record->protocol = qwd_protocol(25, 0);
        EXPECT_EQ(decode_qwd_messages(*record, bytes({45}) + cstr("maps/x.bsp") + cstr("progs/a.mdl") + cstr("*1") +
                                                   bytes({0}) + spawnstatic(2) + spawnstatic(3) + spawnstatic(4)),
                  std::string("modellist(\"maps/x.bsp\":L \"progs/a.mdl\":L \"*1\":L) spawnstatic#80003("
                              "default_modelindex(2:b){progs/a.mdl}") +
                      spawnstatic_tail + " spawnstatic#80003(default_modelindex(3:b)" + spawnstatic_tail +
                      " spawnstatic#80003(default_modelindex(4:b)" + spawnstatic_tail);
        // model_count is the highest index the list filled.
        EXPECT_EQ(record->model_count, 3);
        EXPECT_EQ(decode_qwd_messages(*record, bytes({46}) + cstr("a.wav") + bytes({0}) + bytes({6}) + le16(0) +
                                                   bytes({1}) + coords(0, 0, 0)),
                  "soundlist(\"a.wav\":L) sound#80001(channel(0:-) entity(0:-) soundnum(1:b){a.wav} origin(0:c 0:c 0:c))");
        EXPECT_EQ(record->sound_count, 1);
    }
    {
        // The newer layout adds to the list from the index after `first`.
        record->protocol = qwd_protocol(28, 0);
        // With first 10, "a" and "b" land at 11 and 12; model 2 keeps its name from the older
        // list, because this layout only adds.
        EXPECT_EQ(decode_qwd_messages(*record, bytes({45, 10}) + cstr("a") + cstr("b") + bytes({0, 13}) + spawnstatic(12) +
                                                   spawnstatic(2)),
                  std::string("modellist(first(10:b) models(\"a\":L \"b\":L) next(13:b)) "
                              "spawnstatic#80003(default_modelindex(12:b){b}") +
                      spawnstatic_tail + " spawnstatic#80003(default_modelindex(2:b){progs/a.mdl}" + spawnstatic_tail);
        EXPECT_EQ(record->model_count, 12);
        EXPECT_EQ(record->model_names[11], "a");
        // At index 256 the list ends without its empty string.
        EXPECT_EQ(decode_qwd_messages(*record, bytes({45, 255}) + cstr("z") + bytes({0})),
                  "modellist(first(255:b) models(\"z\":L) next(0:b))");
        EXPECT_EQ(record->model_count, 256);
        EXPECT_EQ(record->model_names[256], "z");
        // An empty chunk adds no sounds, so sound_count keeps the 1 from before.
        EXPECT_EQ(decode_qwd_messages(*record, bytes({46, 0, 0, 1})), "soundlist(first(0:b) sounds next(1:b))");
        EXPECT_EQ(record->sound_count, 1);
    }
}
