// The out-of-line parts of the field codecs: the overrun slow paths,
// strings, directions and the byte search.
#include "tree/message_buffer.h"

#include <algorithm>

#include "common/runtime.h"

// Capping the size at the capacity keeps reads inside `data` even when a container passes a larger
// count. `block_offset` is kept for the offsets that errors report.
void message_buffer_load(message_buffer& buffer, std::size_t size, long block_offset) {
    buffer.size = std::min(size, MESSAGE_BUFFER_CAPACITY);
    buffer.end = buffer.size;
    buffer.position = 0;
    buffer.block_offset = block_offset;
    buffer.overrun = false;
}

// Leaves `block_offset` and the coord and angle forms alone, so a writer keeps its protocol's
// sizes from block to block.
void message_buffer_start_writing(message_buffer& buffer) {
    buffer.size = 0;
    buffer.end = 0;
    buffer.position = 0;
    buffer.overrun = false;
}

void message_buffer_check(const message_buffer& buffer, int code, const char* file_name) {
    if (buffer.overrun) fatal_error(code, "%s", file_name);
}

// Sets position and end to the same value, at most the capacity, so every `position < end` loop
// stops at once.
void message_buffer_read_overrun(message_buffer& buffer) {
    buffer.overrun = true;
    buffer.end = std::min(buffer.end, MESSAGE_BUFFER_CAPACITY);
    buffer.position = buffer.end;
}

// With position at the capacity, every later put fails too, and the block's contents stop growing.
void message_buffer_write_overrun(message_buffer& buffer) {
    buffer.overrun = true;
    buffer.position = MESSAGE_BUFFER_CAPACITY;
}

// Searches at most 2047 bytes for a 0. Found: position moves past it. Not found and more than 2047
// bytes left: 2047 are copied and position moves 2048, so a 3000-byte run leaves 952 bytes for the
// next fields. Otherwise the string runs to the end: what is there is copied and an overrun is
// set.
char* read_string(message_buffer& b, char* out) {
    const std::size_t limit = std::min(b.end, MESSAGE_BUFFER_CAPACITY);
    const std::size_t available = b.position < limit ? limit - b.position : 0;
    const std::size_t longest = MESSAGE_STRING_SIZE - 1;
    const std::uint8_t* start = b.data + std::min(b.position, limit);
    const std::size_t window = std::min(available, longest);
    const void* zero = window > 0 ? std::memchr(start, 0, window) : nullptr;
    std::size_t copied;
    if (zero != nullptr) {
        copied = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - start);
        b.position += copied + 1;
    } else if (available > longest) {
        copied = longest;
        b.position += longest + 1;  // the 2048th byte is skipped
    } else {
        copied = window;  // no terminator before the end: an overrun
        message_buffer_read_overrun(b);
    }
    std::memcpy(out, start, copied);
    out[copied] = 0;
    return out;
}

void write_string(message_buffer& b, const char* text) {
    const std::size_t length = std::strlen(text) + 1;
    if (std::uint8_t* p = message_buffer_put(b, length)) std::memcpy(p, text, length);
}

void read_dir(message_buffer& b, float out[3]) {
    int index = read_byte(b);
    // An out-of-range index is replaced by 0 without setting overrun.
    if (index >= DIRECTION_COUNT) index = 0;
    out[0] = direction_table[index].x;
    out[1] = direction_table[index].y;
    out[2] = direction_table[index].z;
}

int direction_index(float x, float y, float z) {
    double best = -999999.0;
    int index = 255;
    for (int i = 0; i < DIRECTION_COUNT; ++i) {
        const direction_vector& v = direction_table[i];
        const double d = static_cast<double>(x) * v.x + static_cast<double>(y) * v.y + static_cast<double>(z) * v.z;
        // The strict comparison keeps the earlier index on ties. A non-number makes every
        // comparison false, so 255 stays.
        if (d > best) {
            best = d;
            index = i;
        }
    }
    return index;
}

const std::uint8_t* find_bytes(const std::uint8_t* data, std::size_t length, const std::uint8_t* pattern,
                               std::size_t pattern_length) {
    if (pattern_length == 0) return data;
    if (pattern_length > length) return nullptr;
    const std::uint8_t* last = data + (length - pattern_length);
    for (const std::uint8_t* at = data; at <= last;) {
        // Only starts up to `last` are searched. With length 10 and a 3-byte pattern, offsets 0 to
        // 7 are tried; memchr jumps to each candidate first byte.
        const void* first = std::memchr(at, pattern[0], static_cast<std::size_t>(last - at) + 1);
        if (first == nullptr) return nullptr;
        at = static_cast<const std::uint8_t*>(first);
        if (std::memcmp(at, pattern, pattern_length) == 0) return at;
        ++at;
    }
    return nullptr;
}
