// The MVD2 file record: opening, closing, the magic, the reading of single
// blocks, and the recognition of binary and text MVD2 files.
#include <cerrno>
#include <cstring>

#include "common/little_endian.h"
#include "mvd2/mvd2.h"

namespace {

// Four bytes with no terminator, compared with memcmp.
constexpr char MAGIC[MVD2_MAGIC_SIZE] = {'M', 'V', 'D', '2'};

// The magic, then the length fields of every block; the end (length 0)
// must be the file's last bytes.
long count_blocks(chunk_reader& reader, std::int64_t file_size) {
    unsigned char magic[MVD2_MAGIC_SIZE];
    // A missing or different magic gives 0, the count for a file that is not binary MVD2.
    if (!reader.read(0, magic, sizeof magic) || std::memcmp(magic, MAGIC, sizeof magic) != 0) return 0;
    long count = 0;
    std::int64_t position = MVD2_MAGIC_SIZE;
    // The end marker counts as a block. For example, magic, a block of 10 bytes and the end give
    // positions 4, 16 and 18 and a count of 2, accepted when the file is 18 bytes long.
    while (position < file_size) {
        ++count;
        unsigned char bytes[MVD2_BLOCK_HEADER_SIZE];
        if (!reader.read(position, bytes, sizeof bytes)) return 0;
        position += MVD2_BLOCK_HEADER_SIZE;
        const int length = load_le16(bytes);
        // Bytes after the end marker leave position short of file_size, so such a file is
        // rejected.
        if (length == 0) break;
        if (length > MVD2_MAX_BLOCK_LENGTH) return 0;
        position += length;
    }
    return count > 0 && position == file_size ? count : 0;
}

// Swapping each configstring with an empty string releases its storage, not only its contents.
void reset_decoder_state(mvd2_record& record) {
    record.protocol = mvd2_protocol(0, 0);
    record.minor = 0;
    record.magic_read = false;
    record.block_number = 0;
    for (std::string& text : record.payload.configstrings) std::string().swap(text);
    record.payload.protocol = dm2_protocol(DM2_LAST_KNOWN_PROTOCOL, 0);
    record.payload.frame_layouts = DM2_FRAME_CLIENT;
}

}  // namespace

mvd2_record::mvd2_record() { reset_decoder_state(*this); }

mvd2_record::~mvd2_record() { release_demo_file(file, is_stdout); }

long mvd2_detect_binary(const char* name) { return walk_demo_blocks(name, count_blocks); }

bool mvd2_detect_text(const char* name) { return detect_statement_text(name, {"mvd2block", "mvd2end"}); }

// The reset after opening makes a reused record start unread, at block 0, with the magic still to
// check.
void mvd2_open(mvd2_record& record, const char* name, const char* mode) {
    open_demo_record(record, name, mode);
    reset_decoder_state(record);
    record.payload.name = name;
}

void mvd2_set_output(mvd2_record& record, output_flush flush) {
    binary_output_select(record.file, record.name.c_str(), record.is_regular, flush);
}

bool mvd2_more_blocks(mvd2_record& record) { return demo_more_blocks(record.file, record.is_regular, record.size); }

void mvd2_read_block(mvd2_record& record, message_buffer& buffer) {
    // The magic is checked once per opened record, before its first block; a mismatch is fatal.
    if (!record.magic_read) {
        char magic[MVD2_MAGIC_SIZE];
        read_demo_bytes(record.file, magic, sizeof magic, record.name);
        if (std::memcmp(magic, MAGIC, sizeof magic) != 0) fatal_error(ERR_BAD_MVD2, "%s", record.name.c_str());
        record.magic_read = true;
    }
    // The block's offset is taken before its header is read, and only for regular files; other
    // streams report 0.
    const off_t offset = record.is_regular ? ftello(record.file) : 0;
    read_demo_bytes(record.file, buffer.data, MVD2_BLOCK_HEADER_SIZE, record.name);
    const int length = load_le16(buffer.data);
    // The length is checked before the message bytes are read into the buffer.
    if (length > MVD2_MAX_BLOCK_LENGTH) fatal_error(ERR_BAD_MVD2, "%s", record.name.c_str());
    read_demo_bytes(record.file, buffer.data + MVD2_BLOCK_HEADER_SIZE, static_cast<std::size_t>(length), record.name);
    message_buffer_load(buffer, MVD2_BLOCK_HEADER_SIZE + static_cast<std::size_t>(length), static_cast<long>(offset));
}

// The reset makes a following mvd2_open start from the same state as a new record.
void mvd2_close(mvd2_record& record) {
    close_demo_file(record.file, record.is_stdout, record.name);
    record.name.clear();
    reset_decoder_state(record);
}
