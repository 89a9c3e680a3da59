// kelvad on a real recording: all frames written as one range keep every
// block and message of the input, apart from the rewritten time values and
// the blocks without messages, which are dropped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dem/dem.h"
#include "support/process.h"
#include "tree/node.h"

namespace {

const char* const demo_name = "quake101_demo1.dem";

// The time values of one block, in order, and whether it holds a message.
struct block_reader {
    dem_record record;
    std::unique_ptr<message_buffer> buffer = std::make_unique<message_buffer>();

    explicit block_reader(const std::string& path) {
        dem_open(record, path.c_str(), "rb");
        node_free(dem_read_track(record));
    }
    bool more() { return dem_more_blocks(record); }
    node_ptr next() {
        dem_read_block(record, *buffer);
        return node_ptr(dem_decode_block(*buffer, record, false));
    }
};

bool has_messages(const node* block) { return node_children(block)->next != nullptr; }

// Compares two trees node by node, leaving comments aside; the values of
// time messages are collected instead of compared.
::testing::AssertionResult same_tree(const node* a, const node* b, std::vector<float>& times_a,
                                     std::vector<float>& times_b) {
    for (; a && b; a = a->next, b = b->next) {
        if (a->type != b->type || a->hint != b->hint)
            return ::testing::AssertionFailure() << "type " << a->type << "/" << b->type << " hint " << a->hint << "/"
                                                 << b->hint;
        switch (a->type) {
        case NODE_VALUE_INT:
        case NODE_VALUE_BYTEHEX:
            if (node_int(a) != node_int(b))
                return ::testing::AssertionFailure() << "int " << node_int(a) << "/" << node_int(b);
            break;
        case NODE_VALUE_FLOAT:
            if (std::memcmp(a->down, b->down, sizeof(float)) != 0)
                return ::testing::AssertionFailure() << "float " << node_float(a) << "/" << node_float(b);
            break;
        case NODE_VALUE_TIME:
            times_a.push_back(node_float(a));
            times_b.push_back(node_float(b));
            break;
        case NODE_VALUE_STRING:
            if (std::strcmp(node_string(a), node_string(b)) != 0)
                return ::testing::AssertionFailure() << "string " << node_string(a) << "/" << node_string(b);
            break;
        default: {
            ::testing::AssertionResult children = same_tree(node_children(a), node_children(b), times_a, times_b);
            if (!children) return children;
        }
        }
    }
    if (a || b) return ::testing::AssertionFailure() << "different lengths";
    return ::testing::AssertionSuccess();
}

// The time of every frame as the cutter indexes it: the last time message of
// the block, else the time of the frame before.
std::vector<float> frame_times(const std::string& path) {
    std::vector<float> times;
    block_reader input(path);
    float time = 0.0f;
    while (input.more()) {
        node_ptr block = input.next();
        for (const node* child = node_children(block.get()); child; child = child->next)
            if (child->type == KW_TIME) time = node_float(node_children(child));
        times.push_back(time);
    }
    return times;
}

struct cut_result {
    std::vector<float> stamps;  // the time value of every output block with one
};

// Runs `c -1` and `r 0 N` at the speed given and checks the output against
// the input block by block; gives the output's time stamps.
cut_result cut_all_frames(const std::string& path, const std::vector<float>& times, const char* speed) {
    cut_result result;
    temp_dir dir;
    const int last = static_cast<int>(times.size()) - 1;
    std::string script = std::string("s ") + speed + "\nc -1\nr 0 " + std::to_string(last) + "\nq\n";
    process_result run = run_process(KELVAD_BIN, {path}, script, dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("RANGE 0 " + std::to_string(last) + "\nQUIT\n"), std::string::npos) << run.out;

    const std::string output = dir.file("kelvad.dem");
    EXPECT_EQ(read_file(output).substr(0, 3), "-1\n");
    block_reader input(path);
    block_reader cut(output);
    float speed_inverse = 1.0f / std::strtof(speed, nullptr);
    float stamp = 0.0f;
    for (int frame = 0; frame <= last; ++frame) {
        EXPECT_TRUE(input.more());
        node_ptr in = input.next();
        if (has_messages(in.get())) {
            EXPECT_TRUE(cut.more()) << "output ends before frame " << frame;
            if (!cut.more()) return result;
            node_ptr out = cut.next();
            std::vector<float> times_in, times_out;
            EXPECT_TRUE(same_tree(in.get(), out.get(), times_in, times_out)) << "frame " << frame;
            for (float t : times_out) EXPECT_EQ(t, stamp) << "frame " << frame;
            if (!times_out.empty()) result.stamps.push_back(times_out.front());
        }
        float duration = frame < last ? times[static_cast<std::size_t>(frame + 1)] - times[static_cast<std::size_t>(frame)]
                                      : 0.0f;
        stamp = static_cast<float>(static_cast<long double>(stamp) +
                                   static_cast<long double>(speed_inverse) * static_cast<long double>(duration));
    }
    EXPECT_FALSE(cut.more()) << "output has more blocks than the input";
    return result;
}

}  // namespace

