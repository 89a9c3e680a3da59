// MVD2 server recordings: a small stream with every operation the writer
// makes (and payloads of DM2 messages, one longer than 255 bytes) comes
// back byte for byte through bin -> txt -> bin, bin -> bin and
// bin -> txt -> txt -> bin; the summary names map, players, frags and
// length; streams of other protocols, versions or limits are refused
// naming them, and a damaged one is a bad MVD2 file. The real recording
// of the shared folder goes through the same conversions, its blocks
// counted (skipped when it is absent).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/runtime.h"
#include "support/process.h"
#include "support/tree_dump.h"

namespace {

std::string block(const std::string& messages) { return le16(static_cast<int>(messages.size())) + messages; }

// The operation byte with its extra bits.
std::string op(int operation, int extra_bits = 0) { return bytes({operation | (extra_bits << 5)}); }

// A unicast or multicast: operation, length (its high bits in the extra
// bits), then `between` (client or leaf) and the payload.
std::string with_payload(int operation, const std::string& between, const std::string& payload) {
    const int length = static_cast<int>(payload.size());
    return op(operation, length >> 8) + bytes({length & 0xFF}) + between + payload;
}

std::string header(int major, int minor, int extra_bits, const std::string& flags_word = "") {
    return op(4, extra_bits) + le32(major) + le16(minor) + flags_word + le32(0x5DCEEB99) + cstr("action") + le16(16);
}

// A serverdata of the given header with two configstrings and a first frame
// in which player 0 has frags and player 1 leaves still carrying a field.
std::string serverdata(const std::string& head) {
    return head + le16(33) + cstr("maps/q2dm1.bsp") + le16(1312) + cstr("Alice\\male/grunt") + le16(1313) +
           cstr("Bob\\female/athena") + le16(2080) +
           // one portal byte; player 0: pm_type, origin x y, stats (frags 3);
           // player 1: removed, fov; the end of the players; entity 5
           // with origin x; the end of the entities.
           bytes({1, 0xFF, 0}) + le16(0x4003) + bytes({0}) + le16(80) + le16(-16) + le32(1 << 14) + le16(3) +
           bytes({1}) + le16(0x8100) + bytes({90, 255}) + bytes({0x01, 5}) + le16(64) + bytes({0, 0});
}

std::string small_stream() {
    const std::string layout = bytes({4}) + cstr(std::string(300, 'x'));
    const std::string second =
        op(17) + bytes({2}) + cstr("hello") +                                            // print
        op(5) + le16(1312) + cstr("Alice\\male/grunt") +                                 // configstring
        with_payload(9, bytes({0}), bytes({10, 2}) + cstr("hi")) +                       // unicast, reliable
        op(6) + bytes({0}) + bytes({0}) + le16(0x0100) + bytes({90, 255, 0, 0}) +       // frame: player 0's fov
        with_payload(8, bytes({1}), layout) +                                            // unicast of 303 bytes
        with_payload(12, le16(7), bytes({1}) + le16(1) + bytes({2})) +                   // multicast to the visible
        with_payload(10, "", bytes({6})) +                                               // multicast to all
        op(16, 1) + bytes({0x0A, 3, 64}) + le16((9 << 3) | 2) +                          // sound
        op(16) + bytes({0x03, 3, 255, 64}) + le16(1 << 3) +                              // sound, flags without 8
        op(1);                                                                           // nop
    return "MVD2" + block(serverdata(header(37, 2010, 0))) + block(second) + le16(0);
}

constexpr int UNSUPPORTED_STATUS = ERR_UNSUPPORTED_PROTOCOL & 0xFF;
constexpr int BAD_MVD2_STATUS = ERR_BAD_MVD2 & 0xFF;

// The four conversions of `path`; the copies must be `path`'s bytes.
void expect_round_trips(const std::string& path, const temp_dir& dir) {
    const std::string original = read_file(path);
    const std::string text = dir.file("a.txt"), again = dir.file("b.txt");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-s", path, text}, {"-l", text, dir.file("c.mvd2")}, {"-l", path, dir.file("d.mvd2")},
             {"-s", text, again}, {"-l", again, dir.file("e.mvd2")}}) {
        const process_result run = run_zorv(args);
        EXPECT_EQ(run.status, 0) << args[0] << " " << args[1] << ": " << run.err;
    }
    EXPECT_TRUE(read_file(dir.file("c.mvd2")) == original) << "bin -> txt -> bin";
    EXPECT_TRUE(read_file(dir.file("d.mvd2")) == original) << "bin -> bin";
    EXPECT_TRUE(read_file(dir.file("e.mvd2")) == original) << "bin -> txt -> txt -> bin";
}

long count_of(const std::string& text, const std::string& word) {
    long count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

}  // namespace

