// zorv -f on binary DEM files, end to end: which reconnect messages become
// `nop` bytes, which bytes stay, files left unwritten, and writes that fail
// part way. The files are built here from their messages.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "dem/dem_test_support.h"
#include "dem/dem_write_support.h"
#include "support/process.h"

namespace {

const std::string reconnect = bytes({9}) + cstr("reconnect\n");
const std::string nops12(12, '\x01');
const std::string a_time = bytes({7}) + lefloat(2.5f);
const std::string a_print = bytes({8}) + cstr("bye\n");

std::string error_line(const std::string& detail, const std::string& text) {
    return std::string("zorv") + ": " + detail + ": " + text + "\n";
}

// A DEM file with the default CD track and these blocks' messages.
std::string demo(const std::vector<std::string>& blocks) {
    std::string file = "-1\n";
    for (const std::string& messages : blocks) file += block_bytes(messages);
    return file;
}

const std::string announcement = "f.dem (DEM bin) -> f.dem (DEM bin) multi-level fixed\n";
// The announcement of a repair that found nothing to change, and of one cut
// short by an error (the error line ends it).
const std::string nothing_found = "f.dem (DEM bin) -> f.dem (DEM bin) no reconnect found\n";
const std::string cut_short = "f.dem (DEM bin) -> f.dem (DEM bin)\n";

}  // namespace

TEST(DemFixMulti, ReconnectMessagesBecomeNops) {
    struct {
        const char* what;
        std::vector<std::string> blocks;  // as found
        std::vector<std::string> fixed;   // as they must be afterwards
    } cases[] = {
        {"one in a block", {a_time, a_time + reconnect + a_print, bytes({1})},
         {a_time, a_time + nops12 + a_print, bytes({1})}},
        {"two back to back", {reconnect + reconnect + bytes({1})}, {nops12 + nops12 + bytes({1})}},
        {"one in each of two blocks", {reconnect, a_print + reconnect}, {nops12, a_print + nops12}},
        {"after a bad message, decoding goes on", {bytes({0}) + reconnect}, {bytes({0}) + nops12}},
        {"a stufftext with more commands stays", {bytes({9}) + cstr("reconnect\nwait\n") + reconnect},
         {bytes({9}) + cstr("reconnect\nwait\n") + nops12}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_file(dir.file("f.dem"), demo(c.blocks));
        process_result result = run_zorv({"-f", "f.dem"}, dir.path);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, announcement);
        EXPECT_EQ(read_file(dir.file("f.dem")), demo(c.fixed));
    }
}

// The same twelve bytes that are no message of their own are left alone:
// overwriting them would break the message around them and every one after.
TEST(DemFixMulti, FilesWithoutAReconnectMessageAreNotWritten) {
    struct {
        const char* what;
        std::vector<std::string> blocks;
    } cases[] = {
        {"no pattern at all", {a_time, a_print}},
        {"split across two blocks", {a_time + reconnect.substr(0, 5), reconnect.substr(5) + bytes({1})}},
        {"at the end of a printed string", {bytes({8}) + "x" + reconnect + bytes({1})}},
        {"in a stufftext that starts with a tab", {bytes({9}) + "\t" + reconnect.substr(1)}},
        // A particle's eleven field bytes, then a `bad` message (0).
        {"across the fields of another message", {bytes({18}) + reconnect + bytes({1})}},
        {"after a message id the decoder does not know", {bytes({60}) + reconnect}},
        {"an empty block", {""}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        const std::string original = demo(c.blocks);
        write_file(dir.file("f.dem"), original);
        const timespec before = backdate(dir.file("f.dem"));
        process_result result = run_zorv({"-f", "f.dem"}, dir.path);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, nothing_found);
        EXPECT_EQ(read_file(dir.file("f.dem")), original);
        const timespec after = modified(dir.file("f.dem"));
        EXPECT_EQ(after.tv_sec, before.tv_sec);
        EXPECT_EQ(after.tv_nsec, before.tv_nsec);
    }
}

