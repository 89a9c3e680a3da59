// QWD files as containers: recognition of binary and text files, the
// summary line, reading blocks, and the dispatcher's QWD row.
#include <gtest/gtest.h>

#include <fstream>

#include "common/runtime.h"
#include "qwd/qwd_test_support.h"
#include "support/process.h"

namespace {

// Outcome of one run_catching call: status stays 0 when the action returns normally and otherwise
// holds the fatal_exit status; err holds everything written to stderr while the action ran, on
// either path.
struct fatal_result {
    int status = 0;
    std::string err;
};

// Runs `action` in process; a fatal error ends it with its status.
template <typename Action>
fatal_result run_catching(Action action) {
    // Fatal errors must throw fatal_exit rather than end the process, or a failing case would stop
    // the whole test binary instead of being caught below.
    install_throwing_fatal_hook();
    // Capture starts before the action so the fatal message is included; the catch does not
    // rethrow, so GetCapturedStderr always runs and capture never stays switched on.
    testing::internal::CaptureStderr();
    fatal_result result;
    try {
        action();
    } catch (const fatal_exit& e) {
        result.status = e.status;
    }
    result.err = testing::internal::GetCapturedStderr();
    return result;
}

// Reads every block of the file; the number read, or -1 after a fatal error.
long read_all_blocks(const std::string& path) {
    // A fatal error in qwd_read_block throws straight out of this function, past qwd_close and the
    // return, so the caller's variable keeps whatever it held before the call.
    qwd_record record;
    qwd_open(record, path.c_str(), "rb");
    auto buffer = std::make_unique<message_buffer>();
    long count = 0;
    // qwd_more_blocks is checked before every read, so an empty file returns 0 without calling
    // qwd_read_block at all.
    while (qwd_more_blocks(record)) {
        qwd_read_block(record, *buffer);
        ++count;
    }
    qwd_close(record);
    return count;
}

// Three valid blocks in a row: a client block of 36 zero bytes, a sequenced block holding the
// single message byte 27, and a frame block with sequences 1 and 2. Several cases below cut it
// short or add to it.
const std::string one_of_each =
    qwd_client_block(std::string(36, '\0')) + qwd_sequenced_block(bytes({27})) + qwd_frame_block(1, 2);

}  // namespace

// qwd_detect_binary gives the block count only when the blocks chain exactly to the end of the
// file, and 0 otherwise: a missing last byte, one extra byte, a cut length field, a negative
// length or type 3 all give 0. A server block of 65537 bytes still counts as 1 here; its length is
// refused only when the block is read (see BlocksAndTheirLimits).
TEST(QwdDetect, BinaryBlockChains) {
    temp_dir dir;
    const struct {
        const char* what;
        std::string bytes;
        long blocks;
    } cases[] = {
        {"empty file", "", 0},
        {"one frame block", qwd_frame_block(1, 2), 1},
        {"one block of each type", one_of_each, 3},
        {"a server block longer than the reader takes: found when read", qwd_server_block(std::string(65537, 'x')), 1},
        {"type 3", lefloat(0) + bytes({3}) + std::string(8, '\0'), 0},
        {"cut inside the last block", one_of_each.substr(0, one_of_each.size() - 1), 0},
        {"a byte after the last block", one_of_each + "x", 0},
        {"cut inside a length field", lefloat(0) + bytes({1, 0}), 0},
        {"negative length", lefloat(0) + bytes({1}) + le32(-1), 0},
    };
    for (const auto& c : cases) {
        // The same path is rewritten for every case, so no earlier case's bytes survive into the
        // next.
        const std::string path = dir.file("t.qwd");
        write_file(path, c.bytes);
        EXPECT_EQ(qwd_detect_binary(path.c_str()), c.blocks) << c.what;
    }
    // A missing file and a directory both give 0 rather than a fatal error.
    EXPECT_EQ(qwd_detect_binary(dir.file("missing.qwd").c_str()), 0);
    EXPECT_EQ(qwd_detect_binary(dir.path.c_str()), 0) << "a directory";
}

