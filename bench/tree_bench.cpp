// Micro-benchmarks of the message tree: decoder-style reads (with the
// bounds-checked codecs and, for comparison, unchecked reads of the same
// fields), write_argument over a large tree, tree_write of a large tree and
// text_scan over a few MB of text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "tree/node.h"
#include "tree/text_scan.h"
#include "tree/encode.h"
#include "tree/tree_write.h"

namespace {

// Builds the vocabulary rows: a first row with empty text for NODE_EMPTY, one row per
// keyword_table entry whose third field keeps the id's low seven bits (an id of 0x85 gives 5), and
// a last row with null text that ends the table.
std::vector<vocabulary_row> full_vocabulary() {
    std::vector<vocabulary_row> rows{{"", NODE_EMPTY, 0}};
    for (const keyword_entry& k : keyword_table) rows.push_back({k.text, k.id, k.id & 0x7F});
    rows.push_back({nullptr, 0, 0});
    return rows;
}

// Built on the first call and kept for the rest of the run, so the pointer handed to
// vocabulary_select stays valid after the selecting benchmark returns.
const std::vector<vocabulary_row>& vocabulary() {
    static const std::vector<vocabulary_row> rows = full_vocabulary();
    return rows;
}

// A block of messages shaped like entity updates: a byte, three coords,
// three angles, a short, now and then a string.
std::unique_ptr<message_buffer> sample_block() {
    auto b = std::make_unique<message_buffer>();
    message_buffer_start_writing(*b);
    // A fixed seed, so every benchmark that calls this gets the same bytes and their figures
    // compare.
    std::mt19937 random(7);
    // The test comes before each message, so the block ends at most one message past 60000 bytes.
    while (b->position < 60000) {
        write_byte(*b, 1 + random() % 100);
        for (int i = 0; i < 3; ++i) write_coord(*b, float(random() % 8000) / 8.0f - 500);
        for (int i = 0; i < 3; ++i) write_angle(*b, float(random() % 360));
        write_short(*b, random() % 600);
        if (random() % 8 == 0) write_string(*b, "progs/player.mdl");
    }
    message_buffer_load(*b, b->position, 0);
    return b;
}

void BM_DecodeReads(benchmark::State& state) {
    auto b = sample_block();
    char text[MESSAGE_STRING_SIZE];
    for (auto _ : state) {
        // Rewinds the read position, so each iteration decodes the whole block again.
        b->position = 0;
        float sum = 0;
        while (b->position < b->end) {
            const int id = read_byte(*b);
            float v[3];
            read_coord_vector(*b, v);
            sum += v[0] + v[1] + v[2];
            sum += read_angle(*b) + read_angle(*b) + read_angle(*b);
            sum += float(read_short(*b));
            if (id == 0) read_string(*b, text);
        }
        // Keeps the sum alive, so the compiler cannot drop the reads that feed it.
        benchmark::DoNotOptimize(sum);
    }
    // The bytes of the encoded block per iteration, so the reported rate is in input bytes per
    // second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b->end));
}
BENCHMARK(BM_DecodeReads);

// The same reads without any bounds check, to show what the checks cost.
void BM_DecodeReadsUnchecked(benchmark::State& state) {
    auto b = sample_block();
    for (auto _ : state) {
        // Walks the raw bytes directly, with no position or end held in the buffer between reads.
        const std::uint8_t* p = b->data;
        const std::uint8_t* end = b->data + b->end;
        float sum = 0;
        while (p < end) {
            const int id = *p++;
            // A coord is a little-endian signed 16-bit value in eighths: bytes 0x10 0x00 give 16,
            // so 2.0.
            for (int i = 0; i < 3; ++i, p += 2) sum += float(std::int16_t(p[0] | p[1] << 8) * 0.125);
            // An angle is one signed byte in 256ths of a turn: 0x40 gives 64 * 360 / 256 = 90
            // degrees, 0xC0 gives -64, so -90.
            for (int i = 0; i < 3; ++i) sum += float(std::int8_t(*p++) * 360.0 / 256.0);
            sum += float(std::int16_t(p[0] | p[1] << 8));
            p += 2;
            if (id == 0) p += std::strlen(reinterpret_cast<const char*>(p)) + 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b->end));
}
BENCHMARK(BM_DecodeReadsUnchecked);

// Reads that build the tree a decoder would build, then release it.
void BM_DecodeToTree(benchmark::State& state) {
    auto b = sample_block();
    for (auto _ : state) {
        b->position = 0;
        node_list messages;
        while (b->position < b->end) {
            const int id = read_byte(*b);
            node_list fields;
            // Each field becomes a statement node with its keyword, value kind and hint, and
            // copies of its values.
            node_list_push(fields, node_statement1(KW_ENTITY, NODE_VALUE_INT, HINT_BYTE, NODE_VALUE_INT_dup(id), 0));
            float v[3];
            read_coord_vector(*b, v);
            node_list_push(fields, node_statement3(KW_ORIGIN, NODE_VALUE_FLOAT, HINT_COORD, NODE_VALUE_FLOAT_dup(v[0]),
                                                   NODE_VALUE_FLOAT_dup(v[1]), NODE_VALUE_FLOAT_dup(v[2]), 0));
            for (int i = 0; i < 3; ++i) v[i] = read_angle(*b);
            node_list_push(fields, node_statement3(KW_ANGLES, NODE_VALUE_FLOAT, HINT_ANGLE, NODE_VALUE_FLOAT_dup(v[0]),
                                                   NODE_VALUE_FLOAT_dup(v[1]), NODE_VALUE_FLOAT_dup(v[2]), 0));
            node_list_push(fields, node_statement1(KW_FRAME, NODE_VALUE_INT, HINT_SHORT,
                                                   NODE_VALUE_INT_dup(read_short(*b)), 0));
            // node_list_release hands the field list to the message node, and the message list is
            // later handed to the block the same way.
            node_list_push(messages, node_new_hint(KW_UPDATEENTITY, HINT_MESSAGE, node_list_release(fields), 0));
        }
        node_ptr block(node_new(KW_BLOCK, node_list_release(messages), 0));
        benchmark::DoNotOptimize(block.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b->end));
}
BENCHMARK(BM_DecodeToTree);

// A large block tree of mixed messages, `count` of them.
node* large_tree(int count) {
    // A fixed seed, so each call with the same count builds the same tree.
    std::mt19937 random(11);
    node_list messages;
    for (int i = 0; i < count; ++i) {
        node_list fields;
        int keyword = KW_UPDATEENTITY;
        // The message shape cycles with i, so 2000 messages give 500 of each of the four kinds.
        switch (i % 4) {
        case 0:
            node_list_push(fields, node_statement3(KW_ORIGIN, NODE_VALUE_FLOAT, HINT_COORD,
                                                   NODE_VALUE_FLOAT_dup(float(random() % 80000) / 8.0f - 5000),
                                                   NODE_VALUE_FLOAT_dup(-12.5f), NODE_VALUE_FLOAT_dup(300.125f), 0));
            node_list_push(fields, node_statement1(KW_FRAME, NODE_VALUE_INT, HINT_BYTE,
                                                   NODE_VALUE_INT_dup(int(random() % 200)), 0));
            node_list_push(fields, node_statement3(KW_ANGLES, NODE_VALUE_FLOAT, HINT_ANGLE, NODE_VALUE_FLOAT_dup(90.0f),
                                                   NODE_VALUE_FLOAT_dup(-45.0f), NODE_VALUE_FLOAT_dup(0.0f), 0));
            break;
        case 1:
            keyword = KW_STUFFTEXT;
            node_list_push(fields, node_new_hint(NODE_VALUE_STRING, HINT_STRING,
                                                 NODE_VALUE_STRING_dup("play misc/talk.wav\n"), 0));
            break;
        case 2:
            keyword = KW_TIME;
            node_list_push(fields, node_new_hint(NODE_VALUE_TIME, HINT_MESSAGE,
                                                 NODE_VALUE_TIME_dup(float(i) * 0.05f + 1.0f), 0));
            break;
        default:
            keyword = KW_SPAWNBINARY;
            // Twenty-four byte values, one node each, so this kind holds the most nodes per
            // message.
            for (int k = 0; k < 24; ++k)
                node_list_push(fields, node_new_hint(NODE_VALUE_BYTEHEX, HINT_MESSAGE,
                                                     NODE_VALUE_BYTEHEX_dup(int(random() % 256)), 0));
            break;
        }
        node_list_push(messages, node_new_hint(keyword, HINT_MESSAGE, node_list_release(fields), 0));
    }
    // The caller owns the returned tree; every caller here wraps it in node_ptr.
    return node_new(KW_BLOCK, node_list_release(messages), 0);
}

void BM_WriteArguments(benchmark::State& state) {
    // The vocabulary is selected before any tree is written, as in each benchmark below that
    // writes or scans text.
    vocabulary_select(vocabulary().data());
    node_ptr tree(large_tree(2000));
    auto b = std::make_unique<message_buffer>();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        // Restarts writing at the buffer's start, so every iteration writes the same 2000 messages
        // into the same space.
        message_buffer_start_writing(*b);
        for (node* message = node_children(tree.get()); message != nullptr; message = message->next)
            write_statement_plain(message, *b);
        // Sums the bytes each iteration really wrote, so the rate follows the encoded size and not
        // a fixed figure.
        bytes += std::int64_t(b->position);
        benchmark::DoNotOptimize(b->data[0]);
    }
    if (b->overrun) state.SkipWithError("block larger than the buffer");
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteArguments);

