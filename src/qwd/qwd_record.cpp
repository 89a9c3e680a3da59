// The QWD file record: opening, closing, the output slot of the QWD block
// writer, and the reading of one block after the other into the reused
// message buffer (at most two reads per block).
#include <cerrno>

#include "common/little_endian.h"
#include "qwd/qwd.h"
#include "tree/demo_file.h"

namespace {

// Called from both open and close, so a reused record never carries names from an earlier file:
// each list gets QWD_MAX_NAMES + 1 empty slots and a count of zero.
void clear_name_lists(qwd_record& record) {
    record.model_names.assign(QWD_MAX_NAMES + 1, std::string());
    record.model_count = 0;
    record.sound_names.assign(QWD_MAX_NAMES + 1, std::string());
    record.sound_count = 0;
}

}  // namespace

qwd_record::~qwd_record() { release_demo_file(file, is_stdout); }

// The client block size starts at the constant and is replaced by what qwd_client_block_size
// derives from the named file only when reading a regular file; a pipe or a written file keeps the
// constant.
void qwd_open(qwd_record& record, const char* name, const char* mode) {
    record.block_number = 0;
    open_demo_record(record, name, mode);
    clear_name_lists(record);
    record.client_block_size = QWD_CLIENT_BLOCK_SIZE;
    if (mode[0] == 'r' && record.is_regular) record.client_block_size = qwd_client_block_size(name);
}

void qwd_set_output(qwd_record& record, output_flush flush) {
    binary_output_select(record.file, record.name.c_str(), record.is_regular, flush);
}

bool qwd_more_blocks(qwd_record& record) { return demo_more_blocks(record.file, record.is_regular, record.size); }

// The offset is taken before any read, so the loaded buffer is tagged with where the block starts.
// The first read takes QWD_SERVER_HEADER_SIZE bytes and byte 4 picks the block type. The second
// read fills the rest, so size counts those header bytes too: a server length of 100 gives
// QWD_SERVER_HEADER_SIZE + 100.
void qwd_read_block(qwd_record& record, message_buffer& buffer) {
    const off_t offset = ftello(record.file);
    read_demo_bytes(record.file, buffer.data, QWD_SERVER_HEADER_SIZE, record.name);
    std::size_t size = 0;
    switch (buffer.data[4]) {
    case QWD_CLIENT_BLOCK:
        size = record.client_block_size;
        break;
    case QWD_FRAME_BLOCK:
        size = QWD_FRAME_BLOCK_SIZE;
        break;
    case QWD_SERVER_BLOCK: {
        const std::int32_t length = load_le32_signed(buffer.data + QWD_BLOCK_START_SIZE);
        // A negative or too large packet length stops the run as a bad QWD, while an unknown type
        // byte stops it as a read error.
        if (length < 0 || length > QWD_MAX_PACKET_LENGTH) fatal_error(ERR_BAD_QWD, "%s", record.name.c_str());
        size = QWD_SERVER_HEADER_SIZE + static_cast<std::size_t>(length);
        break;
    }
    default:
        fatal_error(ERR_READ, "%s", record.name.c_str());
    }
    static_assert(QWD_SERVER_HEADER_SIZE + QWD_MAX_PACKET_LENGTH <= MESSAGE_BUFFER_CAPACITY);
    read_demo_bytes(record.file, buffer.data + QWD_SERVER_HEADER_SIZE, size - QWD_SERVER_HEADER_SIZE, record.name);
    message_buffer_load(buffer, size, static_cast<long>(offset));
}

void qwd_close(qwd_record& record) {
    close_demo_file(record.file, record.is_stdout, record.name);
    record.name.clear();
    clear_name_lists(record);
}
