// The DEM message decoder on hand-built blocks: every message family, the
// tree order and hints, the name comments, the health and armor tracking,
// offsets, and damaged blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "tree/quake_driver.h"
#include "common/runtime.h"
#include "dem/dem_test_support.h"
#include "support/process.h"

namespace {

// Writes each coordinate as a little-endian short of eight times its value, and the decoder shows
// it back in whole units: coords(1, 2, -3) writes 8, 16 and -24 and dumps as origin(1:c 2:c -3:c).
std::string coords(int x, int y, int z) { return le16(x * 8) + le16(y * 8) + le16(z * 8); }

// A serverinfo with the given model and sound names.
std::string serverinfo(const std::vector<std::string>& models, const std::vector<std::string>& sounds) {
    // Message id 11, then server version 15 as a long, the bytes 8 and 1 and the map name; the
    // tree shows these as serverversion, maxclients, multi and mapname.
    std::string m = bytes({11}) + le32(15) + bytes({8, 1}) + cstr("The Map");
    for (const std::string& name : models) m += cstr(name);
    // Each name list ends with a zero byte. An empty list is that byte alone and dumps as a bare
    // models or sounds node.
    m += bytes({0});
    for (const std::string& name : sounds) m += cstr(name);
    return m + bytes({0});
}

// A clientdata with only the fields that are always present.
std::string clientdata(int health, int mask = 0, const std::string& optional_bytes = "", int armor = -1) {
    // Bit 13 of the mask announces the armor byte. The items long is always zero here, so no item
    // group shows in the tree.
    std::string m = bytes({15}) + le16(mask | (armor >= 0 ? 1 << 13 : 0)) + le32(0);
    // The armor byte is written before optional_bytes, so optional_bytes should only hold fields
    // the binary places after armorvalue, such as the weaponmodel byte (mask bit 14) in the
    // serverinfo test.
    if (armor >= 0) m += bytes({armor});
    // Health as a short, then currentammo, the four ammo counts and the active weapon byte. An
    // active weapon byte of 0 dumps as weapon(1:b).
    return m + optional_bytes + le16(health) + bytes({0, 0, 0, 0, 0, 0});
}

}  // namespace

