// The DM2 decoder on hand-built blocks: every message family with its
// protocol variants, the unicast prefix, the frame layouts and their
// narrowing, the configstring state behind the name comments, offset
// comments, and the messages a later protocol keeps as `unknown`.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dm2/dm2_test_support.h"
#include "support/process.h"
#include "tree/text_parse.h"

namespace {

// The bit field of an entity delta: 1 to 4 bytes, with the bits that chain
// them set as needed.
std::string entity_bits(std::uint32_t bits) {
    // Sets the chain bits 7, 15 and 23 needed to reach the highest non-zero byte, so those three
    // positions always come out set. Example: 0x800 | 0x4000000 has a top byte, so it becomes
    // 0x4808880 and is written as 0x80 0x88 0x80 0x04.
    if (bits & 0xFF000000u) bits |= 0x808080u;
    else if (bits & 0xFF0000u) bits |= 0x8080u;
    else if (bits & 0xFF00u) bits |= 0x80u;
    // Writes the low byte, then one more byte for each chain bit found set, stopping at the first
    // one that is clear. A value below 0x100 therefore stays one byte.
    std::string out(1, static_cast<char>(bits & 0xFF));
    if (bits & 0x80u) out += static_cast<char>((bits >> 8) & 0xFF);
    if (bits & 0x8000u) out += static_cast<char>((bits >> 16) & 0xFF);
    if (bits & 0x800000u) out += static_cast<char>((bits >> 24) & 0xFF);
    return out;
}

// Coordinates go out as shorts in eighths of a unit, and the decoder prints them back as whole
// units marked `:c`. Example: pos(1, -2, 3) writes 8, -16 and 24.
std::string pos(int x, int y, int z) { return le16(x * 8) + le16(y * 8) + le16(z * 8); }

// One decoder case: the label printed on failure, the protocol given to the test record, the raw
// message bytes, and the expected dump of the messages.
struct decode_case {
    const char* what;
    int protocol;
    std::string bytes;
    std::string expected;
};

// Each case gets its own record, so configstrings and protocol state set by one case never reach
// the next.
void expect_decodes(const decode_case& c) {
    auto record = dm2_test_record(c.protocol);
    EXPECT_EQ(dm2_decode_messages(*record, c.bytes), c.expected) << c.what;
}

}  // namespace

TEST(Dm2Decode, SmallMessagesAndTheUnicastPrefix) {
    // A byte with the high bit set is a unicast prefix: the next byte is its value, and the low
    // seven bits are the id of the message that follows. Example: 0x8A, 3 gives unicast 3 and then
    // print (id 10). An unknown id takes the rest of the block as its data. Download carries its
    // data bytes only from protocol 32 on, so at 31 the trailing 6s decode as nops.
    const decode_case cases[] = {
        {"bad goes on with the next byte", 34, bytes({0, 6}), "bad{something is wrong} nop"},
        {"muzzleflash", 34, bytes({1}) + le16(5) + bytes({7}), "muzzleflash(entity(5:s) value(7:b))"},
        {"muzzlflash2", 34, bytes({2}) + le16(-1) + bytes({255}), "muzzlflash2(entity(-1:s) value(255:b))"},
        {"layout", 34, bytes({4}) + cstr("xv 0"), "layout(\"xv 0\")"},
        {"nop, disconnect, reconnect", 34, bytes({6, 7, 8}), "nop disconnect reconnect"},
        {"print after a unicast byte", 34, bytes({0x8A, 3, 2}) + cstr("hi"),
         "unicast#20(3:b) print(level(2:b) string(\"hi\"))"},
        {"stufftext and centerprint", 34, bytes({11}) + cstr("cmd\n") + bytes({15}) + cstr("go"),
         "stufftext(\"cmd\n\") centerprint(\"go\")"},
        {"unicast before an unknown id", 34, bytes({0xB0, 1, 9, 8}),
         "unicast#20(1:b) unknown#F(id(0x30) data(0x09 0x08)){something is wrong}"},
        {"unknown id as the last byte", 34, bytes({6, 127}), "nop unknown#F(id(0x7F)){something is wrong}"},
        {"deltapacketentities keeps the rest", 34, bytes({19, 1, 2}), "deltapacketentities(data(0x01 0x02))"},
        {"deltapacketentities at the end", 34, bytes({19}), "deltapacketentities"},
        {"download with data from protocol 32", 34, bytes({16}) + le16(2) + bytes({50, 0xAA, 0xBB, 6}),
         "download(size(2:s) percent(50:b) data(0xAA:#0 0xBB:#0)) nop"},
        {"download without data before protocol 32", 31, bytes({16}) + le16(2) + bytes({50, 6, 6}),
         "download(size(2:s) percent(50:b)) nop nop"},
        {"download of size -1", 34, bytes({16}) + le16(-1) + bytes({0}), "download(size(-1:s) percent(0:b))"},
    };
    for (const decode_case& c : cases) expect_decodes(c);

    // Inventory is 256 shorts with no count in front. Values run from -3 to 252, so both negative
    // and positive shorts are checked.
    auto record = dm2_test_record();
    std::string inventory = bytes({5});
    std::string expected = "inventory(";
    for (int i = 0; i < 256; ++i) {
        inventory += le16(i - 3);
        // Only the first value has no leading space, which matches the dump's separator.
        expected += (i ? " " : "") + std::to_string(i - 3) + ":s";
    }
    EXPECT_EQ(dm2_decode_messages(*record, inventory), expected + ")");
}

