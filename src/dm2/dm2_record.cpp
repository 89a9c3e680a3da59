// The DM2 file record: opening, closing, the reading of single blocks and
// the output slot of the DM2 block writer.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "dm2/dm2.h"

namespace {

void reset_decoder_state(dm2_record& record) {
    for (std::string& text : record.configstrings) std::string().swap(text);
    record.frame_layouts = DM2_FRAME_ALL;
    record.block_number = 0;
}

bool is_regular_file(std::FILE* file) {
    struct stat status;
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

void read_or_fail(dm2_record& record, void* into, std::size_t count) {
    if (count != 0 && std::fread(into, 1, count, record.file) != count)
        fatal_error(ERR_READ, "%s", record.name.c_str());
}

}  // namespace

dm2_record::~dm2_record() {
    if (file && !is_stdout) std::fclose(file);
    binary_output_release(file);
}

void dm2_open(dm2_record& record, const char* name, const char* mode) {
    record.name = name;
    // "-" is standard output for writing only: read or repaired in place, it
    // is the file of that name, never the output stream.
    record.is_stdout = std::strchr(mode, 'w') != nullptr && std::strcmp(name, "-") == 0;
    if (record.is_stdout) {
        record.file = stdout;
        record.size = 0;
        record.is_regular = false;
    } else {
        if (!record.buffer) record.buffer = std::make_unique_for_overwrite<char[]>(STREAM_BUFFER_SIZE);
        record.file = open_buffered(name, mode, record.buffer.get());
        record.size = file_size_of(record.file, name);
        record.is_regular = is_regular_file(record.file);
    }
    reset_decoder_state(record);
    if (!record.is_stdout && record.is_regular && fseeko(record.file, 0, SEEK_SET) != 0)
        fatal_error(errno, "%s", name);
}

void dm2_set_output(dm2_record& record, output_flush flush) {
    binary_output_select(record.file, record.name.c_str(), record.is_regular, flush);
}

bool dm2_more_blocks(dm2_record& record) {
    if (!record.is_regular) {
        // Nothing to measure: another block follows while a byte can be read.
        int c = std::getc(record.file);
        if (c == EOF) return false;
        std::ungetc(c, record.file);
        return true;
    }
    off_t position = ftello(record.file);
    return position >= 0 && position < record.size;
}

void dm2_read_block(dm2_record& record, message_buffer& buffer) {
    const off_t offset = record.is_regular ? ftello(record.file) : 0;
    read_or_fail(record, buffer.data, DM2_BLOCK_HEADER_SIZE);
    const auto length = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(buffer.data[0]) | static_cast<std::uint32_t>(buffer.data[1]) << 8 |
        static_cast<std::uint32_t>(buffer.data[2]) << 16 | static_cast<std::uint32_t>(buffer.data[3]) << 24);
    std::size_t message_bytes = 0;
    if (length != DM2_END_MARKER) {
        if (length < 0 || length > DM2_MAX_MESSAGE_LENGTH) fatal_error(ERR_BAD_DM2, "%s", record.name.c_str());
        message_bytes = static_cast<std::size_t>(length);
        read_or_fail(record, buffer.data + DM2_BLOCK_HEADER_SIZE, message_bytes);
    }
    message_buffer_load(buffer, DM2_BLOCK_HEADER_SIZE + message_bytes, static_cast<long>(offset));
}

void dm2_close(dm2_record& record) {
    std::FILE* file = record.file;
    record.file = nullptr;
    binary_stream_close(file, record.is_stdout, record.name.c_str());
    record.name.clear();
    reset_decoder_state(record);
}