TEST(Mvd2, ASmallStreamComesBackByteForByte) {
    temp_dir dir;
    write_file(dir.file("s.mvd2"), small_stream());
    expect_round_trips(dir.file("s.mvd2"), dir);
    const std::string text = read_file(dir.file("a.txt"));
    EXPECT_EQ(text.rfind("// source: MVD2 binary file", 0), 0u) << text;
    for (const char* part : {"mvd2block {", "serverdata {", "version 2010;", "player {", "remove;", "unicast {",
                             "reliable;", "multicast {", "leaf 7;", "\"xxxxxxxx", "muzzleflash {", "flag 1;",
                             "mask 3;", "mvd2end;"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
}

TEST(Mvd2, TheSummaryNamesMapPlayersFragsAndLength) {
    temp_dir dir;
    write_file(dir.file("s.mvd2"), small_stream());
    const process_result info = run_zorv({"-i", "s.mvd2"}, dir.path);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, "s.mvd2: Quake II (MVD2 bin), 3 frames, q2dm1 \"\", players Alice:3 Bob:0, 0:00\n");
    const process_result json = run_zorv({"-i", "--json", "s.mvd2"}, dir.path);
    EXPECT_EQ(json.out, "{\"file\":\"s.mvd2\",\"format\":\"MVD2\",\"form\":\"bin\",\"game\":\"Quake II\",\"frames\":3,"
                        "\"map\":\"q2dm1\",\"map_title\":\"\",\"server\":\"\",\"players\":[{\"name\":\"Alice\",\"team\":\"\","
                        "\"frags\":3},{\"name\":\"Bob\",\"team\":\"\",\"frags\":0}],\"duration\":0.100,\"protocol\":37,"
                        "\"extensions\":[\"version 2010\"]}\n");
}

TEST(Mvd2, OtherProtocolsVersionsAndLimitsAreRefusedNamingThem) {
    struct refusal_case {
        std::string head;
        std::string message;
    };
    const refusal_case cases[] = {
        {header(38, 2010, 0), "protocol 38 is not supported"},
        {header(37, 2008, 0), "protocol 37 version 2008 is not supported"},
        {header(37, 2014, 0, le16(0)), "protocol 37 version 2014 is not supported"},
        {header(37, 2010, 4), "protocol 37 version 2010 with extended limits is not supported"},
        {header(37, 2013, 0, le16(8)), "protocol 37 version 2013 with extended limits is not supported"},
    };
    temp_dir dir;
    for (const refusal_case& c : cases) {
        write_file(dir.file("s.mvd2"), "MVD2" + block(serverdata(c.head)) + le16(0));
        for (const char* action : {"-s", "-l"}) {
            const process_result run = run_zorv({action, "s.mvd2", "out"}, dir.path);
            EXPECT_EQ(run.status, UNSUPPORTED_STATUS) << c.message;
            EXPECT_NE(run.err.find(std::string("zorv") + ": s.mvd2: " + c.message + "\n"), std::string::npos)
                << c.message << ": " << run.err;
            EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
        }
        const process_result info = run_zorv({"-i", "s.mvd2"}, dir.path);
        EXPECT_EQ(info.status, 0) << c.message;
        EXPECT_NE(info.err.find("(not supported)"), std::string::npos) << c.message << ": " << info.err;
    }
    // The newer versions of known layouts come back as they are.
    write_file(dir.file("s.mvd2"), "MVD2" + block(serverdata(header(37, 2012, 0, le16(1)))) + le16(0));
    expect_round_trips(dir.file("s.mvd2"), dir);
}

TEST(Mvd2, DamagedStreamsAreBadFiles) {
    const std::string cases[] = {
        // A payload longer than its block.
        "MVD2" + block(serverdata(header(37, 2010, 0))) + block(op(8) + bytes({40, 0}) + bytes({6})) + le16(0),
        // An operation no reader takes.
        "MVD2" + block(serverdata(header(37, 2010, 0))) + block(op(18)) + le16(0),
        // A stream that does not start with its serverdata.
        "MVD2" + block(op(1)) + le16(0),
        // A frame cut inside its players.
        "MVD2" + block(serverdata(header(37, 2010, 0))) + block(op(6) + bytes({0, 0}) + le16(0x4000)) + le16(0),
    };
    temp_dir dir;
    int index = 0;
    for (const std::string& bytes_of_file : cases) {
        write_file(dir.file("s.mvd2"), bytes_of_file);
        const process_result run = run_zorv({"-s", "s.mvd2", "out"}, dir.path);
        EXPECT_EQ(run.status, BAD_MVD2_STATUS) << "case " << index << ": " << run.err;
        EXPECT_NE(run.err.find("bad MVD2 file"), std::string::npos) << "case " << index << ": " << run.err;
        ++index;
    }
}

TEST(Mvd2, TheRealRecordingComesBackByteForByte) {
    const std::string path = std::filesystem::path(SHARED_DEMOS_DIR).parent_path().string() +
                             "/demos2/mvd2/actionquake_20220317-002321-asylum.mvd2";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
    temp_dir dir;
    expect_round_trips(path, dir);
    const std::string text = read_file(dir.file("a.txt"));
    // 7450 blocks of a frame and the first of the serverdata, then the end.
    EXPECT_EQ(count_of(text, "\nmvd2block {"), 7451);
    EXPECT_EQ(count_of(text, "\nmvd2end;"), 1);
    const process_result info = run_zorv({"-i", "--json", path});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("\"frames\":7452,\"map\":\"asylum\",\"map_title\":\"Quakeham Asylum, by Holy Goat\""),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("\"duration\":745.000,\"protocol\":37"), std::string::npos) << info.out;
    std::printf("%s", info.out.c_str());
}