// One record is shared through the whole test, because the serverdata and configstrings decoded
// first decide the name comments and protocol seen by later messages.
TEST(Dm2Decode, ServerdataAndConfigstringsKeepTheNamesOfLaterMessages) {
    // Protocol 0 stands for a record before any serverdata. The serverdata below then sets the
    // version.
    auto record = dm2_test_record(0);
    vocabulary_select(dm2_vocabulary);
    // Serverdata reads id 12, then version and key as longs, the demo flag as a byte, the game
    // string, the client as a short and the map name string.
    const std::string serverdata = bytes({12}) + le32(34) + le32(77) + bytes({2}) + cstr("ctf") + le16(1) + cstr("q2dm1");
    EXPECT_EQ(dm2_decode_messages(*record, serverdata),
              "serverdata(serverversion(34:l) key(77:l) isdemo(2:b) game(\"ctf\") client(1:s) mapname(\"q2dm1\"))");
    EXPECT_EQ(record->protocol.version, 34);
    // The demo flag narrows the frame layouts the decoder will try. Flag 2 leaves value 2 here,
    // and flag 0 further down leaves 1.
    EXPECT_EQ(record->frame_layouts, 2) << "demo flag 2: a server's frames only";

    // Index 33 is model base 32 plus 1, and 291 is sound base 288 plus 3, so each gets an indexed
    // name. Index 2000 is past the last named index and gets no name comment.
    const std::string names = bytes({13}) + le16(33) + cstr("models/a.md2") +  // model 1
                              bytes({13}) + le16(291) + cstr("s/b.wav") +     // sound 3
                              bytes({13}) + le16(0) + cstr("map") + bytes({13}) + le16(2000) + cstr("far");
    EXPECT_EQ(dm2_decode_messages(*record, names),
              "configstring(index(33:s){model[1]} string(\"models/a.md2\")) "
              "configstring(index(291:s){sound[3]} string(\"s/b.wav\")) "
              "configstring(index(0:s){map name} string(\"map\")) configstring(index(2000:s) string(\"far\"))");
    // The configstring is stored by its index, and later baselines and sounds look their names up
    // from it.
    EXPECT_EQ(record->configstrings[33], "models/a.md2");
    EXPECT_EQ(record->configstrings[0], "") << "index 0 is never stored";

    // Bits 0x800 and 0x4000000 select modelindex and sound. The top byte forces four bit bytes,
    // then entity 5, model 1 and sound 3 follow. Model 1 and sound 3 are named from indexes 33 and
    // 291 stored above.
    const std::string baseline = bytes({14}) + entity_bits(0x800 | 0x4000000) + bytes({5, 1, 3});
    EXPECT_EQ(dm2_decode_messages(*record, baseline),
              "spawnbaseline#100003(entity(5:bs) modelindex(1:b){models/a.md2} sound(3:b){s/b.wav})");
    // A sound with mask 0 reads only its number, and sound 3 is named through the same sound
    // range.
    EXPECT_EQ(dm2_decode_messages(*record, bytes({9, 0, 3})), "sound#100001(soundnum(3:b){s/b.wav})");

    // A new server empties the names; demo flag 0 means a client's frames.
    const std::string again = bytes({12}) + le32(31) + le32(1) + bytes({0}) + cstr("") + le16(0) + cstr("m");
    // A second serverdata moves the record to protocol 31 with flag 0 and clears the stored names.
    dm2_decode_messages(*record, again);
    EXPECT_EQ(record->protocol.version, 31);
    EXPECT_EQ(record->frame_layouts, 1);
    // Same bytes as before, but with the names cleared the model and sound lose their comments.
    EXPECT_EQ(dm2_decode_messages(*record, baseline), "spawnbaseline#100003(entity(5:bs) modelindex(1:b) sound(3:b))");
}

