// The MVD file record: opening, closing, the output slot of the MVD block
// writer, and the reading of one block after the other into the reused
// message buffer.
#include "common/little_endian.h"
#include "mvd/mvd.h"
#include "tree/demo_file.h"

// After the shared QWD open, the protocol starts from empty words and the last block type and mask
// start at 0.
void mvd_open(mvd_record& record, const char* name, const char* mode) {
    qwd_open(record, name, mode);
    record.protocol = mvd_protocol(0, 0);
    record.last_type = 0;
    record.last_mask = 0;
}

void mvd_set_output(mvd_record& record, output_flush flush) { qwd_set_output(record, flush); }

bool mvd_more_blocks(mvd_record& record) { return qwd_more_blocks(record); }

// Reads one whole block into the buffer, checking it by the same rules as the detection walk but
// ending with a fatal error where that walk returns 0. The block's start offset is remembered for
// message_buffer_load.
void mvd_read_block(mvd_record& record, message_buffer& buffer) {
    const off_t offset = ftello(record.file);
    read_demo_bytes(record.file, buffer.data, MVD_BLOCK_START_SIZE, record.name);
    const int type = buffer.data[1] & 7;
    std::size_t size = MVD_BLOCK_START_SIZE;
    if (type == MVD_CMD_BLOCK || type == 7) fatal_error(ERR_BAD_MVD, "%s", record.name.c_str());
    // A set block has a fixed size and no length field, so the rest of it is read directly.
    if (type == MVD_SET_BLOCK) {
        read_demo_bytes(record.file, buffer.data + size, MVD_SET_BLOCK_SIZE - size, record.name);
        message_buffer_load(buffer, MVD_SET_BLOCK_SIZE, static_cast<long>(offset));
        return;
    }
    // Only a multiple block carries the 4-byte mask, so its header is 4 bytes longer; in both
    // cases the payload length is the header's last 4 bytes.
    const std::size_t header = type == MVD_MULTIPLE_BLOCK ? MVD_MAX_HEADER_SIZE : MVD_MAX_HEADER_SIZE - 4;
    read_demo_bytes(record.file, buffer.data + size, header - size, record.name);
    const std::int32_t length = load_le32_signed(buffer.data + header - 4);
    if (length < 0 || length > MVD_MAX_PAYLOAD_LENGTH) fatal_error(ERR_BAD_MVD, "%s", record.name.c_str());
    // The largest accepted block fits the buffer, so the payload read cannot run past it.
    static_assert(MVD_MAX_HEADER_SIZE + MVD_MAX_PAYLOAD_LENGTH <= MESSAGE_BUFFER_CAPACITY);
    read_demo_bytes(record.file, buffer.data + header, static_cast<std::size_t>(length), record.name);
    message_buffer_load(buffer, header + static_cast<std::size_t>(length), static_cast<long>(offset));
}

void mvd_close(mvd_record& record) { qwd_close(record); }

// Extension words absent from the statement stay 0; the version of the current state is kept.
protocol_state mvd_protocol_extend(const protocol_state& state, const node* statement) {
    std::uint32_t words[3] = {};
    qwd_extension_words(statement, words);
    return mvd_protocol_words(state.version, words[0], words[1], words[2]);
}