// A text is taken as QWD when its first statement, after blank lines, CRLF line ends, tabs and //
// comment lines, is cblock, sblock or fblock. A DEM text opening with track or block is refused,
// and so is a file under 20 bytes even when it starts with fblock.
TEST(QwdDetect, TextByItsFirstStatement) {
    temp_dir dir;
    const struct {
        const char* what;
        std::string text;
        bool qwd;
    } cases[] = {
        {"blank and comment lines before a cblock", "\r\n  // source: x\r\n\t// more\r\ncblock {\r\n time 0s;\r\n}\r\n",
         true},
        {"sblock", "sblock {\n time 0.5s;\n connless {\n  ping;\n }\n}\n", true},
        {"fblock", "fblock {\n time 0s;\n seq1 1;\n seq2 2;\n}\n", true},
        {"a DEM text", "track \"-1\\n\";\nblock {\n camera 0.0 0.0 0.0;\n}\n", false},
        {"shorter than 20 bytes", "fblock { }        ", false},
        {"another word first", "// c\nblock {\n camera 0.0 0.0 0.0;\n}\n", false},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("t.txt");
        write_file(path, c.text);
        EXPECT_EQ(qwd_detect_text(path.c_str()), c.qwd) << c.what;
    }
}

TEST(QwdInfo, SummaryLines) {
    temp_dir dir;
    const std::string binary = dir.file("b.qwd"), text = dir.file("t.txt"), empty = dir.file("e.qwd");
    write_file(binary, one_of_each);
    write_file(text, "// comment\ncblock {\n time 0s;\n}\n");
    write_file(empty, "");
    // Several files in one run; a file of another kind is reported and the
    // run goes on, ending with the status of the file that failed.
    process_result r = run_zorv({"-i", binary, text, empty, "-g", "quakeworld"});
    // Exit statuses keep only their low 8 bits, so the expected code is masked the same way.
    EXPECT_EQ(r.status, ERR_BAD_QWD & 0xFF) << r.err;
    // The count is of blocks, not of frame blocks: one_of_each holds one frame block yet reports
    // 3. The text summary carries no count.
    const std::string lines = binary + ": QuakeWorld (QWD bin), 3 frames\n" + text + ": QuakeWorld (QWD txt)\n";
    // Only the start is compared, because the empty file's error follows the two summary lines.
    EXPECT_EQ(r.err.substr(0, lines.size()), lines);
    // The search starts after the two summaries, so it finds the error that follows them; the
    // empty file holds no blocks and is refused even under -g quakeworld.
    EXPECT_NE(r.err.find(": " + empty + ": bad QWD file\n", lines.size()), std::string::npos) << r.err;
    // Without a forced game, the content test finds the binary.
    r = run_zorv({"-i", binary});
    // Without -g, the binary is recognised by its content, and its summary is all that reaches
    // stderr.
    EXPECT_EQ(r.err, binary + ": QuakeWorld (QWD bin), 3 frames\n");
}

// A server packet of up to 65536 bytes reads; 65537 bytes or a negative length is ERR_BAD_QWD,
// while an unknown type 3 or a file ending inside a block is ERR_READ. Each error message must
// name the file.
TEST(QwdRead, BlocksAndTheirLimits) {
    temp_dir dir;
    const struct {
        const char* what;
        std::string bytes;
        // 0 here means no fatal error was expected; the error text is then left empty.
        int status;  // 0: every block read
        const char* error;
    } cases[] = {
        {"one of each", one_of_each, 0, ""},
        {"the longest packet", qwd_server_block(std::string(65536, '\0')), 0, ""},
        {"a packet of 3643 bytes, as real recordings hold", qwd_server_block(std::string(3643, '\0')), 0, ""},
        {"one byte longer", qwd_server_block(std::string(65537, '\0')), ERR_BAD_QWD, "bad QWD file"},
        {"negative length", lefloat(0) + bytes({1}) + le32(-5) + std::string(8, '\0'), ERR_BAD_QWD, "bad QWD file"},
        {"type 3", lefloat(0) + bytes({3}) + std::string(8, '\0'), ERR_READ, "read error"},
        {"cut inside a client block", qwd_client_block(std::string(35, '\0')), ERR_READ, "read error"},
        {"cut inside a server packet", qwd_server_block("abc").substr(0, 10), ERR_READ, "read error"},
        {"cut before the type", lefloat(0), ERR_READ, "read error"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("t.qwd");
        write_file(path, c.bytes);
        long blocks = 0;
        // blocks stays 0 when a fatal error is thrown, since the assignment never happens.
        fatal_result r = run_catching([&] { blocks = read_all_blocks(path); });
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find(": " + path + ": " + c.error + "\n"), std::string::npos) << c.what << ": " << r.err;
        } else {
            // Only checks that some block was read, not the exact count.
            EXPECT_GT(blocks, 0) << c.what;
        }
    }
}