// Each case is the bytes of one or more messages with no block header, and decoding must give
// exactly the dumped tree. The nodes after a bad or illegible message show that decoding goes on
// from the next byte.
TEST(DemDecodeMessage, EveryFamilyBuildsItsTree) {
    struct {
        const char* what;
        // Packed values are split by the decoder. A channel and entity short of 0x0009 gives
        // channel 9 & 7 = 1 and entity 9 >> 3 = 1, and 0xFFFF gives 7 and 8191. The colors byte
        // 0x4D gives 4 and 13 from its two halves. A sound mask of 3 puts the volume and
        // attenuation bytes before that short.
        std::string messages;
        // Angle bytes are 256ths of a turn: 64 dumps as 90, 0xC0 as -90 and 0x80 as -180. Particle
        // velocity bytes are signed sixteenths, so 16 is 1 and 0xF8 is -0.5. The expected mask
        // 32639 is 0x7F7F: the bit bytes 0xFF and 0x7F read low byte first, without the 0x80 bit
        // of the first.
        std::string tree;
    } cases[] = {
        {"bad, then decoding goes on", bytes({0, 1}), "bad{something is wrong} nop"},
        {"nop, disconnect", bytes({1, 2}), "nop disconnect"},
        {"updatestat", bytes({3, 14}) + le32(-5), "updatestat(index(14:b) value(-5:l))"},
        {"version", bytes({4}) + le32(15), "version(15:l)"},
        {"setview", bytes({5}) + le16(300), "setview(300:s)"},
        {"time", bytes({7}) + lefloat(1.5f), "time(T1.5)"},
        {"print", bytes({8}) + cstr("hello\n"), "print(\"hello\n\")"},
        {"stufftext", bytes({9}) + cstr("bf"), "stufftext(\"bf\")"},
        {"setangle", bytes({10, 64, 0xC0, 0x80}), "setangle(90:a -90:a -180:a)"},
        {"lightstyle", bytes({12, 3}) + cstr("az"), "lightstyle(style(3:b) string(\"az\"))"},
        {"updatename", bytes({13, 2}) + cstr("ranger"), "updatename(player(2:b) netname(\"ranger\"))"},
        {"updatefrags", bytes({14, 1}) + le16(-2), "updatefrags(player(1:b) frags(-2:s))"},
        {"stopsound", bytes({16}) + le16(0x0009), "stopsound#40003(channel(1:-) entity(1:-))"},
        {"stopsound, high entity", bytes({16}) + le16(0xFFFF), "stopsound#40003(channel(7:-) entity(8191:-))"},
        {"updatecolors", bytes({17, 4, 0x4D}), "updatecolors#40004(player(4:b) colors(4:- 13:-))"},
        {"particle", bytes({18}) + coords(1, 2, -3) + bytes({16, 0xF8, 0, 20, 73}),
         "particle(origin(1:c 2:c -3:c) vel(1:c16 -0.5:c16 0:c16) count(20:b) color(73:b))"},
        {"damage", bytes({19, 5, 20}) + coords(0, 0, 4), "damage(save(5:b) take(20:b) origin(0:c 0:c 4:c))"},
        {"spawnstatic", bytes({20, 9, 1, 2, 3}) + le16(8) + bytes({64}) + le16(16) + bytes({0}) + le16(-8) +
                            bytes({0xC0}),
         "spawnstatic#40005(default_modelindex(9:b) default_frame(1:b) default_colormap(2:b) default_skin(3:b) "
         "default_origin(1:c 2:c -1:c) default_angles(90:a 0:a -90:a))"},
        {"spawnbinary", bytes({21, 1}), "spawnbinary{Illegible server message} nop"},
        {"spawnbaseline, entity from a short", bytes({22}) + le16(300) + bytes({0, 0, 0, 0}) + std::string(9, '\0'),
         "spawnbaseline#40006(entity(300:s) default_modelindex(0:b) default_frame(0:b) default_colormap(0:b) "
         "default_skin(0:b) default_origin(0:c 0:c 0:c) default_angles(0:a 0:a 0:a))"},
        {"temp_entity with origin", bytes({23, 3}) + coords(1, 1, 1), "temp_entity(entitytype(3:b) origin(1:c 1:c 1:c))"},
        {"temp_entity with trace", bytes({23, 9}) + le16(7) + coords(1, 2, 3) + coords(4, 5, 6),
         "temp_entity(entitytype(9:b) entity(7:s) origin(1:c 2:c 3:c) trace_endpos(4:c 5:c 6:c))"},
        {"temp_entity 12", bytes({23, 12}) + coords(0, 0, 0) + bytes({5, 6}),
         "temp_entity(entitytype(12:b) origin(0:c 0:c 0:c) color(5:b) range(6:b))"},
        {"temp_entity 14 holds nothing more", bytes({23, 14, 1}), "temp_entity(entitytype(14:b)) nop"},
        {"setpause, signonnum", bytes({24, 1, 25, 2}), "setpause(1:b) signonnum(2:b)"},
        {"centerprint", bytes({26}) + cstr("hi"), "centerprint(\"hi\")"},
        {"killedmonster, foundsecret, intermission, sellscreen", bytes({27, 28, 30, 33}),
         "killedmonster foundsecret intermission sellscreen"},
        {"spawnstaticsound", bytes({29}) + coords(1, 2, 3) + bytes({1, 255, 64}),
         "spawnstaticsound(origin(1:c 2:c 3:c) soundnum(1:b) vol(1:r255) attenuation(1:64))"},
        {"finale, cutscene", bytes({31}) + cstr("end") + bytes({34}) + cstr("cut"), "finale(\"end\") cutscene(\"cut\")"},
        {"cdtrack", bytes({32, 2, 3}), "cdtrack(fromtrack(2:b) totrack(3:b))"},
        {"sound, mask 0", bytes({6, 0}) + le16(0x0009) + bytes({4}) + coords(1, 2, 3),
         "sound#40001(channel(1:-) entity(1:-) soundnum(4:b) origin(1:c 2:c 3:c))"},
        {"sound, mask 3: vol first", bytes({6, 3, 255, 128}) + le16(0x0012) + bytes({0}) + coords(0, 0, 0),
         "sound#40001(vol(1:r255) attenuation(2:64) channel(2:-) entity(2:-) soundnum(0:b) origin(0:c 0:c 0:c))"},
        {"sound, attenuation only", bytes({6, 2, 64}) + le16(8) + bytes({0}) + coords(0, 0, 0),
         "sound#40001(attenuation(1:64) channel(0:-) entity(1:-) soundnum(0:b) origin(0:c 0:c 0:c))"},
        {"updateentity 0x80: entity only, one byte", bytes({0x80, 5}), "updateentity#40007(entity(5:s))"},
        {"updateentity 0x81: a second bit byte", bytes({0x81, 0x40}) + le16(513), "updateentity#40007(entity(513:s))"},
        {"updateentity, every field: binary order differs from the tree's",
         bytes({0xFF, 0x7F}) + le16(1) + bytes({2, 3, 4, 5, 6}) + le16(8) + bytes({64}) + le16(16) + bytes({0xC0}) +
             le16(24) + bytes({0x80}),
         "updateentity#40007(entity(1:s) modelindex(2:b) frame(3:b) colormap(4:b) skin(5:b) effects(6:b) "
         "origin_x(1:c) origin_y(2:c) origin_z(3:c) angles_1(90:a) angles_2(-90:a) angles_3(-180:a) new "
         // A long number below 256: the recorded bits are kept.
         "mask(32639:l))"},
        {"updateentity, origin_y and angles_2", bytes({0x80 | 0x10 | 0x04, 9}) + le16(-8) + bytes({32}),
         "updateentity#40007(entity(9:s) origin_y(-1:c) angles_2(45:a))"},
        {"unknown id as the last byte", bytes({1, 35}), "nop unknown#F(id(0x23)){something is wrong}"},
        {"unknown takes the rest of the block", bytes({127, 1, 2, 0xFF}),
         "unknown#F(id(0x7F) data(0x01 0x02 0xFF)){something is wrong}"},
    };
    // A fresh record for each case keeps the name lists and the health tracking of one case out of
    // the next.
    for (auto& c : cases) {
        auto record = test_record();
        EXPECT_EQ(decode_messages(*record, c.messages), c.tree) << c.what;
    }
}

