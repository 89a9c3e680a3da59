// The output slot of the binary block writers and its flush policy.
#include "tree/binary_output.h"

#include <cerrno>
#include <memory>

#include "common/runtime.h"
#include "tree/message_buffer.h"

namespace {

binary_output current;

void flush_or_fail(binary_output& output) {
    if (std::fflush(output.file) != 0) fatal_error(errno, "%s", output.name);
    output.unflushed = 0;
}

}  // namespace

void binary_output_select(std::FILE* file, const char* name, bool is_regular, output_flush flush) {
    current.file = file;
    current.name = name;
    current.flush_each_block = flush == output_flush::each_block || !is_regular;
    current.unflushed = 0;
}

void binary_output_release(std::FILE* file) {
    if (file != nullptr && current.file == file) current = binary_output{};
}

binary_output& binary_output_current() { return current; }

// Either way a full disk is met by a flush or, for a block longer than the
// stream's buffer, by the write itself: both report the system's error.
void binary_output_write(const void* bytes, std::size_t count) {
    binary_output& output = current;
    if (output.file == nullptr) fatal_error(ERR_GENERAL, "binary output not set");
    if (!output.flush_each_block && output.unflushed + count > STREAM_BUFFER_SIZE) flush_or_fail(output);
    errno = 0;
    if (std::fwrite(bytes, 1, count, output.file) != count) fatal_error(write_error_code(), "%s", output.name);
    output.unflushed += count;
    if (output.flush_each_block) flush_or_fail(output);
}

message_buffer& binary_output_buffer() {
    static const std::unique_ptr<message_buffer> buffer(new message_buffer);
    return *buffer;
}
