// The real recordings of the shared demo folder through the built zorv:
//   zorv -s in.dem a.txt, then zorv -l a.txt b.dem: b.dem holds the blocks
//     of in.dem again, less those holding only their camera; a block whose
//     bytes differ must decode to the same tree (the writer rebuilds field
//     bits from the fields present) and is listed with its first differing
//     message;
//   zorv -l in.dem c.dem: the same bytes as b.dem;
//   zorv -s a.txt d.txt: the text of a.txt again, apart from its source line
//     and the comments the decoder adds (a parsed text keeps none);
//   zorv -f on a copy: each reconnect message the decoder finds whole
//     becomes twelve nop bytes and nothing else changes.
// Every recording of protocol 15, 666 or 999 must pass; the counts per
// protocol are printed. Skipped when the folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>

#include "common/runtime.h"
#include "dem/dem.h"
#include "dem/dem_convert.h"
#include "dem/dem_test_support.h"
#include "dem/dem_write_support.h"
#include "support/process.h"
#include "support/text_compare.h"

namespace {

std::int32_t le32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(value);
}

// The blocks of a DEM file from offset `track_length`; false when they do
// not end exactly at the end of the file.
bool split_blocks(const std::string& file, std::size_t track_length, std::vector<std::string>& blocks) {
    std::size_t at = track_length;
    while (at + DEM_BLOCK_HEADER_SIZE <= file.size()) {
        const std::int32_t length = le32_at(file, at);
        const std::size_t size = DEM_BLOCK_HEADER_SIZE + static_cast<std::size_t>(length);
        if (length < 0 || length > DEM_MAX_MESSAGE_LENGTH || at + size > file.size()) return false;
        blocks.push_back(file.substr(at, size));
        at += size;
    }
    return at == file.size();
}

// Decodes a block with `record` (which has seen the blocks before it);
// null when the decoder refuses it. The caller captures standard error (a
// refusal's line) around its whole loop; one buffer serves every block.
node_ptr decode(const std::string& block, dem_record& record) {
    static const std::unique_ptr<message_buffer> buffer = std::make_unique<message_buffer>();
    load_block(*buffer, record, block);
    node_ptr tree;
    try {
        tree.reset(dem_decode_block(*buffer, record, false));
    } catch (const fatal_exit&) {
    }
    return tree;
}

// Standard error captured for the life of the object.
struct captured_stderr {
    captured_stderr() { testing::internal::CaptureStderr(); }
    ~captured_stderr() { testing::internal::GetCapturedStderr(); }
    captured_stderr(const captured_stderr&) = delete;
    captured_stderr& operator=(const captured_stderr&) = delete;
};

// The server version of the first serverinfo message; 0 when there is none
// (or the blocks before it do not decode).
int protocol_of(const std::vector<std::string>& blocks) {
    vocabulary_select(dem_vocabulary);
    auto record = test_record("in.dem");
    captured_stderr quiet;
    for (const std::string& block : blocks) {
        node_ptr tree = decode(block, *record);
        if (!tree) return 0;
        for (const node* message = node_children(tree.get()); message != nullptr; message = message->next)
            if (message->type == KW_SERVERINFO) return node_int(node_children(node_children(message)));
    }
    return 0;
}

// The keyword of the message of `block` that holds byte `offset`.
std::string message_at(const std::string& block, std::size_t offset) {
    if (offset < DEM_BLOCK_HEADER_SIZE) return "camera";
    auto record = test_record("scratch.dem");
    auto buffer = std::make_unique<message_buffer>();
    load_block(*buffer, *record, block);
    buffer->position = DEM_BLOCK_HEADER_SIZE;
    while (buffer->position < buffer->end && !buffer->overrun) {
        node_ptr message(dem_decode_message(*buffer, *record));
        if (offset < buffer->position) return vocabulary_keyword(message->type);
    }
    return "end of block";
}

struct demo_report {
    std::string name;
    int protocol = 0;
    long blocks = 0;           // blocks of the recording
    long same = 0;             // written back with their own bytes
    long dropped = 0;          // only their camera: not written
    long rebuilt = 0;          // other bytes, same tree
    std::map<std::string, long> rebuilt_at;  // first differing message of those
    long reconnects = 0;       // replaced by -f
    std::vector<std::string> problems;
};