TEST(Dm2Decode, SoundFieldsByTheirMask) {
    // Mask bits 0x01 to 0x10 select fields, and any higher set bit is listed first as an unknown
    // mask bit. Worked values: vol 255/255 = 1, attenuation 128/64 = 2, timeofs 100/1000 = 0.1.
    // The short -11 ((-2*8)|5) splits into channel -11 & 7 = 5 and entity -11 >> 3 = -2.
    const decode_case cases[] = {
        {"mask 0: the sound number only", 34, bytes({9, 0, 7}), "sound#100001(soundnum(7:b))"},
        {"mask 0x20: unknown mask bit 5 first", 34, bytes({9, 0x20, 7}),
         "sound#100001(unknown_mask_bits(5:-) soundnum(7:b))"},
        {"every field; entity with its sign", 34,
         bytes({9, 0x1F | 0xC0, 7, 255, 128, 100}) + le16((-2 * 8) | 5) + pos(1, -2, 3),
         "sound#100001(unknown_mask_bits(6:- 7:-) soundnum(7:b) vol(1:r255) attenuation(2:64) timeofs(0.1:1000) "
         "channel(5:-) entity(-2:-) origin(1:c -2:c 3:c))"},
    };
    for (const decode_case& c : cases) expect_decodes(c);
}

TEST(Dm2Decode, EntityDeltas) {
    // Recorded masks include the chain bits. Example: 0x100|0x10|0x20000 becomes 0x28190 = 164240.
    // Skin as a short 0x0203 splits into skin 3 (low byte) and vwep 2 (high byte), and as the long
    // 0x10005 into skin 5 and vwep 256. Angle bytes are signed 256ths of a turn: 64 -> 90, 128 ->
    // -180, 192 -> -90. In packetentities, entity 0 ends the list; an all-zero entry adds no node,
    // but one with field bits keeps its mask.
    const decode_case cases[] = {
        {"entity number a short by bit 8; frame byte then short, the short wins", 34,
         bytes({14}) + entity_bits(0x100 | 0x10 | 0x20000) + le16(300) + bytes({9}) + le16(400),
         "spawnbaseline#100003(entity(300:bs) frame(400:bs) mask(164240:l))"},
        {"skin as a short of 0x0203: skin and vwep", 34,
         bytes({14}) + entity_bits(0x2000000) + bytes({1}) + le16(0x0203),
         "spawnbaseline#100003(entity(1:bs) skin(3:b) vwep(2:v))"},
        {"skin byte 3: no vwep", 34, bytes({14}) + entity_bits(0x10000) + bytes({1, 3}),
         "spawnbaseline#100003(entity(1:bs) skin(3:b))"},
        {"skin, effects and renderfx as longs", 34,
         bytes({14}) + entity_bits(0x10000 | 0x2000000 | 0x4000 | 0x80000 | 0x1000 | 0x40000) + bytes({1}) +
             le32(0x10005) + le32(70000) + le32(-1),
         "spawnbaseline#100003(entity(1:bs) skin(5:b) vwep(256:v) effects(70000:v) renderfx(-1:v 4:b))"},
        {"effects as a short, renderfx as a byte", 34,
         bytes({14}) + entity_bits(0x80000 | 0x1000) + bytes({1}) + le16(600) + bytes({9}),
         "spawnbaseline#100003(entity(1:bs) effects(600:v) renderfx(9:v))"},
        {"every placement field in tree order", 34,
         bytes({14}) + entity_bits(0x1 | 0x2 | 0x200 | 0x400 | 0x4 | 0x8 | 0x1000000 | 0x20 | 0x8000000) + bytes({1}) +
             le16(8) + le16(16) + le16(24) + bytes({64, 128, 192}) + pos(4, 5, 6) + bytes({2}) + le16(1234),
         "spawnbaseline#100003(entity(1:bs) origin_x(1:c) origin_y(2:c) origin_z(3:c) angles_1(90:a) "
         "angles_2(-180:a) angles_3(-90:a) old_origin(4:c 5:c 6:c) event(2:b) solid(1234:s))"},
        {"four models; unknown bits 13 and 28", 34,
         bytes({14}) + entity_bits(0x800 | 0x100000 | 0x200000 | 0x400000 | 0x2000 | 0x10000000) + bytes({1, 2, 3, 4, 5}),
         "spawnbaseline#100003(unknown_mask_bits(13:- 28:-) entity(1:bs) modelindex(2:b) modelindex2(3:b) "
         "modelindex3(4:b) modelindex4(5:b))"},
        {"bit 6 in a baseline has no field: the recorded bits are kept", 34,
         bytes({14}) + entity_bits(0x40) + bytes({1}), "spawnbaseline#100003(entity(1:bs) mask(64:l))"},
        {"packetentities up to entity 0; remove in an entry", 34,
         bytes({18}) + entity_bits(0x40) + bytes({7}) + entity_bits(0x10) + bytes({8, 3}) + bytes({0, 0, 6}),
         "packetentities#100004(packetentity(entity(7:bs) remove) packetentity(entity(8:bs) frame(3:bs))) nop"},
        {"the end of the list reads no fields; its bits are kept", 34, bytes({18}) + entity_bits(0x10) + bytes({0, 6}),
         "packetentities#100004(packetentity(entity(0:bs) mask(16:l))) nop"},
        {"the end of the list as 00 00 gives no node", 34, bytes({18, 0, 0, 6}), "packetentities#100004 nop"},
    };
    for (const decode_case& c : cases) expect_decodes(c);
}