TEST(DemDecodeMessage, LeavesThePositionAfterTheMessage) {
    auto record = test_record();
    auto buffer = block_buffer(*record, bytes({3, 1}) + le32(2) + bytes({1}));
    // Messages start after the 16-byte block header. The six bytes of updatestat (id, index byte,
    // long) move the position from 16 to 22, so the trailing nop is left unread and there is no
    // overrun.
    buffer->position = 16;
    node_ptr message(dem_decode_message(*buffer, *record));
    EXPECT_EQ(buffer->position, 22u);
    EXPECT_FALSE(buffer->overrun);
}

TEST(DemDecodeClientdata, KeepsTheTreeOrder) {
    vocabulary_select(dem_vocabulary);
    // Every mask bit that carries something: the chars come in binary order
    // view_ofs_z, punchangle_x, angles_1, vel_x, angles_2, vel_y, angles_3,
    // vel_z; the tree groups angles and velocities.
    int mask = 0xFF | 1 << 9 | 1 << 10 | 1 << 11 | 1 << 12 | 1 << 13 | 1 << 14;
    // With all 32 item bits set, every item group shows at once, in the tree's group order rather
    // than in bit order.
    std::uint32_t items = 0xFFFFFFFFu;
    // After the eight chars come the items, then weaponframe 7, armorvalue 50 and weaponmodel 1
    // (mask bits 12 to 14), health 95, the five ammo bytes and the active weapon byte 0x81. Bits 0
    // and 7 of that byte dump as weapon(2:b 9:b). Mask bits 10 and 11 carry no bytes and dump as
    // bare uk_bit nodes.
    std::string m = bytes({15}) + le16(mask) + bytes({22, 1, 2, 10, 3, 20, 4, 30}) +
                    le32(static_cast<std::int32_t>(items)) + bytes({7, 50, 1}) + le16(95) +
                    bytes({10, 11, 12, 13, 14, 0x81});
    auto record = test_record();
    EXPECT_EQ(decode_messages(*record, m),
              "clientdata#40002(view_ofs_z(22:ch) punchangle_x(1:ch) angles_1(2:a) angles_2(3:a) angles_3(4:a) "
              "vel_x(10:ch) vel_y(20:ch) vel_z(30:ch) "
              "weapons(1:b 2:b 3:b 4:b 5:b 6:b 7:b 8:b 9:b) ammotype(1:b 2:b 3:b 4:b) armortype(1:b 2:b 3:b) "
              "megahealth keys(1:b 2:b) power_ups(1:b 2:b 3:b 4:b) uk_items_b23 uk_items_b24 uk_items_b25 "
              "uk_items_b26 uk_items_b27 runes(1:b 2:b 3:b 4:b) uk_bit_b10 uk_bit_b11 weaponframe(7:b) "
              "armorvalue(50:b) weaponmodel(1:b) health(95:s) currentammo(10:b) ammo_shells(11:b) ammo_nails(12:b) "
              "ammo_rockets(13:b) ammo_cells(14:b) weapon(2:b 9:b))");
}