// Covers the four QWD conversions the dispatcher offers, and what -f does to a stufftext
// "reconnect\n" in each.
TEST(QwdDispatch, ConversionsOfTheQwdRow) {
    temp_dir dir;
    const std::string binary = dir.file("b.qwd");
    // Message 9 with "reconnect\n" in a sequenced block with sequences 2 and 1, then a frame block
    // at time 0.5 with sequences 1 and 2.
    write_file(binary, qwd_sequenced_block(bytes({9}) + cstr("reconnect\n"), 2, 1) + qwd_frame_block(1, 2, 0.5f));

    process_result r = run_zorv({"-s", binary, dir.file("b.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, binary + " (QWD bin) -> " + dir.file("b.txt") + " (QWD txt)\n");
    // The text writer uses CRLF line ends, times with eight decimals, and a first line naming the
    // source file.
    const std::string text =
        "// source: QWD binary file " + binary + "\r\n\r\nsblock {\r\n time 0.00000000s;\r\n seq1 2;\r\n seq2 1;\r\n"
        " stufftext \"reconnect\\n\";\r\n}\r\nfblock {\r\n time 0.50000000s;\r\n seq1 1;\r\n seq2 2;\r\n}\r\n";
    EXPECT_EQ(read_file(dir.file("b.txt")), text);
    // Binary to text passes the reconnect through whatever -f says; text
    // to text obeys it.
    r = run_zorv({"-s", "-f", binary, dir.file("f.txt")});
    EXPECT_EQ(r.err, binary + " (QWD bin) -> " + dir.file("f.txt") + " (QWD txt)\n");
    // Everything from the first CRLF on is compared, skipping the source line. The stderr line
    // above carries no "multi-level fixed" suffix, so -f changes nothing on binary-to-text.
    EXPECT_EQ(read_file(dir.file("f.txt")).substr(read_file(dir.file("f.txt")).find("\r\n")),
              text.substr(text.find("\r\n")));
    r = run_zorv({"-s", "-f", dir.file("b.txt"), dir.file("c.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, dir.file("b.txt") + " (QWD txt) -> " + dir.file("c.txt") + " (QWD txt) multi-level fixed\n");
    // Text to text under -f removes the stufftext, and the stderr line says so.
    EXPECT_EQ(read_file(dir.file("c.txt")).find("reconnect"), std::string::npos);

    // Binary output: from the binary and from its text the same bytes come
    // back, with the reconnect taken out under -f.
    r = run_zorv({"-l", binary, dir.file("out.qwd")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, binary + " (QWD bin) -> " + dir.file("out.qwd") + " (QWD bin)\n");
    EXPECT_EQ(read_file(dir.file("out.qwd")), read_file(binary));
    r = run_zorv({"-l", dir.file("b.txt"), dir.file("out.qwd")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, dir.file("b.txt") + " (QWD txt) -> " + dir.file("out.qwd") + " (QWD bin)\n");
    EXPECT_EQ(read_file(dir.file("out.qwd")), read_file(binary));
    r = run_zorv({"-l", "-f", binary, dir.file("fixed.qwd")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, binary + " (QWD bin) -> " + dir.file("fixed.qwd") + " (QWD bin) multi-level fixed\n");
    // Under -f the stufftext message is removed but its sequenced block stays, empty, with the
    // same sequences 2 and 1.
    EXPECT_EQ(read_file(dir.file("fixed.qwd")), qwd_sequenced_block("", 2, 1) + qwd_frame_block(1, 2, 0.5f));
    // A forced game takes an unrecognised file as binary QWD.
    write_file(dir.file("junk"), "junk");
    r = run_zorv({"-g", "W", "-s", dir.file("junk"), dir.file("j.txt")});
    // The 4-byte file is too short to hold a block, so taking it as binary QWD ends in a read
    // error.
    EXPECT_EQ(r.status, ERR_READ & 0xFF) << r.err;
}