// Stat values that refer to configstrings are named from the record. 544 is the image base and
// 1056 the item base, so the PICKUP_STRING value 9 names configstring 9 directly.
TEST(Dm2Decode, PlayerinfoFieldsAndStatistics) {
    auto record = dm2_test_record();
    record->configstrings[544 + 3] = "i_health";
    record->configstrings[1056 + 4] = "Shotgun";
    record->configstrings[9] = "picked up";
    // The statistics mask is a long, and one short value follows for each set bit, lowest index
    // first. Seven bits here mean seven shorts.
    const std::string stats_mask = le32((1 << 0) | (1 << 1) | (1 << 8) | (1 << 12) | (1 << 13) | (1 << 15) | (1 << 20));
    // Flag 0x8000 has no field and is reported as unknown bit 15. Worked values: delta angle
    // shorts 16384 -> 90 (x360/65536). Viewoffset signed bytes 4, 0xFC, 88 are quarters, giving 1,
    // -1 and 22. Blend 51/255 = 0.2. Layouts value 2 names inventory, and flashes value 1 names
    // health.
    const std::string playerinfo =
        bytes({17}) + le16(0x1 | 0x2 | 0x20 | 0x40 | 0x80 | 0x2000 | 0x400 | 0x800 | 0x4000 | 0x8000) + bytes({4}) +
        pos(1, 2, 3) + le16(800) + le16(16384) + le16(-16384) + le16(0) + bytes({4, 0xFC, 88}) + bytes({5}) +
        bytes({4, 0, 0}) + bytes({0, 8, 0}) + bytes({0, 255, 0, 51}) + bytes({90, 1}) + stats_mask + le16(3) +
        le16(100) + le16(9) + le16(4) + le16(2) + le16(1) + le16(-7);
    EXPECT_EQ(dm2_decode_messages(*record, playerinfo),
              "playerinfo#100002(unknown_mask_bits(15:-) pm_type(4:b) origin(1:c 2:c 3:c) gravity(800:s) "
              "delta_angles(90:a16 -90:a16 0:a16) viewoffset(1:c4 -1:c4 22:c4) gunframe(5:b) "
              "gunoffset(1:c4 0:c4 0:c4) gunangles(0:c4 2:c4 0:c4) blend(0:255 1:255 0:255 0.2:255) fov(90:b) "
              "rdflags(1:b) stats(stat(index(0:b){HEALTH_ICON} value(3:s){i_health}) "
              "stat(index(1:b){HEALTH} value(100:s)) stat(index(8:b){PICKUP_STRING} value(9:s){\"picked up\"}) "
              "stat(index(12:b){SELECTED_ITEM} value(4:s){Shotgun}) stat(index(13:b){LAYOUTS} value(2:s){inventory}) "
              "stat(index(15:b){FLASHES} value(1:s){health}) stat(index(20:b) value(-7:s))))");

    // Viewangle short 8192 -> 45 and kick_angles byte 2 -> 0.5 in quarters. A zero value of the
    // named statistics gets an "off" comment in place of a configstring name.
    const decode_case cases[] = {
        {"no fields, no statistics", 34, bytes({17}) + le16(0) + le32(0), "playerinfo#100002"},
        {"velocity, times and angles", 34,
         bytes({17}) + le16(0x4 | 0x8 | 0x10 | 0x100 | 0x200 | 0x1000) + pos(0, 0, -1) + bytes({10, 2}) +
             le16(8192) + le16(0) + le16(0) + bytes({2, 0, 0}) + bytes({7}) + le32(0),
         "playerinfo#100002(velocity(0:c 0:c -1:c) pm_time(10:b) pm_flags(2:b) viewangles(45:a16 0:a16 0:a16) "
         "kick_angles(0.5:c4 0:c4 0:c4) gunindex(7:b))"},
        {"the off values of the statistics", 34,
         bytes({17}) + le16(0) + le32((1 << 0) | (1 << 8) | (1 << 12) | (1 << 13) | (1 << 15)) + le16(0) + le16(0) +
             le16(0) + le16(0) + le16(0),
         "playerinfo#100002(stats(stat(index(0:b){HEALTH_ICON} value(0:s){image off}) "
         "stat(index(8:b){PICKUP_STRING} value(0:s){string off}) stat(index(12:b){SELECTED_ITEM} value(0:s){item off}) "
         "stat(index(13:b){LAYOUTS} value(0:s){popup off}) stat(index(15:b){FLASHES} value(0:s){flash off})))"},
    };
    for (const decode_case& c : cases) expect_decodes(c);
}

