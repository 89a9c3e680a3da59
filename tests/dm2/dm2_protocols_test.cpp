// The DM2 protocols the conversions take and refuse: protocol 26 (its
// `frame` has no suppress count) comes back byte for byte both ways; 25
// (whose serverdata has id 7) and every number outside 26 to 34 are
// summarised with their number and refused by every conversion and the
// repair with "protocol N is not supported", from a binary and from a text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/runtime.h"
#include "support/process.h"
#include "support/tree_dump.h"

namespace {

// The low 8 bits of the status, as the system passes it on.
constexpr int UNSUPPORTED_STATUS = ERR_UNSUPPORTED_PROTOCOL & 0xFF;

std::string block(const std::string& messages) { return le32(static_cast<std::int32_t>(messages.size())) + messages; }

std::string serverdata(int id, int protocol) {
    return bytes({id}) + le32(protocol) + le32(0x1247C) + bytes({1}) + cstr("baseq2") + le16(0) + cstr("q2dm1");
}

// A recording: the serverdata of `protocol` (with `id`), a configstring,
// and a frame of protocol 26's layout when `frame26`, else of 34's.
std::string recording(int id, int protocol, bool frame26) {
    const std::string frame = bytes({20}) + le32(5) + le32(4) + (frame26 ? std::string() : bytes({0})) + bytes({0}) +
                              bytes({17}) + le16(0x0800) + bytes({90}) + le32(0) + bytes({18, 0, 0});
    return block(serverdata(id, protocol) + bytes({13}) + le16(33) + cstr("maps/q2dm1.bsp")) + block(frame) + le32(-1);
}

std::string refusal(const std::string& file, int protocol) {
    return std::string("zorv") + ": " + file + ": protocol " + std::to_string(protocol) + " is not supported\n";
}

}  // namespace

TEST(Dm2Protocols, Protocol26ComesBackByteForByteThroughEveryConversion) {
    temp_dir dir;
    const std::string original = recording(12, 26, true);
    write_file(dir.file("a.dm2"), original);
    EXPECT_EQ(run_zorv({"-s", "a.dm2", "a.txt"}, dir.path).status, 0);
    const std::string text = read_file(dir.file("a.txt"));
    EXPECT_NE(text.find("serverversion 26;"), std::string::npos) << text;
    EXPECT_EQ(text.find("uk_b1"), std::string::npos) << "a protocol 26 frame has no suppress count:\n" << text;
    EXPECT_EQ(run_zorv({"-l", "a.txt", "b.dm2"}, dir.path).status, 0);
    EXPECT_EQ(run_zorv({"-l", "a.dm2", "c.dm2"}, dir.path).status, 0);
    EXPECT_EQ(run_zorv({"-s", "a.txt", "d.txt"}, dir.path).status, 0);
    EXPECT_EQ(run_zorv({"-l", "d.txt", "e.dm2"}, dir.path).status, 0);
    for (const char* copy : {"b.dm2", "c.dm2", "e.dm2"}) EXPECT_EQ(read_file(dir.file(copy)), original) << copy;

    // A protocol 26 text whose frame has the byte 34 reads is refused, as
    // the reader would read the message after it from the wrong place.
    std::string with_count = text;
    with_count.replace(with_count.find("seq2 4;"), 7, "seq2 4;\r\n  uk_b1 0;");
    write_file(dir.file("f.txt"), with_count);
    const process_result refused = run_zorv({"-l", "f.txt", "f.dm2"}, dir.path);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("uk_b1 is read without it at protocol 26"), std::string::npos) << refused.err;
}

TEST(Dm2Protocols, UnknownProtocolsAreSummarisedAndRefusedNamingTheNumber) {
    struct refusal_case {
        int id;  // of the serverdata: 7 for protocol 25
        int protocol;
    };
    const refusal_case cases[] = {{7, 25}, {12, 25}, {12, 24}, {12, 35}, {12, 36},   {12, 56},
                                  {12, 1038}, {12, 2022}, {12, 2023}, {12, 3434}, {12, 3436}};
    temp_dir dir;
    for (const refusal_case& c : cases) {
        const std::string what = "protocol " + std::to_string(c.protocol) + " with id " + std::to_string(c.id);
        write_file(dir.file("a.dm2"), recording(c.id, c.protocol, false));
        const process_result info = run_zorv({"-i", "a.dm2"}, dir.path);
        EXPECT_EQ(info.status, 0) << what;
        EXPECT_EQ(info.err, "a.dm2: Quake II (DM2 bin), 3 frames, protocol " + std::to_string(c.protocol) +
                                " (not supported)\n")
            << what;
        const process_result json = run_zorv({"-i", "--json", "a.dm2"}, dir.path);
        EXPECT_NE(json.out.find("\"protocol\":" + std::to_string(c.protocol) + ",\"protocol_supported\":false"),
                  std::string::npos)
            << what << ": " << json.out;

        for (const char* action : {"-s", "-l"}) {
            const process_result run = run_zorv({action, "a.dm2", "out"}, dir.path);
            EXPECT_EQ(run.status, UNSUPPORTED_STATUS) << what << " " << action;
            EXPECT_NE(run.err.find(refusal("a.dm2", c.protocol)), std::string::npos) << what << ": " << run.err;
            EXPECT_FALSE(std::filesystem::exists(dir.file("out"))) << what << " " << action;
        }
        const std::string before = read_file(dir.file("a.dm2"));
        const process_result fix = run_zorv({"-f", "a.dm2"}, dir.path);
        EXPECT_EQ(fix.status, UNSUPPORTED_STATUS) << what;
        EXPECT_NE(fix.err.find(refusal("a.dm2", c.protocol)), std::string::npos) << what << ": " << fix.err;
        EXPECT_EQ(read_file(dir.file("a.dm2")), before) << what;
    }
    // A text announcing such a protocol is refused at its serverdata, to
    // binary and to text.
    write_file(dir.file("a.dm2"), recording(12, 34, false));
    ASSERT_EQ(run_zorv({"-s", "a.dm2", "a.txt"}, dir.path).status, 0);
    std::string text = read_file(dir.file("a.txt"));
    text.replace(text.find("serverversion 34;"), 17, "serverversion 3436;");
    write_file(dir.file("b.txt"), text);
    for (const char* action : {"-s", "-l"}) {
        const process_result run = run_zorv({action, "b.txt", "out"}, dir.path);
        EXPECT_EQ(run.status, UNSUPPORTED_STATUS) << action;
        EXPECT_NE(run.err.find("protocol 3436 is not supported"), std::string::npos) << action << ": " << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out"))) << action;
    }
}

TEST(Dm2Protocols, TheEarlyReleaseRecordingIsSummarisedAndRefused) {
    const std::string path = std::filesystem::path(SHARED_DEMOS_DIR).parent_path().string() +
                             "/demos2/dm2/q2demo314_demo1_proto25.dm2";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
    const process_result info = run_zorv({"-i", path});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, path + ": Quake II (DM2 bin), 590 frames, protocol 25 (not supported)\n");
    temp_dir dir;
    for (const char* action : {"-s", "-l"}) {
        const process_result run = run_zorv({action, path, dir.file("out")});
        EXPECT_EQ(run.status, UNSUPPORTED_STATUS) << action;
        EXPECT_NE(run.err.find(refusal(path, 25)), std::string::npos) << action << ": " << run.err;
        EXPECT_EQ(run.err.find("bad DM2 file"), std::string::npos) << run.err;
    }
}