void check_round_trip(const std::vector<std::string>& original, const std::vector<std::string>& back,
                      demo_report& report) {
    vocabulary_select(dem_vocabulary);
    auto original_decoder = test_record("in.dem");
    auto back_decoder = test_record("b.dem");
    captured_stderr quiet;
    std::size_t next = 0;
    for (std::size_t number = 0; number < original.size(); ++number) {
        const std::string& block = original[number];
        node_ptr tree = decode(block, *original_decoder);
        if (block.size() == DEM_BLOCK_HEADER_SIZE) {
            ++report.dropped;
            continue;
        }
        if (next >= back.size()) {
            report.problems.push_back("block " + std::to_string(number) + " and later ones are missing");
            return;
        }
        const std::string& again = back[next++];
        node_ptr again_tree = decode(again, *back_decoder);
        if (again == block) {
            ++report.same;
            continue;
        }
        const std::size_t differ = static_cast<std::size_t>(
            std::mismatch(block.begin() + 4, block.end(), again.begin() + 4, again.end()).first - block.begin());
        const std::string where = message_at(block, differ);
        if (tree && again_tree && dump_tree(tree.get()) == dump_tree(again_tree.get())) {
            ++report.rebuilt;
            ++report.rebuilt_at[where];
        } else {
            report.problems.push_back("block " + std::to_string(number) + " changed at its " + where +
                                      " message");
        }
    }
    if (next != back.size()) report.problems.push_back("more blocks written than read");
}

void check_text_again(const std::string& first, const std::string& again, demo_report& report) {
    const std::string difference = text_again_difference(first, again);
    if (!difference.empty()) report.problems.push_back(difference);
}

// What the repair must give: every `stufftext` "reconnect\n" the decoder
// finds as a whole message becomes twelve nop bytes; the same bytes inside a
// longer string or inside another message's fields stay. The decoder's
// offset comments say where each message starts.
std::string expected_fix(const std::string& file, std::size_t track_length, const std::vector<std::string>& blocks,
                         long& replaced) {
    const std::string pattern(reinterpret_cast<const char*>(DEM_RECONNECT_PATTERN), DEM_RECONNECT_SIZE);
    std::string expected = file;
    vocabulary_select(dem_vocabulary);
    auto record = test_record("f.dem");
    auto buffer = std::make_unique<message_buffer>();
    std::size_t offset = track_length;
    for (const std::string& block : blocks) {
        std::memcpy(buffer->data, block.data(), block.size());
        message_buffer_load(*buffer, block.size(), static_cast<long>(offset));
        node_ptr tree(dem_decode_block(*buffer, *record, true));
        const char* mark = nullptr;
        for (const node* n = node_children(tree.get()); n != nullptr; n = n->next) {
            if (n->type == NODE_EMPTY) {
                mark = n->comment;
                continue;
            }
            const node* text = n->type == KW_STUFFTEXT ? node_children(n) : nullptr;
            if (mark != nullptr && text != nullptr && std::strcmp(node_string(text), "reconnect\n") == 0) {
                const std::size_t at = std::strtoul(mark, nullptr, 16);
                // A message cut by the block's end is not whole.
                if (expected.compare(at, DEM_RECONNECT_SIZE, pattern) == 0) {
                    expected.replace(at, DEM_RECONNECT_SIZE, std::string(DEM_RECONNECT_SIZE, '\x01'));
                    ++replaced;
                }
            }
            mark = nullptr;
        }
        offset += block.size();
    }
    return expected;
}

void check_fix(const std::string& original, const std::string& fixed, const std::string& expected,
               demo_report& report) {
    if (fixed.size() != original.size())
        report.problems.push_back("-f changed the file's size");
    else if (fixed != expected)
        report.problems.push_back("-f did not replace exactly the reconnect messages");
}