TEST(Dm2Decode, TempEntityLayouts) {
    // The direction byte indexes a normal table: 5 gives (0, 0, 1), and any byte above 161 is read
    // as 0. Types 26 and 27 switch layouts at protocol 32, and protocol 0 (no serverdata yet)
    // follows the pre-32 layout. Type 40 reads its wait long only when nextid is not -1.
    const decode_case cases[] = {
        {"position and direction", 34, bytes({3, 0}) + pos(1, 2, 3) + bytes({5}),
         "temp_entity(entitytype(0:b) origin(1:c 2:c 3:c) movedir(0:dir 0:dp 1:dp))"},
        {"a direction above 161 counts as 0", 34, bytes({3, 1}) + pos(0, 0, 0) + bytes({200}),
         "temp_entity(entitytype(1:b) origin(0:c 0:c 0:c) movedir(-0.525731:dir 0:dp 0.850651:dp))"},
        {"two positions", 34, bytes({3, 3}) + pos(1, 1, 1) + pos(2, 2, 2),
         "temp_entity(entitytype(3:b) origin(1:c 1:c 1:c) trace_endpos(2:c 2:c 2:c))"},
        {"one position", 34, bytes({3, 5}) + pos(1, 1, 1), "temp_entity(entitytype(5:b) origin(1:c 1:c 1:c))"},
        {"count, position, direction, style", 34, bytes({3, 10, 8}) + pos(1, 1, 1) + bytes({5, 2}),
         "temp_entity(entitytype(10:b) count(8:b) origin(1:c 1:c 1:c) movedir(0:dir 0:dp 1:dp) style(2:b))"},
        {"entity and two positions", 34, bytes({3, 16}) + le16(9) + pos(1, 1, 1) + pos(2, 2, 2),
         "temp_entity(entitytype(16:b) entity(9:s) origin(1:c 1:c 1:c) trace_endpos(2:c 2:c 2:c))"},
        {"entity and three positions", 34, bytes({3, 24}) + le16(9) + pos(1, 1, 1) + pos(2, 2, 2) + pos(3, 3, 3),
         "temp_entity(entitytype(24:b) entity(9:s) origin(1:c 1:c 1:c) trace_endpos(2:c 2:c 2:c) pos1(3:c 3:c 3:c))"},
        {"26 before protocol 32: two positions", 31, bytes({3, 26}) + pos(1, 1, 1) + pos(2, 2, 2),
         "temp_entity(entitytype(26:b) origin(1:c 1:c 1:c) trace_endpos(2:c 2:c 2:c))"},
        {"26 before any serverdata: two positions", 0, bytes({3, 26}) + pos(1, 1, 1) + pos(2, 2, 2),
         "temp_entity(entitytype(26:b) origin(1:c 1:c 1:c) trace_endpos(2:c 2:c 2:c))"},
        {"26 from protocol 32: position and direction", 32, bytes({3, 26}) + pos(1, 1, 1) + bytes({5}),
         "temp_entity(entitytype(26:b) origin(1:c 1:c 1:c) movedir(0:dir 0:dp 1:dp))"},
        {"27 from protocol 32: two positions", 34, bytes({3, 27}) + pos(1, 1, 1) + pos(2, 2, 2),
         "temp_entity(entitytype(27:b) origin(1:c 1:c 1:c) trace_endpos(2:c 2:c 2:c))"},
        {"27 before protocol 32: position and direction", 31, bytes({3, 27}) + pos(1, 1, 1) + bytes({5}),
         "temp_entity(entitytype(27:b) origin(1:c 1:c 1:c) movedir(0:dir 0:dp 1:dp))"},
        {"the six positions of 32", 34,
         bytes({3, 32}) + le16(1) + le16(2) + pos(1, 1, 1) + pos(2, 2, 2) + pos(3, 3, 3) + pos(4, 4, 4) + pos(5, 5, 5) +
             pos(6, 6, 6),
         "temp_entity(entitytype(32:b) entity(1:s) count(2:s) start(1:c 1:c 1:c) origin(2:c 2:c 2:c) "
         "pos1(3:c 3:c 3:c) pos2(4:c 4:c 4:c) pos3(5:c 5:c 5:c) pos4(6:c 6:c 6:c))"},
        {"33: both entities before both positions", 34, bytes({3, 33}) + le16(1) + le16(2) + pos(1, 1, 1) + pos(2, 2, 2),
         "temp_entity(entitytype(33:b) dest_entity(1:s) entity(2:s) dest_origin(1:c 1:c 1:c) origin(2:c 2:c 2:c))"},
        {"36: position and flash entity", 34, bytes({3, 36}) + pos(1, 1, 1) + le16(4),
         "temp_entity(entitytype(36:b) origin(1:c 1:c 1:c) flash_entity(4:s))"},
        {"37: two positions and a short style", 34, bytes({3, 37}) + pos(1, 1, 1) + pos(2, 2, 2) + le16(300),
         "temp_entity(entitytype(37:b) origin(1:c 1:c 1:c) trace_endpos(2:c 2:c 2:c) style(300:s))"},
        {"40 with an id: a wait follows", 34,
         bytes({3, 40}) + le16(3) + bytes({4}) + pos(1, 1, 1) + bytes({5, 6}) + le16(7) + le32(8),
         "temp_entity(entitytype(40:b) nextid(3:s) count(4:b) origin(1:c 1:c 1:c) movedir(0:dir 0:dp 1:dp) style(6:b) "
         "plat2flags(7:s) wait(8:l))"},
        {"40 with id -1: no wait", 34, bytes({3, 40}) + le16(-1) + bytes({4}) + pos(1, 1, 1) + bytes({5, 6}) + le16(7),
         "temp_entity(entitytype(40:b) nextid(-1:s) count(4:b) origin(1:c 1:c 1:c) movedir(0:dir 0:dp 1:dp) style(6:b) "
         "plat2flags(7:s))"},
        {"50: type and position", 34, bytes({3, 50}) + le16(2) + pos(1, 1, 1),
         "temp_entity(entitytype(50:b) type(2:s) origin(1:c 1:c 1:c))"},
    };
    for (const decode_case& c : cases) expect_decodes(c);
}