// An active weapon byte of 0 is weapon 1, and each bit k of it is weapon k + 2: 1 gives 2, 2 gives
// 3 and 0x80 gives 9.
TEST(DemDecodeClientdata, ItemGroupsAndTheActiveWeapon) {
    struct {
        std::uint32_t items;
        int active;
        std::string tree;
    } cases[] = {
        {0, 0, "weapon(1:b)"},
        {0, 2, "weapon(3:b)"},
        {1u << 12, 0x80, "weapons(1:b) weapon(9:b)"},
        {1u << 1 | 1u << 9 | 1u << 14 | 1u << 18 | 1u << 21 | 1u << 25 | 1u << 31, 1,
         "weapons(3:b) ammotype(2:b) armortype(2:b) keys(2:b) power_ups(3:b) uk_items_b25 runes(4:b) weapon(2:b)"},
        {1u << 16, 0, "megahealth weapon(1:b)"},
    };
    for (auto& c : cases) {
        auto record = test_record();
        // Only mask bit 9 is set, so the message runs items, health 100, five zero ammo bytes,
        // then the active weapon byte.
        std::string m = bytes({15}) + le16(1 << 9) + le32(static_cast<std::int32_t>(c.items)) + le16(100) +
                        bytes({0, 0, 0, 0, 0, c.active});
        // The item groups come before health in the tree and the active weapon comes after the
        // ammo, so each case's text is split at its last weapon( node.
        std::string expected = "clientdata#40002(" + c.tree.substr(0, c.tree.rfind("weapon(")) +
                               "health(100:s) currentammo(0:b) ammo_shells(0:b) ammo_nails(0:b) ammo_rockets(0:b) "
                               "ammo_cells(0:b) " + c.tree.substr(c.tree.rfind("weapon(")) + ")";
        EXPECT_EQ(decode_messages(*record, m), expected) << c.tree;
    }
}

