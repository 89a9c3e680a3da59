// The DMO content test. A DMO file has no magic number: a layout is taken
// when, from its header size on, the chunk heads tile the rest of the file
// exactly and their records add up to the header's record count.
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "common/input_spool.h"
#include "common/little_endian.h"
#include "common/runtime.h"
#include "dmo/dmo.h"

namespace {

// Walks the chunk heads from `offset` on. The remaining count is a signed
// 32-bit number: chunks holding more records than counted drive it below 0,
// and the walk then runs on until it passes the end of the file (a device
// without an end, /dev/urandom say, so cannot keep it going).
bool dmo_chunk_walk(std::FILE* file, std::int64_t offset, std::int64_t file_size, std::uint32_t record_count) {
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
    // The rest of a chunk is skipped by reading it into a scratch area:
    // that comes from the stream's buffer, where a seek would cost a system
    // call per chunk.
    static std::uint8_t skipped[65536];
    std::int64_t position = offset;
    std::int32_t remaining = static_cast<std::int32_t>(record_count);
    while (remaining != 0) {
        std::uint8_t head[4];
        if (std::fread(head, 1, sizeof head, file) != sizeof head) return false;
        std::uint16_t length = load_le16(head);
        std::uint16_t uncompressed_size = load_le16(head + 2);
        if (length < 6) return false;
        std::size_t rest = length - 2u;
        if (std::fread(skipped, 1, rest, file) != rest) return false;
        position += static_cast<std::int64_t>(sizeof head + rest);
        if (position > file_size) return false;
        if (uncompressed_size % DMO_RECORD_SIZE != 0) return false;
        // Wraps like the 32-bit counter it is, without overflowing.
        remaining = static_cast<std::int32_t>(static_cast<std::uint32_t>(remaining) -
                                              uncompressed_size / DMO_RECORD_SIZE);
    }
    return position == file_size;
}

}  // namespace

std::uint32_t dmo_detect(const char* name) {
    scoped_stream file(std::fopen(input_path(name), "rb"));
    if (!file) return 0;
    // The walk reads four bytes per chunk; a full buffer keeps it from
    // going to the system for each of them.
    if (std::setvbuf(file.get(), nullptr, _IOFBF, 65536) != 0) return 0;
    struct stat status;
    if (fstat(fileno(file.get()), &status) != 0) return 0;
    std::int64_t file_size = status.st_size;

    std::uint8_t header[DMO_REDNECK_BASE_HEADER];
    if (std::fread(header, 1, 9, file.get()) != 9) return 0;
    std::uint32_t record_count = load_le32(header);

    if (dmo_chunk_walk(file.get(), 9, file_size, record_count)) return GAME_DUKE_10;
    if (dmo_chunk_walk(file.get(), 24, file_size, record_count)) return GAME_DUKE_13D;

    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return 0;
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) return 0;
    std::uint16_t player_count = load_le16(header + 10);
    if (player_count < 1 || player_count > DMO_REDNECK_MAX_PLAYERS) return 0;
    if (dmo_chunk_walk(file.get(), DMO_REDNECK_BASE_HEADER + player_count, file_size, record_count))
        return GAME_REDNECK;
    return 0;
}