TEST(Dm2Decode, FrameLayoutsAreNarrowedByTheDemoFlag) {
    // Client layout: two sequence longs, uk_b1, an area count and the area bytes. The server
    // layout is one long. The relay layout adds a counted list of connected bytes after the areas.
    const std::string client = bytes({20}) + le32(5) + le32(4) + bytes({0, 2, 0xA, 0xB});
    const std::string server = bytes({20}) + le32(5);
    const std::string relay = bytes({20}) + le32(5) + le32(4) + bytes({0, 1, 0xA, 2, 1, 2});
    const std::string no_playerinfo = bytes({17}) + le16(0) + le32(0);
    const std::string no_entities = bytes({18, 0, 0});
    struct {
        const char* what;
        int protocol;
        int layouts;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"a client's frame before a playerinfo", 34, 131, client + no_playerinfo,
         "frame#100005(seq1(5:l) seq2(4:l) uk_b1(0:b) areas(0x0A 0x0B)) playerinfo#100002"},
        {"protocol 26 has no uk_b1", 26, 131, bytes({20}) + le32(5) + le32(4) + bytes({0}) + no_playerinfo,
         "frame#100005(seq1(5:l) seq2(4:l) areas) playerinfo#100002"},
        {"a server's frame before packetentities", 34, 131, server + no_entities,
         "frame(5:l) packetentities#100004"},
        {"a relay's frame, with the unicast bit on the next id", 34, 131, relay + bytes({0x91, 0}) + le16(0) + le32(0),
         "frame#100005(seq1(5:l) seq2(4:l) uk_b1(0:b) areas(0x0A) connected(0x01 0x02)) unicast#20(0:b) "
         "playerinfo#100002"},
        {"only the server's layout is considered", 34, 2, server + no_entities, "frame(5:l) packetentities#100004"},
    };
    // The layouts are set after creating the record, overriding what the protocol alone would
    // give. The message after the frame picks among the allowed layouts here, so a playerinfo
    // follows a client frame and packetentities a server frame.
    for (auto& c : cases) {
        auto record = dm2_test_record(c.protocol);
        record->frame_layouts = c.layouts;
        EXPECT_EQ(dm2_decode_messages(*record, c.bytes), c.expected) << c.what;
    }
}