// Health and armor are checked only once a damage message has been seen. In the first case the
// damage takes 20 and health 80 draws no comment, while a value that does not match gets a comment
// on its own field.
TEST(DemDecodeClientdata, CommentsHealthAndArmorThatDoNotFollowFromDamage) {
    std::string damage = bytes({19, 5, 20}) + coords(0, 0, 0);
    struct {
        const char* what;
        std::string messages;
        std::string clientdata_comments;
    } cases[] = {
        {"health as expected, no armor field", damage + clientdata(80), "health(80:s)"},
        {"health off, armor off", damage + clientdata(75, 0, "", 0),
         "armorvalue(0:b){unexpected armorvalue: do you cheat?} health(75:s){unexpected health: do you cheat?}"},
        {"no damage: never commented", clientdata(3, 0, "", 200), "armorvalue(200:b) health(3:s)"},
        {"the last damage counts", bytes({19, 0, 50}) + coords(0, 0, 0) + damage + clientdata(80), "health(80:s)"},
    };
    // In the last case a take of 50 is followed by a take of 20 and health 80 still passes. So
    // only the latest damage is checked, not the sum of both.
    for (auto& c : cases) {
        auto record = test_record();
        std::string tree = decode_messages(*record, c.messages);
        std::size_t start = tree.find("clientdata#40002(");
        ASSERT_NE(start, std::string::npos) << c.what;
        std::string fields = tree.substr(start);
        std::size_t armor = fields.find("armorvalue");
        std::size_t health_end = fields.find(" currentammo");
        // The compared text runs from armorvalue, or from health when there is no armor field, up
        // to currentammo, so both kinds of comment are seen.
        std::string seen = fields.substr(armor == std::string::npos ? fields.find("health") : armor);
        seen = seen.substr(0, seen.find(" currentammo"));
        EXPECT_EQ(seen, c.clientdata_comments) << c.what;
        (void)health_end;
    }
}

// Each decode_messages call is one block on the same record, so a damage message in one block is
// checked against the clientdata of the next.
TEST(DemDecodeClientdata, TrackingLastsAcrossBlocks) {
    vocabulary_select(dem_vocabulary);
    auto record = test_record();
    std::string damage = bytes({19, 5, 20}) + coords(0, 0, 0);
    decode_messages(*record, damage);
    EXPECT_EQ(record->pending_take, 20);
    EXPECT_EQ(record->pending_save, 5);
    EXPECT_NE(decode_messages(*record, clientdata(80, 0, "", 0)).find("armorvalue(0:b){unexpected"), std::string::npos);
    EXPECT_EQ(record->last_health, 80);
    EXPECT_EQ(record->last_armor, 0);
    // The clientdata uses up the pending damage and stores the health and armor it saw.
    EXPECT_EQ(record->pending_take, 0);
    EXPECT_EQ(record->pending_save, 0);
    // The next damage is checked against 80.
    std::string tree = decode_messages(*record, bytes({19, 0, 30}) + coords(0, 0, 0) + clientdata(50));
    EXPECT_NE(tree.find("health(50:s) "), std::string::npos) << tree;
    EXPECT_EQ(tree.find("unexpected"), std::string::npos) << tree;
}

