// The in-place repair of a multi-level DEM recording.
//
// A server tells its clients to reconnect at every level change with a
// `stufftext` "reconnect\n"; a recording that keeps the command stops
// playing at the end of its first level. The repair overwrites each such
// message with twelve one-byte `nop` messages, so every block keeps its
// length and the file its size and layout.
//
// The file is the user's only copy, so the repair is careful about what it
// touches:
//  - the whole layout is proved (by the recognition and again at opening)
//    before the first byte is changed, and every read is checked;
//  - only a message the decoder walks to is replaced: the same bytes inside
//    a longer string (a tab followed by "reconnect\n" at its end) or inside
//    the fields of another message are left alone, since overwriting them
//    would break that message and every one after it;
//  - a changed block goes back with one write at its own offset; when that
//    write stops part way, the bytes it did write are put back, so no block
//    is left half-written; then the error ends the run;
//  - a file without the message is never written, so it keeps its
//    modification time; a changed file is synced before it is closed, and
//    both are checked.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/runtime.h"
#include "dem/dem.h"
#include "dem/dem_convert.h"
#include "tree/demo_file.h"
#include "tree/message_walk.h"
#include "tree/quake_driver.h"

namespace {

// A quick look at the raw bytes: most blocks hold no reconnect at all.
bool holds_reconnect_bytes(const message_buffer& buffer) {
    return find_bytes(buffer.data + DEM_BLOCK_HEADER_SIZE, buffer.size - DEM_BLOCK_HEADER_SIZE, DEM_RECONNECT_PATTERN,
                      DEM_RECONNECT_SIZE) != nullptr;
}

// Replaces every `stufftext` "reconnect\n" message of the block in `buffer`
// with `nop` bytes and returns how many there were. The decoder finds where
// each message starts; after a message it does not understand (an `unknown`
// id takes the rest of the block) or a damaged one, the boundaries are not
// known, and nothing further in the block is touched.
//
// Every block is walked, also one without the bytes (`replace` false): a
// serverinfo sets the protocol whose layouts the later blocks use.
int replace_reconnects(message_buffer& buffer, dem_record& record, bool replace) {
    int replaced = 0;
    dem_set_number_forms(record.protocol, buffer);
    walk_messages(buffer, DEM_BLOCK_HEADER_SIZE, record, dem_decode_message, [&](node* message, std::size_t start) {
        if (message->type == KW_UNKNOWN) return false;
        if (replace && buffer.position - start == DEM_RECONNECT_SIZE &&
            std::memcmp(buffer.data + start, DEM_RECONNECT_PATTERN, DEM_RECONNECT_SIZE) == 0) {
            std::memset(buffer.data + start, 1, DEM_RECONNECT_SIZE);  // 1: the `nop` message id
            ++replaced;
        }
        return true;
    });
    return replaced;
}

}  // namespace

void dem_fix_multi(const char* name, const command_options& options) {
    dem_record file;
    if (!open_for_repair(file, name, dem_detect_binary(name), ERR_BAD_DEM, dem_open)) return;
    if (file.is_pipe) fatal_error(ERR_BAD_DEM, "%s", name);  // a pipe cannot be written in place
    node_free(dem_read_track(file));
    quake_announce("DEM", name, true, name, true);

    const bool fix = (options.flags & OPT_FIX_MULTI) != 0;
    auto buffer = std::make_unique<message_buffer>();
    std::vector<std::uint8_t> old;
    bool changed = false;
    file.block_number = 0;
    while (dem_more_blocks(file)) {
        dem_read_block(file, *buffer);
        const bool candidate = fix && holds_reconnect_bytes(*buffer);
        if (candidate) old.assign(buffer->data, buffer->data + buffer->size);
        if (replace_reconnects(*buffer, file, candidate) > 0) {
            write_in_place(file.file, file.name, buffer->data, buffer->size, buffer->block_offset, old.data());
            changed = true;
        }
        ++file.block_number;
    }
    if (changed) sync_repaired_file(file.file, file.name);
    const dem_cut cut = file.cut;
    const long complete_blocks = file.block_count;
    dem_close(file);
    status_line_end(multi_level_suffix(options, changed).c_str());
    // The cut block is left as it is.
    dem_report_cut(name, cut, complete_blocks, "searched");
}