// The size of the text of `tree`.
long text_size(const node* tree, const std::string& path) {
    // Writes the tree once to a real file and reads the stream position after flushing, so the
    // byte count comes from the file itself.
    text_file file;
    text_file_open(file, path.c_str(), "wb");
    tree_write(&file, tree, 0);
    std::fflush(file.handle);
    const long size = std::ftell(file.handle);
    text_file_close(file);
    return size;
}

void BM_TreeWrite(benchmark::State& state) {
    vocabulary_select(vocabulary().data());
    node_ptr tree(large_tree(20000));
    const std::string path = "/tmp/zorv_tree_bench.txt";
    const long size = text_size(tree.get(), path);
    text_file sink;
    // The timed writes go to /dev/null, so the loop measures the formatting of tree_write and not
    // the disk; the size measured above gives the bytes per iteration.
    text_file_open(sink, "/dev/null", "wb");
    for (auto _ : state) tree_write(&sink, tree.get(), 0);
    text_file_close(sink);
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_TreeWrite);

void BM_TextScan(benchmark::State& state) {
    vocabulary_select(vocabulary().data());
    const std::string path = "/tmp/zorv_scan_bench.txt";
    long size = 0;
    {
        node_ptr tree(large_tree(60000));
        size = text_size(tree.get(), path);
    }
    std::int64_t tokens = 0;
    for (auto _ : state) {
        // The file is reopened in each iteration, so every scan starts from its first byte.
        std::FILE* input = std::fopen(path.c_str(), "rb");
        text_input_select(input);
        node* value = nullptr;
        // text_scan returns each token's kind and sets value; each value is freed before the next
        // token, so memory does not grow with the file.
        while (text_scan(value) != TOKEN_END) {
            node_free(value);
            ++tokens;
        }
        std::fclose(input);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["MB"] = double(size) / 1e6;
    // Tokens counted over all iterations, divided back down to the count for one scan of the file.
    state.counters["tokens"] = double(tokens) / double(state.iterations());
}
BENCHMARK(BM_TextScan);

}  // namespace