TEST(DemDecodeServerinfo, NameListsAndTheirComments) {
    auto record = test_record();
    std::string m = serverinfo({"maps/e1m1.bsp", "*1", "progs/player.mdl"}, {"weapons/r_exp3.wav"});
    EXPECT_EQ(decode_messages(*record, m),
              "serverinfo(serverversion(15:l) maxclients(8:b) multi(1:b) mapname(\"The Map\") "
              "models(\"maps/e1m1.bsp\":L \"*1\":L \"progs/player.mdl\":L) sounds(\"weapons/r_exp3.wav\":L))");
    // The counts hold the list lengths, which bound the numbers that can be named later.
    EXPECT_EQ(record->model_count, 3);
    EXPECT_EQ(record->sound_count, 1);

    // Model 3 and sound 1 are named; "*" models, number 0 and numbers past
    // the lists are not.
    std::string later = bytes({0x80 | 0x01, 0x04, 1, 3}) + bytes({0x80 | 0x01, 0x04, 1, 2}) +
                        bytes({0x80 | 0x01, 0x04, 1, 0}) + bytes({0x80 | 0x01, 0x04, 1, 4}) +
                        bytes({6, 0}) + le16(8) + bytes({1}) + coords(0, 0, 0) + bytes({6, 0}) + le16(8) +
                        bytes({2}) + coords(0, 0, 0);
    // Each updateentity has the bit bytes 0x81 and 0x04, then entity 1 and a modelindex byte.
    // Numbers count from 1, so model 3 is the third name. Model 4 is past the three names and
    // stays unnamed, as does sound 2.
    EXPECT_EQ(decode_messages(*record, later),
              "updateentity#40007(entity(1:s) modelindex(3:b){progs/player.mdl}) "
              "updateentity#40007(entity(1:s) modelindex(2:b)) updateentity#40007(entity(1:s) modelindex(0:b)) "
              "updateentity#40007(entity(1:s) modelindex(4:b)) "
              "sound#40001(channel(0:-) entity(1:-) soundnum(1:b){weapons/r_exp3.wav} origin(0:c 0:c 0:c)) "
              "sound#40001(channel(0:-) entity(1:-) soundnum(2:b) origin(0:c 0:c 0:c))");

    // A weaponmodel is named too.
    EXPECT_NE(decode_messages(*record, clientdata(100, 1 << 14, bytes({3}))).find("weaponmodel(3:b){progs/player.mdl}"),
              std::string::npos);

    // A second serverinfo replaces both lists completely.
    EXPECT_EQ(decode_messages(*record, serverinfo({}, {"a.wav", "b.wav"})),
              "serverinfo(serverversion(15:l) maxclients(8:b) multi(1:b) mapname(\"The Map\") models "
              "sounds(\"a.wav\":L \"b.wav\":L))");
    // The empty model list sets the count to 0, so model 3, named before, is now left bare.
    EXPECT_EQ(record->model_count, 0);
    EXPECT_EQ(record->sound_count, 2);
    EXPECT_EQ(decode_messages(*record, bytes({0x81, 0x04, 1, 3})), "updateentity#40007(entity(1:s) modelindex(3:b))");
}

// Decoding with true and block number 0 adds offset nodes and the block number comment. With false
// and block number 12 neither appears.
TEST(DemDecodeBlock, CameraOffsetsAndEmptyBlocks) {
    vocabulary_select(dem_vocabulary);
    auto record = test_record();
    {
        auto buffer = block_buffer(*record, "");
        node_ptr block(dem_decode_block(*buffer, *record, false));
        EXPECT_EQ(dump_tree(block.get()), "block(camera(0:f 0:f 0:f))");
    }
    {
        // The first block of a file with the CD track "-1\n" starts at 3.
        std::string block_bytes = le32(3) + lefloat(1.0f) + lefloat(-2.5f) + lefloat(90.0f) + bytes({1, 7}) + "";
        auto buffer = std::make_unique<message_buffer>();
        // Length 6 covers a nop byte, a time id and its four-byte float.
        block_bytes = le32(6) + lefloat(1.0f) + lefloat(-2.5f) + lefloat(90.0f) + bytes({1, 7}) + lefloat(0.5f);
        std::memcpy(buffer->data, block_bytes.data(), block_bytes.size());
        // The last argument is the file offset of the block, 3 after the track text, so the offset
        // nodes are file positions. The nop after the 16-byte header sits at 3 + 16 = 19 (0x13)
        // and the time message at 20 (0x14).
        message_buffer_load(*buffer, block_bytes.size(), 3);
        record->block_number = 0;
        node_ptr block(dem_decode_block(*buffer, *record, true));
        EXPECT_EQ(dump_tree(block.get()),
                  "block(camera(1:f -2.5:f 90:f) ~#18{0x00000013} nop ~#18{0x00000014} time(T0.5)){0}");
        record->block_number = 12;
        node_ptr again(dem_decode_block(*buffer, *record, false));
        EXPECT_EQ(again->comment, nullptr);
        // Without offset nodes, the child after camera is the nop itself.
        EXPECT_EQ(node_children(again.get())->next->type, KW_NOP);
    }
}

