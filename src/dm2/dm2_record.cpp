// The DM2 file record: opening, closing, the reading of single blocks and
// the output slot of the DM2 block writer.
#include <cerrno>
#include <cstring>

#include "common/little_endian.h"
#include "dm2/dm2.h"
#include "tree/demo_file.h"

namespace {

// Called by both dm2_open and dm2_close, so a reused record starts with empty configstrings
// (swapping with a fresh string frees their storage), every frame layout still possible and block
// number 0.
void reset_decoder_state(dm2_record& record) {
    for (std::string& text : record.configstrings) std::string().swap(text);
    record.frame_layouts = DM2_FRAME_ALL;
    record.block_number = 0;
}

}  // namespace

dm2_record::~dm2_record() { release_demo_file(file, is_stdout); }

void dm2_open(dm2_record& record, const char* name, const char* mode) {
    open_demo_record(record, name, mode);
    reset_decoder_state(record);
}

void dm2_set_output(dm2_record& record, output_flush flush) {
    binary_output_select(record.file, record.name.c_str(), record.is_regular, flush);
}

bool dm2_more_blocks(dm2_record& record) { return demo_more_blocks(record.file, record.is_regular, record.size); }

void dm2_read_block(dm2_record& record, message_buffer& buffer) {
    // Only a regular file has a position to record; blocks read from a stream get offset 0.
    const off_t offset = record.is_regular ? ftello(record.file) : 0;
    read_demo_bytes(record.file, buffer.data, DM2_BLOCK_HEADER_SIZE, record.name);
    const std::int32_t length = load_le32_signed(buffer.data);
    std::size_t message_bytes = 0;
    // The end marker carries no message bytes, so the loaded block is the 4-byte header alone.
    if (length != DM2_END_MARKER) {
        // Checked before reading, so a negative or oversized length never reads past the buffer's
        // message space.
        if (length < 0 || length > DM2_MAX_MESSAGE_LENGTH) fatal_error(ERR_BAD_DM2, "%s", record.name.c_str());
        message_bytes = static_cast<std::size_t>(length);
        read_demo_bytes(record.file, buffer.data + DM2_BLOCK_HEADER_SIZE, message_bytes, record.name);
    }
    // The block size counts the header, e.g. length 100 loads 104 bytes.
    message_buffer_load(buffer, DM2_BLOCK_HEADER_SIZE + message_bytes, static_cast<long>(offset));
}

void dm2_close(dm2_record& record) {
    close_demo_file(record.file, record.is_stdout, record.name);
    record.name.clear();
    reset_decoder_state(record);
}
