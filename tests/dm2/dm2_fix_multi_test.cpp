// zorv -f on binary DM2 files, end to end: which bytes the repair changes,
// the merge of an empty block into the block after it, files left
// unwritten, a write that fails part way, and a multi-level recording
// joined from two real ones.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dm2/dm2_test_support.h"
#include "support/process.h"

namespace {

std::string block(const std::string& messages) {
    return le32(static_cast<std::int32_t>(messages.size())) + messages;
}

// A DM2 file of these blocks' messages and the end marker.
std::string demo(const std::vector<std::string>& blocks) {
    std::string file;
    for (const std::string& messages : blocks) file += block(messages);
    return file + le32(-1);
}

std::string nops(std::size_t count) { return std::string(count, '\x06'); }
std::string stufftext(const std::string& text) { return bytes({11}) + cstr(text); }

std::string error_line(const std::string& detail, const std::string& text) {
    return std::string("zorv") + ": " + detail + ": " + text + "\n";
}

const std::string a_print = bytes({10, 2}) + cstr("hi\n");
const std::string fixed = "f.dm2 (DM2 bin) -> f.dm2 (DM2 bin) multi-level fixed\n";
const std::string nothing_found = "f.dm2 (DM2 bin) -> f.dm2 (DM2 bin) no reconnect found\n";

const std::string patterns[] = {
    std::string("\x0Breconnect\n", 11) + std::string(1, '\0'),
    "\x0B" "cmd configstrings ",
    "\x0B" "cmd baselines ",
    "\x0Brecord ",
    std::string("\x10\xFF\xFF", 3) + std::string(1, '\0'),
    "\x0Bprecache ",
    std::string("\x0A\x02Server restarted\n", 19) + std::string(1, '\0') + "\x08",
};

// How many times any repair pattern stands in the file.
int pattern_count(const std::string& file) {
    int count = 0;
    for (const std::string& pattern : patterns)
        for (std::size_t at = file.find(pattern); at != std::string::npos; at = file.find(pattern, at + 1)) ++count;
    return count;
}

// The message lengths of the file's blocks (-1 for the end marker).
std::vector<std::int32_t> block_lengths(const std::string& file) {
    std::vector<std::int32_t> lengths;
    for (std::size_t at = 0; at + 4 <= file.size();) {
        std::int32_t length;
        std::memcpy(&length, file.data() + at, 4);
        lengths.push_back(length);
        at += 4 + (length > 0 ? static_cast<std::size_t>(length) : 0);
    }
    return lengths;
}

}  // namespace

TEST(Dm2FixMulti, RepairsKeepEveryBlockInPlace) {
    const std::string serverdata =
        bytes({12}) + le32(34) + le32(7) + bytes({0}) + cstr("baseq2") + le16(0) + cstr("The Edge");
    std::string serverdata_fixed = serverdata;
    serverdata_fixed[9] = 1;
    const std::string twenty(20, '\x06');
    struct {
        const char* what;
        std::vector<std::string> blocks;  // as found
        std::string after;                // the whole file afterwards
    } cases[] = {
        {"a precache command", {stufftext("precache 4711\n")},
         demo({stufftext("precache\n") + nops(5)})},
        {"a reconnect text among other messages", {a_print + stufftext("reconnect\n") + a_print},
         demo({a_print + nops(12) + a_print})},
        {"configstrings and baselines requests",
         {stufftext("cmd configstrings 1 0\n") + a_print + stufftext("cmd baselines 1 0\n")},
         demo({nops(stufftext("cmd configstrings 1 0\n").size()) + a_print +
               nops(stufftext("cmd baselines 1 0\n").size())})},
        {"a record command", {stufftext("record demo2\n")}, demo({nops(stufftext("record demo2\n").size())})},
        {"a failed download", {a_print + bytes({16, 0xFF, 0xFF, 0})}, demo({a_print + nops(4)})},
        {"the restart notice",
         {bytes({10, 2}) + cstr("Server restarted\n") + bytes({8})},
         demo({bytes({10, 2}) + cstr("Server restarted\n") + nops(1)})},
        {"a leading reconnect", {bytes({8}) + a_print}, demo({nops(1) + a_print})},
        {"a reconnect alone in its block", {bytes({8})}, demo({nops(1)})},
        {"a reconnect alone in a block of 4 bytes", {bytes({8, 6, 6, 6})}, demo({nops(4)})},
        {"a reconnect after other messages, with its unicast byte", {a_print + bytes({0x88, 3}) + a_print},
         demo({a_print + nops(2) + a_print})},
        {"the demo flag of a leading serverdata", {serverdata}, demo({serverdata_fixed})},
        {"an empty block before a block of 20 bytes", {a_print, "", twenty},
         block(a_print) + le32(24) + nops(4) + twenty + le32(-1)},
        {"two empty blocks: the first two merge", {"", "", a_print},
         le32(4) + nops(4) + block(a_print) + le32(-1)},
        {"a pattern twice in a block", {stufftext("reconnect\n") + stufftext("reconnect\n")}, demo({nops(24)})},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        const std::string original = demo(c.blocks);
        write_file(dir.file("f.dm2"), original);
        process_result result = run_zorv({"-f", "f.dm2"}, dir.path);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, fixed);
        const std::string after = read_file(dir.file("f.dm2"));
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(after.size(), original.size());
    }
}

