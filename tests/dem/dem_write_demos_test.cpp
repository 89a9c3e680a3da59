// The real recordings of the shared demo folder written back: every block
// decoded and encoded again, and every block decoded, written as text,
// parsed and encoded, must give the block's own bytes. A block that comes
// back different is listed with the reason; it fails the test unless the
// difference is one the writer makes on purpose (a block without messages
// is dropped, field bits are rebuilt from the fields present) so that
// decoding both gives the same tree. Skipped when the folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "common/runtime.h"
#include "dem/dem.h"
#include "dem/dem_test_support.h"
#include "dem/dem_write.h"
#include "dem/dem_write_support.h"
#include "support/process.h"
#include "tree/text_parse.h"

namespace {

std::string bytes_of(const message_buffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data), buffer.size);
}

// Decodes block bytes with `record`; null when the decoder refuses them.
// Standard error is being captured by the caller. One buffer serves every
// block (a fresh one would clear its 64 KiB each time).
node_ptr decode_bytes(const std::string& bytes, dem_record& record) {
    static const std::unique_ptr<message_buffer> buffer = std::make_unique<message_buffer>();
    load_block(*buffer, record, bytes);
    try {
        return node_ptr(dem_decode_block(*buffer, record, false));
    } catch (const fatal_exit&) {
        return nullptr;
    }
}

// The keyword of the message holding byte `offset` of the block.
std::string message_at(const std::string& bytes, std::size_t offset) {
    if (offset < DEM_BLOCK_HEADER_SIZE) return "camera";
    auto record = test_record("scratch.dem");
    auto buffer = std::make_unique<message_buffer>();
    load_block(*buffer, *record, bytes);
    buffer->position = DEM_BLOCK_HEADER_SIZE;
    while (buffer->position < buffer->end) {
        node_ptr message(dem_decode_message(*buffer, *record));
        if (offset < buffer->position) return vocabulary_keyword(message->type);
    }
    return "end of block";
}

// The first byte after the length field where the blocks differ.
std::size_t first_difference(const std::string& a, const std::string& b) {
    return static_cast<std::size_t>(std::mismatch(a.begin() + 4, a.end(), b.begin() + 4, b.end()).first - a.begin());
}

struct demo_check {
    long blocks = 0;
    long same = 0;
    std::map<std::string, long> reasons;  // explained differences by reason
    std::vector<std::string> listed;      // the first blocks that differ, with their reasons
    std::vector<std::string> failures;    // differences nothing explains
};

// One recording being checked: its name, and whether it is of a protocol
// the decoder knows (15, 666, 999); blocks of another protocol are read as
// 15 and their differences are listed, not failed.
struct demo {
    std::string name;
    int protocol = 0;
};

void note(demo_check& check, const demo& file, long block, std::string reason, bool failure) {
    if (file.protocol != 15 && file.protocol != 666 && file.protocol != 999) {
        reason = "protocol " + std::to_string(file.protocol) + " read as 15, " + reason;
        failure = false;
    }
    reason = file.name + ": " + reason;
    const std::string line = reason + " (block " + std::to_string(block) + ")";
    if (failure)
        check.failures.push_back(line);
    else
        ++check.reasons[reason];
    if (check.listed.size() < 8) check.listed.push_back(line);
}

// Compares a rewritten block with the original; `decoder` has seen the
// rewritten blocks before it, as the original's decoder the originals.
void compare(demo_check& check, const demo& file, long block, const std::string& original,
             const std::string& rewritten, const node* original_tree, dem_record& decoder) {
    ++check.blocks;
    if (rewritten == original) {
        ++check.same;
        return;
    }
    if (rewritten.empty()) {
        note(check, file, block, "only its camera, not written", false);
        return;
    }
    const std::string where = message_at(original, first_difference(original, rewritten));
    node_ptr again = decode_bytes(rewritten, decoder);
    const bool same_tree = again && dump_tree(again.get()) == dump_tree(original_tree);
    note(check, file, block, where + (same_tree ? " rewritten with the same fields" : " changed"), !same_tree);
}

// The text dem_write_text gives for the trees.
std::string text_of(const std::vector<node_ptr>& trees) {
    temp_dir dir;
    const std::string path = dir.file("demo.txt");
    text_file file;
    text_file_open(file, path.c_str(), "wb");
    conversion run;
    run.text = &file;
    for (const node_ptr& tree : trees) dem_write_text(tree.get(), run);
    text_file_close(file);
    return read_file(path);
}

// The blocks of a recording that reach its text, decoded.
struct decoded_demo {
    std::vector<node_ptr> trees;  // the track, then the blocks with messages
    std::vector<std::string> originals;
    std::vector<long> numbers;
};