TEST(KelvadRealDemo, AllFramesKeepTheirMessages) {
    std::string demos = shared_demos_dir();
    if (demos.empty()) GTEST_SKIP() << "the shared demo folder is absent";
    std::string path = demos + "/dem/" + demo_name;
    if (read_file(path).empty()) GTEST_SKIP() << demo_name << " is absent";

    std::vector<float> times = frame_times(path);
    ASSERT_GT(times.size(), 1u);
    cut_result normal = cut_all_frames(path, times, "1");
    cut_result fast = cut_all_frames(path, times, "2");
    ASSERT_GT(normal.stamps.size(), 1u);
    ASSERT_EQ(normal.stamps.size(), fast.stamps.size());
    for (std::size_t i = 1; i < normal.stamps.size(); ++i) EXPECT_LE(normal.stamps[i - 1], normal.stamps[i]) << i;
    float span = normal.stamps.back() - normal.stamps.front();
    float fast_span = fast.stamps.back() - fast.stamps.front();
    EXPECT_GT(span, 1.0f);
    EXPECT_NEAR(fast_span, span / 2, span * 1e-5f);
}

// Protocols 666 and 999: frames read back in any order take the layouts of
// their own place in the recording. The signon frames, a range in the
// middle, a backward range from the end and one early frame again: the cut
// file holds exactly those frames, and converts to text and back to the
// same bytes.
TEST(KelvadRealDemo, ExtendedProtocolRecordingsAreCutInAnyOrder) {
    std::string demos = shared_demos_dir();
    if (demos.empty()) GTEST_SKIP() << "the shared demo folder is absent";
    long files = 0;
    for (const char* name : {"vgio_fitz666_test.dem", "librequake_demo3_rmq999.dem"}) {
        SCOPED_TRACE(name);
        const std::string path = demos + "/dem/" + name;
        if (read_file(path).empty()) continue;
        vocabulary_select(dem_vocabulary);
        std::vector<node_ptr> frames;
        for (block_reader input(path); input.more();) frames.push_back(input.next());
        const int last = static_cast<int>(frames.size()) - 1;
        ASSERT_GT(last, 60);
        const int middle = last / 2;
        std::vector<int> order;
        for (int f = 0; f <= 9; ++f) order.push_back(f);
        for (int f = middle; f <= middle + 40; ++f) order.push_back(f);
        for (int f = last; f >= last - 20; --f) order.push_back(f);
        order.push_back(5);

        temp_dir dir;
        const std::string script = "c -1\nr 0 9\nr " + std::to_string(middle) + " " + std::to_string(middle + 40) +
                                   "\nr " + std::to_string(last) + " " + std::to_string(last - 20) + "\nf 5\nq\n";
        process_result run = run_process(KELVAD_BIN, {path}, script, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;

        vocabulary_select(dem_vocabulary);
        block_reader cut(dir.file("kelvad.dem"));
        long compared = 0;
        for (int f : order) {
            const node* in = frames[static_cast<std::size_t>(f)].get();
            if (!has_messages(in)) continue;
            ASSERT_TRUE(cut.more()) << "output ends before frame " << f;
            node_ptr out = cut.next();
            std::vector<float> times_in, times_out;
            EXPECT_TRUE(same_tree(in, out.get(), times_in, times_out)) << "frame " << f;
            ++compared;
        }
        EXPECT_FALSE(cut.more()) << "output has more blocks than the frames written";
        EXPECT_GT(compared, 60);

        process_result text = run_zorv({"-s", "kelvad.dem", "cut.txt"}, dir.path);
        EXPECT_EQ(text.status, 0) << text.err;
        process_result back = run_zorv({"-l", "cut.txt", "back.dem"}, dir.path);
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(read_file(dir.file("back.dem")), read_file(dir.file("kelvad.dem")));
        ++files;
    }
    if (files == 0) GTEST_SKIP() << "no protocol 666 or 999 recording in the shared demo folder";
    EXPECT_EQ(files, 2);
}