TEST(DemDecodeBlock, DamagedBlocksAreBadDemFiles) {
    // Fatal exits are turned into fatal_exit exceptions, so the status and the stderr message can
    // be checked while the test keeps running.
    install_throwing_fatal_hook();
    vocabulary_select(dem_vocabulary);
    struct {
        const char* what;
        std::string messages;
    } cases[] = {
        {"a long cut short", bytes({4, 1, 2})},
        {"a string without its zero", bytes({8}) + "no end"},
        {"a model list without its end", bytes({11}) + le32(15) + bytes({1, 0}) + cstr("m") + cstr("a") + cstr("b")},
        {"updateentity missing its entity", bytes({0x80 | 0x40 | 0x01})},
        {"clientdata cut after its items", bytes({15}) + le16(0) + le32(0)},
        {"sound cut in its origin", bytes({6, 0}) + le16(8) + bytes({1}) + le16(3)},
    };
    for (auto& c : cases) {
        auto record = test_record("damaged.dem");
        auto buffer = block_buffer(*record, c.messages);
        testing::internal::CaptureStderr();
        int status = 0;
        try {
            node_ptr block(dem_decode_block(*buffer, *record, true));
            // Each case ends before a message's bytes do, which sets overrun. quake_check_block
            // then reports the file, by its record name, as a bad DEM file.
            EXPECT_TRUE(buffer->overrun) << c.what;
            quake_check_block(*buffer, block, ERR_BAD_DEM, record->name.c_str());
        } catch (const fatal_exit& e) {
            status = e.status;
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, ERR_BAD_DEM) << c.what;
        EXPECT_NE(err.find("damaged.dem: bad DEM file"), std::string::npos) << c.what << ": " << err;
    }
}

TEST(DemVocabulary, RowsNameTheirKeywordIds) {
    int rows = 0;
    std::set<int> ids;
    for (const vocabulary_row* row = dem_vocabulary; row->keyword != nullptr; ++row, ++rows) {
        // Row ids must be unique. Apart from the empty row, each keyword must be the text
        // keyword_text gives for its id.
        EXPECT_TRUE(ids.insert(row->id).second) << row->keyword;
        if (row->id == NODE_EMPTY) {
            EXPECT_STREQ(row->keyword, "");
            continue;
        }
        ASSERT_NE(keyword_text(row->id), nullptr) << row->keyword;
        EXPECT_STREQ(keyword_text(row->id), row->keyword);
    }
    // The row count must match DEM_VOCABULARY_ROWS, and the empty row comes first.
    EXPECT_EQ(rows, DEM_VOCABULARY_ROWS);
    EXPECT_EQ(dem_vocabulary[0].id, NODE_EMPTY);
    vocabulary_select(dem_vocabulary);
    const char* messages[] = {"bad",        "nop",          "disconnect",   "updatestat",    "version",
                              "setview",    "sound",        "time",         "print",         "stufftext",
                              "setangle",   "serverinfo",   "lightstyle",   "updatename",    "updatefrags",
                              "clientdata", "stopsound",    "updatecolors", "particle",      "damage",
                              "spawnstatic", "spawnbinary", "spawnbaseline", "temp_entity",  "setpause",
                              "signonnum",  "centerprint",  "killedmonster", "foundsecret",  "spawnstaticsound",
                              "intermission", "finale",     "cdtrack",      "sellscreen",    "cutscene"};
    // The 35 names are listed in message id order, so each must map to its own position. Keywords
    // that have no message id, such as updateentity and origin, give 0.
    for (int id = 0; id < 35; ++id) {
        const vocabulary_row* row = dem_vocabulary;
        while (row->keyword && std::strcmp(row->keyword, messages[id]) != 0) ++row;
        ASSERT_NE(row->keyword, nullptr) << messages[id];
        EXPECT_EQ(vocabulary_message_id(row->id), id) << messages[id];
    }
    EXPECT_EQ(vocabulary_message_id(KW_UPDATEENTITY), 0);
    EXPECT_EQ(vocabulary_message_id(KW_ORIGIN), 0);
}
