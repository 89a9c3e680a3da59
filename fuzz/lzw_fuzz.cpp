// The LZW decoder of DMO chunks on its own. The input is a chunk head's two
// numbers, the capacity (uncompressed size) and the string total, each two
// bytes little-endian, then the compressed data. Input and output sit in
// areas of exactly their size, so that any access beyond them is caught.
#include <cstring>
#include <memory>
#include <vector>

#include "dmo/lzw.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const long capacity = data[0] | data[1] << 8;
    const long string_total = data[2] | data[3] << 8;
    const long input_length = static_cast<long>(size - 4);
    std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[static_cast<std::size_t>(input_length)]);
    std::memcpy(input.get(), data + 4, static_cast<std::size_t>(input_length));
    std::vector<std::uint8_t> first(static_cast<std::size_t>(capacity));
    std::vector<std::uint8_t> second(static_cast<std::size_t>(capacity));

    const long result = lzw_decompress(input.get(), input_length, first.data(), capacity, string_total);
    if (result > capacity || result < LZW_OUTPUT_FULL) std::abort();
    if (string_total == 0 && result >= 0 && result != input_length) std::abort();
    // The dictionary tables are shared between calls: a second decoding,
    // over tables the first one left behind, must give the same bytes.
    const long again = lzw_decompress(input.get(), input_length, second.data(), capacity, string_total);
    if (again != result) std::abort();
    if (result > 0 && std::memcmp(first.data(), second.data(), static_cast<std::size_t>(result)) != 0) std::abort();
    return 0;
}