TEST(DemFixMulti, GoesThroughTheFilesInOrderUntilOneIsOfNoKnownKind) {
    temp_dir dir;
    write_file(dir.file("a.dem"), demo({reconnect}));
    write_file(dir.file("b.lmp"), std::string(30, '\0'));
    write_file(dir.file("c.dem"), demo({reconnect}));
    process_result result = run_zorv({"-f", "a.dem", "b.lmp", "c.dem"}, dir.path);
    EXPECT_EQ(result.status, 20018 & 0xFF);
    EXPECT_EQ(result.err, "a.dem (DEM bin) -> a.dem (DEM bin) multi-level fixed\n" +
                              error_line("game type of b.lmp", "not supported yet"));
    EXPECT_EQ(read_file(dir.file("a.dem")), demo({nops12}));
    EXPECT_EQ(read_file(dir.file("c.dem")), demo({reconnect}));
}

// "-" stands for standard output only where a binary is written; here it is
// the file of that name.
TEST(DemFixMulti, AFileNamedDashIsRepairedInPlace) {
    temp_dir dir;
    write_file(dir.file("-"), demo({a_time + reconnect}));
    process_result result = run_zorv({"-f", "-"}, dir.path);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "- (DEM bin) -> - (DEM bin) multi-level fixed\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(dir.file("-")), demo({a_time + nops12}));
}

TEST(DemFixMulti, AReadOnlyFileIsRefusedUntouched) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: a read-only file can still be opened for writing";
    temp_dir dir;
    write_file(dir.file("f.dem"), demo({reconnect}));
    chmod(dir.file("f.dem").c_str(), 0444);
    process_result result = run_zorv({"-f", "f.dem"}, dir.path);
    EXPECT_EQ(result.status, EACCES);
    EXPECT_EQ(result.err, error_line("f.dem", "Permission denied"));
    EXPECT_EQ(read_file(dir.file("f.dem")), demo({reconnect}));
}

// A block that cannot be written in full: the part of it that was written
// gets its old bytes back, so the block is either the old one or the new
// one, never half of each. Blocks repaired before it stay repaired.
TEST(DemFixMulti, AFailingWriteLeavesNoBlockHalfWritten) {
    const std::string filler(1000, '\x01');  // nop messages
    // Blocks at 3 (33 bytes), 36 (1040 bytes: reconnects at 52 and 1064) and
    // 1076 (28 bytes).
    const std::vector<std::string> blocks = {a_time + reconnect, reconnect + filler + reconnect, reconnect};
    const std::string original = demo(blocks);
    const std::string first_fixed = demo({a_time + nops12, blocks[1], blocks[2]});
    struct {
        const char* what;
        rlim_t limit;
        int status;
        std::string text;
        std::string after;
    } cases[] = {
        {"the second block's write stops at 1024", 1024, 20003 & 0xFF, "write error", first_fixed},
        {"the second block's write fails at once", 36, EFBIG, "File too large", first_fixed},
        {"the first block's write fails at once", 3, EFBIG, "File too large", original},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_file(dir.file("f.dem"), original);
        process_result result = run_zorv_with_file_size_limit({"-f", "f.dem"}, dir, c.limit);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, cut_short + error_line("f.dem", c.text));
        EXPECT_EQ(read_file(dir.file("f.dem")), c.after);
    }
}

// Converted to text with the mark-step option, a removed reconnect takes its
// offset comment with it: a block that held only the reconnect disappears,
// and no comment is left for a message that is not there.
TEST(DemFixMulti, OffsetCommentsGoWithTheirReconnect) {
    temp_dir dir;
    write_file(dir.file("f.dem"), demo({a_time + a_print, reconnect, a_time + reconnect + a_print}));
    process_result result = run_zorv({"-s", "-f", "-m", "1", "f.dem", "f.txt"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string text = read_file(dir.file("f.txt"));
    EXPECT_EQ(text,
              "// source: DEM binary file f.dem\r\n"
              "\r\n"
              "track \"-1\\n\"; // default track\r\n"
              "block { // 0\r\n"
              " camera 1.50000000 -90.2500000 0.100000001;\r\n"
              "  // 0x00000013\r\n"
              " time 2.50000000s;\r\n"
              "  // 0x00000018\r\n"
              " print \"bye\\n\";\r\n"
              "}\r\n"
              "block { // 2\r\n"
              " camera 1.50000000 -90.2500000 0.100000001;\r\n"
              "  // 0x0000004A\r\n"
              " time 2.50000000s;\r\n"
              "  // 0x0000005B\r\n"
              " print \"bye\\n\";\r\n"
              "}\r\n");
}
