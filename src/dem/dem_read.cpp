// Reading a DEM file forwards: the CD track text once, then one block after
// the other into the reused message buffer (two reads per block).
#include <cerrno>
#include <cstring>

#include "common/runtime.h"
#include "common/little_endian.h"
#include "dem/dem.h"
#include "tree/demo_file.h"

namespace {

void seek_or_fail(dem_record& record, long offset) {
    // A pipe cannot be positioned; it is read from where it stands.
    if (record.is_pipe) return;
    if (fseeko(record.file, offset, SEEK_SET) != 0) fatal_error(errno, "%s", record.name.c_str());
}

void read_or_fail(dem_record& record, void* into, std::size_t count) {
    read_demo_bytes(record.file, into, count, record.name);
    record.pipe_offset += static_cast<long>(count);
}

}  // namespace

node* dem_read_track(dem_record& record) {
    char text[DEM_MAX_TRACK_LENGTH + 1] = {};
    int length = record.track_length;
    if (length < 0 || length > DEM_MAX_TRACK_LENGTH) fatal_error(ERR_BAD_DEM, "%s", record.name.c_str());
    seek_or_fail(record, 0);
    read_or_fail(record, text, static_cast<std::size_t>(length));
    seek_or_fail(record, length);

    // A zero byte inside the text would be lost in the string value; the
    // text then ends there, as it would for the game.
    node* track = node_statement1(KW_TRACK, NODE_VALUE_STRING, HINT_STRING, NODE_VALUE_STRING_dup(text), 0);
    if (length == 0)
        node_set_comment(track, node_comment_dup("warning: empty CD track"));
    else if (length == 3 && std::memcmp(text, "-1\n", 3) == 0)
        node_set_comment(track, node_comment_dup("default track"));
    return track;
}

void dem_read_block(dem_record& record, message_buffer& buffer) {
    off_t offset = record.is_pipe ? record.pipe_offset : ftello(record.file);
    read_or_fail(record, buffer.data, DEM_BLOCK_HEADER_SIZE);
    const std::int32_t length = load_le32_signed(buffer.data);
    if (length < 0 || length > DEM_MAX_MESSAGE_LENGTH) fatal_error(ERR_BAD_DEM, "%s", record.name.c_str());
    read_or_fail(record, buffer.data + DEM_BLOCK_HEADER_SIZE, static_cast<std::size_t>(length));
    message_buffer_load(buffer, DEM_BLOCK_HEADER_SIZE + static_cast<std::size_t>(length), static_cast<long>(offset));
}