// Reads every block: decoded, encoded again and compared at once.
void check_blocks(dem_record& record, demo& file, demo_check& binary, demo_check& text, decoded_demo& kept) {
    auto rewritten_decoder = test_record("rewritten.dem");
    auto buffer = std::make_unique<message_buffer>();
    kept.trees.emplace_back(dem_read_track(record));
    protocol_state written = dem_protocol(15, 0);
    for (long number = 0; dem_more_blocks(record); ++number) {
        try {
            dem_read_block(record, *buffer);
        } catch (const fatal_exit&) {
            return;
        }
        const std::string original = bytes_of(*buffer);
        node_ptr tree = decode_bytes(original, record);
        if (!tree) {
            ++binary.blocks;
            note(binary, file, number, "does not decode (bad DEM file)", false);
            continue;
        }
        for (const node* n = node_children(tree.get()); n != nullptr && file.protocol == 0; n = n->next)
            if (n->type == KW_SERVERINFO) file.protocol = node_int(node_children(node_children(n)));
        compare(binary, file, number, original, encode_block(tree.get(), &written), tree.get(), *rewritten_decoder);
        if (node_children(tree.get())->next == nullptr) {
            ++text.blocks;
            note(text, file, number, "only its camera, not written", false);
            continue;
        }
        kept.originals.push_back(original);
        kept.numbers.push_back(number);
        kept.trees.push_back(std::move(tree));
    }
}

// Gives the protocol the recording's first serverinfo names.
int check_demo(const std::string& path, demo_check& binary, demo_check& text) {
    install_throwing_fatal_hook();
    vocabulary_select(dem_vocabulary);
    demo file{std::filesystem::path(path).filename().string()};
    decoded_demo kept;
    testing::internal::CaptureStderr();
    try {
        dem_record record;
        dem_open(record, path.c_str(), "rb");
        check_blocks(record, file, binary, text, kept);
    } catch (const fatal_exit&) {
    }
    testing::internal::GetCapturedStderr();

    parsed_blocks parsed = parse_dem_blocks(text_of(kept.trees));
    if (parsed.status != 0) {
        std::string error = parsed.err.substr(0, parsed.err.find('\n'));
        note(text, file, static_cast<long>(parsed.blocks.size()), "text does not parse back: " + error, true);
    }
    // The tree of original block i is kept.trees[i + 1] (after the track),
    // decoded once in check_blocks.
    auto text_decoder = test_record("text.dem");
    testing::internal::CaptureStderr();
    for (std::size_t i = 0; i < std::min(parsed.blocks.size(), kept.originals.size()); ++i)
        compare(text, file, kept.numbers[i], kept.originals[i], parsed.blocks[i], kept.trees[i + 1].get(),
                *text_decoder);
    testing::internal::GetCapturedStderr();
    return file.protocol;
}

void report(const char* what, const demo_check& check) {
    std::printf("%s: %ld blocks checked, %ld give their own bytes\n", what, check.blocks, check.same);
    for (const auto& [reason, count] : check.reasons) std::printf("  %ld x %s\n", count, reason.c_str());
    for (const std::string& line : check.listed) std::printf("  e.g. %s\n", line.c_str());
    for (const std::string& line : check.failures) ADD_FAILURE() << what << ": " << line;
}

}  // namespace

TEST(DemWriteDemos, EveryBlockComesBackFromItsTreeAndItsText) {
    const std::string folder = shared_demos_dir();
    if (folder.empty()) GTEST_SKIP() << "the shared demo folder is absent; no real recordings to write back";
    const std::vector<std::filesystem::path> files = real_dem_files();
    ASSERT_FALSE(files.empty());

    demo_check binary;
    demo_check text;
    long expected_blocks = 0, expected_same = 0;
    for (const auto& file : files) {
        const real_dem_recording* known = real_dem_recording_named(file.filename().string());
        ASSERT_NE(known, nullptr) << file << " is not in the table of recordings";
        EXPECT_EQ(dem_detect_binary(file.string().c_str()), known->blocks) << file;
        EXPECT_EQ(check_demo(file.string(), binary, text), known->protocol) << file;
        expected_blocks += known->blocks;
        if (known->decodable == known->blocks) expected_same += known->blocks;
    }
    report("decode, write block", binary);
    report("decode, write text, parse, write block", text);
    // Every block of every file with a layout was looked at, and every block
    // the decoder reads to its end came back with its own bytes.
    EXPECT_EQ(binary.blocks, expected_blocks);
    EXPECT_GE(binary.same, expected_same);
    EXPECT_GE(text.same, expected_same);
}
