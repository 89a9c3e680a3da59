// Reading DMO data: chunks, their decompression, and batches of rows with
// the row differences undone.
#include <cstring>

#include "common/little_endian.h"
#include "common/runtime.h"
#include "dmo/dmo.h"
#include "dmo/lzw.h"

namespace {

struct cause_text {
    long result;
    const char* text;
};

constexpr cause_text cause_texts[] = {
    {LZW_NO_MEMORY, "malloc failed"},
    {LZW_CODE_TOO_WIDE, "code size > 16 bits"},
    {LZW_INPUT_TOO_SHORT, "input buffer too small"},
    {LZW_UNDEFINED_CODE, "undefined code found"},
    {LZW_OUTPUT_FULL, "output buffer too small"},
};

[[noreturn]] void report_decompression_failure(const dmo_file& file, long result) {
    const char* text = nullptr;
    for (const cause_text& cause : cause_texts)
        if (cause.result == result) text = cause.text;
    if (text)
        std::fputs(text, stderr);
    else
        std::fprintf(stderr, "decompression error code=%li", result);
    std::fputs("\n", stderr);
    std::fflush(stderr);
    fatal_error(ERR_DECOMPRESSION, "%s", file.name.c_str());
}

}  // namespace

void dmo_read_chunk(dmo_file& file, dmo_chunk& chunk) {
    const char* name = file.name.c_str();
    std::uint8_t head[6];
    if (std::fread(head, 1, sizeof head, file.handle) != sizeof head) fatal_error(ERR_READ, "%s", name);
    chunk.length = load_le16(head);
    chunk.uncompressed_size = load_le16(head + 2);
    chunk.string_total = load_le16(head + 4);

    // The length counts the two head fields after it; less than that, or
    // more data than the data area holds, is no chunk this reader can take.
    if (chunk.length < 4 || chunk.length - 4 > DMO_DATA_SIZE) fatal_error(ERR_BAD_DMO, "%s", name);
    if (file.player_count == 0) fatal_error(ERR_BAD_DMO, "%s", name);
    chunk.compressed_length = static_cast<std::uint16_t>(chunk.length - 4);
    chunk.game_tics = chunk.uncompressed_size / (file.player_count * DMO_RECORD_SIZE);
    if (chunk.uncompressed_size > DMO_OUTPUT_SIZE) fatal_error(ERR_BAD_DMO, "%s", name);

    if (std::fread(chunk.data, 1, chunk.compressed_length, file.handle) != chunk.compressed_length)
        fatal_error(ERR_READ, "%s", name);
    long result = lzw_decompress(chunk.data, chunk.compressed_length, chunk.output, chunk.uncompressed_size,
                                 chunk.string_total);
    if (result != chunk.uncompressed_size) report_decompression_failure(file, result);
}

void dmo_undo_differences(const std::uint8_t* raw, std::uint8_t* records, std::uint32_t row_count,
                          std::uint32_t row_size) {
    if (row_count == 0) return;
    std::memcpy(records, raw, row_size);
    for (std::uint32_t row = 1; row < row_count; ++row) {
        const std::uint8_t* difference = raw + static_cast<std::size_t>(row) * row_size;
        const std::uint8_t* before = records + static_cast<std::size_t>(row - 1) * row_size;
        std::uint8_t* decoded = records + static_cast<std::size_t>(row) * row_size;
        for (std::uint32_t i = 0; i < row_size; ++i)
            decoded[i] = static_cast<std::uint8_t>(difference[i] + before[i]);
    }
}

void dmo_read_batch(dmo_file& file, dmo_batch& batch) {
    const char* name = file.name.c_str();
    const std::size_t row_size = static_cast<std::size_t>(file.player_count) * DMO_RECORD_SIZE;
    std::size_t filled = 0;
    batch.batch_tics = 0;
    std::int64_t position;
    do {
        dmo_read_chunk(file, batch.chunk);
        // A partial game tic at the chunk's end is dropped.
        std::size_t bytes = row_size * batch.chunk.game_tics;
        // The batch holds fewer than 2520 records before each chunk and a
        // chunk at most 2520, so the raw area always has room; checked anyway
        // because it is this buffer's bound.
        if (filled + bytes > sizeof batch.raw) fatal_error(ERR_BAD_DMO, "%s", name);
        std::memcpy(batch.raw + filled, batch.chunk.output, bytes);
        filled += bytes;
        batch.batch_tics += batch.chunk.game_tics;
        if (static_cast<std::uint64_t>(batch.batch_tics) * file.player_count > DMO_MAX_RECORDS)
            fatal_error(ERR_BAD_DMO, "%s", name);
        position = std::ftell(file.handle);
    } while (position < file.file_size &&
             static_cast<std::uint64_t>(batch.batch_tics) * file.player_count < DMO_MAX_RECORDS);
    dmo_undo_differences(batch.raw, batch.records, batch.batch_tics, static_cast<std::uint32_t>(row_size));
}