TEST(Dm2FixMulti, FilesWithoutAnythingToRepairAreNotWritten) {
    struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"no pattern at all", demo({a_print, a_print})},
        {"an empty block right before the end marker", demo({a_print, ""})},
        {"a file that ends after an empty block", block(a_print) + le32(0)},
        // A spawnbaseline of entity 1 at (-30.0, 31.875): its coords are the
        // bytes of a failed download.
        {"the bytes of a failed download inside an entity", demo({bytes({14, 0x03, 0x01, 0x10, 0xFF, 0xFF, 0x00})})},
        {"the bytes of a reconnect text at the end of a longer string", demo({stufftext("echo \x0Breconnect\n")})},
        {"a reconnect after a message of unknown id", demo({bytes({0x30, 8})})},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_file(dir.file("f.dm2"), c.file);
        const timespec before = backdate(dir.file("f.dm2"));
        process_result result = run_zorv({"-f", "f.dm2"}, dir.path);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, nothing_found);
        EXPECT_EQ(read_file(dir.file("f.dm2")), c.file);
        const timespec after = modified(dir.file("f.dm2"));
        EXPECT_EQ(after.tv_sec, before.tv_sec);
        EXPECT_EQ(after.tv_nsec, before.tv_nsec);
    }
}

// A file the decoder cannot read to its end, as the conversions cannot
// either, has message boundaries the repair cannot trust (a recording of an
// early protocol reads as messages of another): nothing in it is changed,
// not even a reconnect that reads as one, and a warning says so.
TEST(Dm2FixMulti, FilesWhoseMessagesCannotAllBeReadAreNotChanged) {
    const std::string reconnect_block = stufftext("reconnect\n");
    struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"a pattern split across two blocks", demo({reconnect_block, a_print + "\x0Breco", cstr("nnect\n")})},
        {"a configstrings request whose string ends past its block",
         demo({reconnect_block, "\x0B" "cmd configstrings 1"})},
        {"a temp_entity of a type without a layout", demo({reconnect_block, bytes({3, 31, 8})})},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_file(dir.file("f.dm2"), c.file);
        const timespec before = backdate(dir.file("f.dm2"));
        process_result result = run_zorv({"-f", "f.dm2"}, dir.path);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "f.dm2 (DM2 bin) -> f.dm2 (DM2 bin)\n" + std::string("zorv") +
                                  ": warning: f.dm2: its messages cannot all be read, so nothing in it is changed\n");
        EXPECT_EQ(read_file(dir.file("f.dm2")), c.file);
        EXPECT_EQ(modified(dir.file("f.dm2")).tv_sec, before.tv_sec);
    }
}

TEST(Dm2FixMulti, OtherFilesAreReportedOrRefused) {
    temp_dir dir;
    write_file(dir.file("a.dm2"), demo({stufftext("reconnect\n")}));
    write_file(dir.file("b.lmp"), std::string(30, '\0'));
    process_result result = run_zorv({"-f", "a.dm2", "b.lmp"}, dir.path);
    EXPECT_EQ(result.status, 20018 & 0xFF);
    EXPECT_EQ(result.err, "a.dm2 (DM2 bin) -> a.dm2 (DM2 bin) multi-level fixed\n" +
                              error_line("game type of b.lmp", "not supported yet"));
    EXPECT_EQ(read_file(dir.file("a.dm2")), demo({nops(12)}));
}