TEST(Dm2Decode, OffsetCommentsAndTheSpecialLengths) {
    auto record = dm2_test_record();
    // The block number appears after the block dump as {12}.
    record->block_number = 12;
    vocabulary_select(dm2_vocabulary);
    // Offsets start 4 bytes past the base 0x100, after the length field. The unicast byte 0x86 and
    // its nop share the single offset 0x105, so the print comes at 0x107.
    auto buffer = dm2_block_buffer(bytes({6, 0x86, 1, 10, 1}) + cstr("x"), 0x100);
    node_ptr block(dm2_decode_block(*buffer, *record, true));
    EXPECT_EQ(dump_tree(block.get()),
              "block(~#18{0x00000104} nop ~#18{0x00000105} unicast#20(1:b) nop ~#18{0x00000107} "
              "print(level(1:b) string(\"x\"))){12}");

    // A block length of 0 decodes as betweenblock and -1 as endblock, with no message bytes read
    // for either.
    for (std::int32_t length : {0, -1}) {
        auto special = std::make_unique<message_buffer>();
        const std::string bytes = le32(length);
        std::memcpy(special->data, bytes.data(), 4);
        message_buffer_load(*special, 4, 0);
        node_ptr tree(dm2_decode_block(*special, *record, true));
        EXPECT_EQ(dump_tree(tree.get()), length == 0 ? "betweenblock" : "endblock");
    }
}

TEST(Dm2Decode, ALaterProtocolKeepsTheMessagesItChangedAsUnknown) {
    // At protocol 56 the frame id is unknown, so its bytes and the playerinfo after it all become
    // the unknown's data. Print and nop still decode, and the unicast 0x89 leads into sound id 9,
    // which is kept as unknown.
    const std::string frame = bytes({20}) + le32(5) + le32(4) + bytes({0, 0, 17}) + le16(0) + le32(0);
    const decode_case cases[] = {
        {"frame and the rest of the block", 56, frame,
         "unknown#F(id(0x14) data(0x05 0x00 0x00 0x00 0x04 0x00 0x00 0x00 0x00 0x00 0x11 0x00 0x00 0x00 0x00 0x00 "
         "0x00)){something is wrong}"},
        {"strings and byte-free messages stay", 56, bytes({10, 1}) + cstr("hi") + bytes({6, 0x89, 2, 5}),
         "print(level(1:b) string(\"hi\")) nop unicast#20(2:b) unknown#F(id(0x09) data(0x05)){something is wrong}"},
        {"protocol 34 reads them", 34, bytes({9, 0, 5}), "sound#100001(soundnum(5:b))"},
    };
    for (const decode_case& c : cases) expect_decodes(c);
}