demo_report check_demo(const std::filesystem::path& path) {
    demo_report report;
    report.name = path.filename().string();
    const std::string in = path.string();
    dem_layout layout;
    if (dem_detect_binary(in.c_str()) == 0 || !dem_find_layout(in.c_str(), layout)) {
        report.problems.push_back("not a binary DEM file (no layout fits), not converted");
        return report;
    }
    // A recording cut short is checked up to its cut; every conversion from
    // it ends with the status of a damaged file.
    const std::string original_bytes = read_file(in).substr(
        0, layout.cut.damaged() ? static_cast<std::size_t>(layout.cut.offset) : std::string::npos);
    const int binary_status = layout.cut.damaged() ? (ERR_DEM_DAMAGED & 0xFF) : 0;
    std::vector<std::string> original;
    split_blocks(original_bytes, static_cast<std::size_t>(layout.track_length), original);
    report.protocol = protocol_of(original);

    report.blocks = static_cast<long>(original.size());

    temp_dir dir;
    struct step {
        std::vector<std::string> args;
        const char* what;
        bool passed = false;
    } steps[] = {
        {{"-s", in, "a.txt"}, "binary to text"},
        {{"-l", "a.txt", "b.dem"}, "text to binary"},
        {{"-l", in, "c.dem"}, "binary to binary"},
        {{"-s", "a.txt", "d.txt"}, "text to text"},
    };
    for (step& s : steps) {
        if (s.args[1] == "a.txt" && !steps[0].passed) continue;  // no text to read
        process_result result = run_zorv(s.args, dir.path);
        s.passed = result.status == (s.args[1] == in ? binary_status : 0);
        if (!s.passed) {
            std::string error = result.err.substr(result.err.find('\n') + 1);
            report.problems.push_back(std::string(s.what) + " failed: " + error.substr(0, error.find('\n')));
        }
    }
    // The blocks written back: from the text, or else straight from the binary.
    const std::string back_bytes = read_file(dir.file(steps[1].passed ? "b.dem" : "c.dem"));
    if (steps[1].passed || steps[2].passed) {
        std::vector<std::string> back;
        const auto track = static_cast<std::size_t>(layout.track_length);
        if (back_bytes.compare(0, track, original_bytes, 0, track) != 0 || !split_blocks(back_bytes, track, back))
            report.problems.push_back("the binary written back has another CD track or no block layout");
        check_round_trip(original, back, report);
    }
    if (steps[1].passed && steps[2].passed && read_file(dir.file("c.dem")) != back_bytes)
        report.problems.push_back("binary to binary differs from the text round trip");
    if (steps[0].passed && steps[3].passed)
        check_text_again(read_file(dir.file("a.txt")), read_file(dir.file("d.txt")), report);

    write_file(dir.file("f.dem"), original_bytes);
    process_result fix = run_zorv({"-f", "f.dem"}, dir.path);
    if (fix.status != 0)
        report.problems.push_back("-f failed: " + fix.err);
    else
        check_fix(original_bytes, read_file(dir.file("f.dem")),
                  expected_fix(original_bytes, static_cast<std::size_t>(layout.track_length), original,
                               report.reconnects),
                  report);
    return report;
}

}  // namespace

TEST(DemConvertDemos, RealRecordingsComeBackThroughTextAndBinary) {
    const std::string folder = shared_demos_dir();
    if (folder.empty()) GTEST_SKIP() << "the shared demo folder is absent; no real recordings to convert";
    install_throwing_fatal_hook();
    const std::vector<std::filesystem::path> files = real_dem_files();

    long checked_files = 0, checked_blocks = 0, expected_files = 0, expected_blocks = 0, reconnects = 0;
    std::map<int, std::pair<long, long>> per_protocol;  // files and blocks
    for (const auto& path : files) {
        const real_dem_recording* known = real_dem_recording_named(path.filename().string());
        ASSERT_NE(known, nullptr) << path << " is not in the table of recordings";
        ++expected_files;
        expected_blocks += known->blocks;
        demo_report r = check_demo(path);
        EXPECT_EQ(r.protocol, known->protocol) << r.name;
        std::printf("%s (protocol %d): %ld blocks, %ld same bytes, %ld only a camera (dropped), %ld field bits rebuilt",
                    r.name.c_str(), r.protocol, r.blocks, r.same, r.dropped, r.rebuilt);
        for (const auto& [where, count] : r.rebuilt_at) std::printf(" [%ld at %s]", count, where.c_str());
        std::printf(", %ld reconnects fixed\n", r.reconnects);
        for (const std::string& problem : r.problems) std::printf("  %s\n", problem.c_str());
        ++per_protocol[r.protocol].first;
        per_protocol[r.protocol].second += r.blocks;
        ++checked_files;
        checked_blocks += r.blocks;
        reconnects += r.reconnects;
        for (const std::string& problem : r.problems) ADD_FAILURE() << r.name << ": " << problem;
    }
    for (const auto& [protocol, counts] : per_protocol)
        std::printf("protocol %d: %ld files, %ld blocks checked\n", protocol, counts.first, counts.second);
    EXPECT_EQ(checked_files, expected_files);
    EXPECT_EQ(checked_blocks, expected_blocks);
    EXPECT_EQ(expected_files, 6);
    EXPECT_EQ(per_protocol.size(), 3u) << "protocols 15, 666 and 999";
    EXPECT_EQ(reconnects, 1) << "the two-level recording changes level once";
}