// A block that cannot be written in full: the part of it that was written
// gets its old bytes back, so the block is either the old one or the new
// one, never half of each. Blocks repaired before it stay repaired.
TEST(Dm2FixMulti, AFailingWriteLeavesNoBlockHalfWritten) {
    const std::string reconnect = stufftext("reconnect\n");
    const std::string filler(1000, '\x06');
    // Blocks at 0 (16 bytes), 16 (1028 bytes: reconnects at 20 and 1032) and 1044 (16 bytes).
    const std::vector<std::string> blocks = {reconnect, reconnect + filler + reconnect, reconnect};
    const std::string original = demo(blocks);
    const std::string first_fixed = demo({nops(12), blocks[1], blocks[2]});
    struct {
        const char* what;
        unsigned long limit;
        int status;
        std::string text;
        std::string after;
    } cases[] = {
        {"the second block's write stops at 1024", 1024, 20003 & 0xFF, "write error", first_fixed},
        {"the second block's write fails at once", 16, EFBIG, "File too large", first_fixed},
        {"the first block's write fails at once", 0, EFBIG, "File too large", original},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_file(dir.file("f.dm2"), original);
        process_result result = run_zorv_with_file_size_limit({"-f", "f.dm2"}, dir, c.limit);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, "f.dm2 (DM2 bin) -> f.dm2 (DM2 bin)\n" + error_line("f.dm2", c.text));
        EXPECT_EQ(read_file(dir.file("f.dm2")), c.after);
    }
}

// Two real recordings joined as a recording across a level change looks:
// the restart notice and a reconnect at the end of the first level, the
// empty block, the second level announced with demo flag 0, its client
// asked to fetch its configstrings and baselines and to precache.
TEST(Dm2FixMulti, AJoinedRealRecordingIsRepairedAndConvertsBack) {
    const std::vector<std::string> paths = real_dm2_paths();
    if (paths.empty()) GTEST_SKIP() << "the shared demo folder is absent; no real DM2 recordings";
    const std::string folder = std::filesystem::path(paths[0]).parent_path().string();
    std::string first = read_file(folder + "/libq2_test.dm2");
    std::string second = read_file(folder + "/3zb2ctf.dm2");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    first.resize(first.size() - 4);  // without its end marker
    ASSERT_EQ(second[4], 12) << "the second recording starts with its serverdata";
    second[4 + 9] = 0;  // the demo flag of a server's own recording
    const std::string restart = block(bytes({10, 2}) + cstr("Server restarted\n") + bytes({8}) + stufftext("reconnect\n"));
    const std::string joined =
        first + restart + le32(0) +
        second.substr(0, second.size() - 4) +
        block(stufftext("cmd configstrings 1 0\n") + stufftext("cmd baselines 1 0\n") +
              stufftext("precache 4711\n") + bytes({16, 0xFF, 0xFF, 0}) + stufftext("record next\n")) +
        le32(-1);
    EXPECT_EQ(pattern_count(joined), 7);

    temp_dir dir;
    write_file(dir.file("f.dm2"), joined);
    process_result result = run_zorv({"-f", "f.dm2"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, fixed);
    const std::string repaired = read_file(dir.file("f.dm2"));
    EXPECT_EQ(repaired.size(), joined.size());
    EXPECT_EQ(pattern_count(repaired), 0);
    const std::vector<std::int32_t> lengths = block_lengths(repaired);
    EXPECT_EQ(lengths.size(), block_lengths(joined).size() - 1) << "the empty block is merged";
    for (std::size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_NE(lengths[i], 0) << "block " << i;
    // The empty block and the second level's first block are one block now.
    const std::size_t second_start = first.size() + restart.size();
    EXPECT_EQ(repaired.substr(second_start, 12),
              le32(block_lengths(second)[0] + 4) + nops(4) + bytes({12, 34, 0, 0}));
    EXPECT_EQ(repaired[second_start + 8 + 9], 1) << "the demo flag";

    // The repaired file converts to text and back to the same bytes.
    result = run_zorv({"-s", "f.dm2", "f.txt"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.err;
    result = run_zorv({"-l", "f.txt", "back.dm2"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir.file("back.dm2")), repaired);

    // A second repair finds nothing and writes nothing.
    const timespec before = backdate(dir.file("f.dm2"));
    result = run_zorv({"-f", "f.dm2"}, dir.path);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, nothing_found);
    EXPECT_EQ(read_file(dir.file("f.dm2")), repaired);
    EXPECT_EQ(modified(dir.file("f.dm2")).tv_sec, before.tv_sec);
    EXPECT_EQ(modified(dir.file("f.dm2")).tv_nsec, before.tv_nsec);
}
