// The in-place repair of a multi-level DM2 recording.
//
// At a level change the server tells its clients to reconnect, to ask for
// the new configstrings and baselines, to record, to download what they
// lack; a recording that keeps these stops playing at the end of its first
// level. The repair overwrites each of them with one-byte `nop` messages
// (0x06) and merges an empty block (the one between two levels) into the
// block after it, so every block keeps its place and the file its size.
//
// The file is the user's only copy, so the repair is careful about what it
// touches:
//  - the whole block chain is proved (by the recognition, and again by the
//    checked reads of every block) before the first byte is changed;
//  - only a message the decoder walks to is changed: the same bytes inside
//    the fields of another message (an entity at (-30.0, 31.875) is stored
//    as the bytes of a failed download) or inside a longer string are left
//    alone, since overwriting them would break that message and every one
//    after it; after a message the decoder does not understand (an unknown
//    id takes the rest of the block), a damaged one, or one it would refuse,
//    the boundaries are not known and nothing further in the block is
//    touched;
//  - a changed block goes back with one write at its own offset (a merged
//    pair from the empty block's offset); when that write stops part way,
//    the bytes it did write are put back, so no block is left half-written;
//    then the error ends the run;
//  - a file without anything to repair is never written, so it keeps its
//    modification time; a changed file is synced before it is closed, and
//    both are checked.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/little_endian.h"
#include "common/runtime.h"
#include "dm2/dm2.h"
#include "dm2/dm2_convert.h"
#include "tree/demo_file.h"
#include "tree/message_walk.h"
#include "tree/quake_driver.h"
#include "tree/text_parse.h"

namespace {

constexpr std::uint8_t NOP = 0x06;
// Offset of the demo flag in a `serverdata`'s fields (after two longs).
constexpr std::size_t SERVERDATA_DEMO_FLAG = 8;

// The `stufftext` commands a level change sends, each ending in the
// string's terminating zero: the whole message becomes nops.
constexpr const char* dropped_commands[] = {"cmd configstrings ", "cmd baselines ", "record "};
constexpr char RECONNECT_TEXT[] = "reconnect\n";  // with its terminating zero
constexpr char PRECACHE[] = "precache ";
// A failed download: size -1, percent 0, no data.
constexpr std::uint8_t FAILED_DOWNLOAD[] = {0xFF, 0xFF, 0x00};

bool starts_with(const std::uint8_t* bytes, std::size_t size, const char* text) {
    const std::size_t length = std::strlen(text);
    return size >= length && std::memcmp(bytes, text, length) == 0;
}

// The message at the walk's position, its unicast prefix taken. A message
// the decoder would end the run for is not decoded: it ends the walk as an
// unknown id does, given as an `unknown` without fields (a decoded one has
// its id and data).
node* next_message(message_buffer& b, dm2_record& record) {
    int id = read_byte(b);
    if (id >= 128) {
        read_byte(b);
        id -= 128;
    }
    if (!b.overrun && !dm2_message_decodable(b, record, id)) {
        b.position = b.end;
        return message_node(KW_UNKNOWN, HINT_UNKNOWN_MESSAGE, nullptr);
    }
    return dm2_decode_message(b, record, id);
}

// True when the decoder reads every block of the file to its end, as the
// conversions do. Only then are the message boundaries it finds those of
// the recording: a recording of a protocol whose message ids differ (an
// early one) can read as messages of this one, and a `reconnect` found
// there would be no reconnect.
bool messages_readable(const char* name) {
    dm2_record file;
    dm2_open(file, name, "rb");
    auto buffer = std::make_unique<message_buffer>();
    bool readable = true;
    while (readable && dm2_more_blocks(file)) {
        dm2_read_block(file, *buffer);
        if (buffer->size <= DM2_BLOCK_HEADER_SIZE) continue;  // an empty block or the end marker
        bool refused = false;
        readable = walk_messages(*buffer, DM2_BLOCK_HEADER_SIZE, file, next_message,
                                 [&refused](node* message, std::size_t) {
                                     refused = message->type == KW_UNKNOWN && node_children(message) == nullptr;
                                     return !refused;
                                 }) &&
                   !refused;
    }
    // The ids of a protocol whose layouts are not known may mean other
    // messages: such a file is refused, not walked.
    dm2_refuse_unsupported(file.protocol, name);
    dm2_close(file);
    return readable;
}

// The repairs of one message, which lies from `start` (its message byte) to
// `end`; `fields` is where the bytes after its message byte (and unicast
// byte) start. Gives 1 when the message was changed.
int repair_message(std::uint8_t* bytes, std::size_t start, std::size_t fields, std::size_t end, int type) {
    std::uint8_t* const text = bytes + fields;
    const std::size_t size = end - fields;
    switch (type) {
    case KW_RECONNECT:
        std::memset(bytes + start, NOP, end - start);
        return 1;
    case KW_DOWNLOAD:
        if (size != sizeof FAILED_DOWNLOAD || std::memcmp(text, FAILED_DOWNLOAD, size) != 0) return 0;
        std::memset(bytes + start, NOP, end - start);
        return 1;
    case KW_SERVERDATA:
        if (size <= SERVERDATA_DEMO_FLAG || text[SERVERDATA_DEMO_FLAG] != 0) return 0;
        text[SERVERDATA_DEMO_FLAG] = 1;
        return 1;
    case KW_STUFFTEXT: {
        // A string longer than the decoder keeps has no terminating zero at
        // the message's end: it is left alone.
        if (size == 0 || text[size - 1] != 0) return 0;
        bool drop = size == sizeof RECONNECT_TEXT && std::memcmp(text, RECONNECT_TEXT, size) == 0;
        for (const char* command : dropped_commands) drop = drop || starts_with(text, size, command);
        if (drop) {
            std::memset(bytes + start, NOP, end - start);
            return 1;
        }
        if (!starts_with(text, size, PRECACHE)) return 0;
        // The string becomes "precache\n", the rest of it nops.
        const std::size_t blank = std::strlen(PRECACHE) - 1;
        text[blank] = '\n';
        text[blank + 1] = 0;
        if (size > blank + 2) std::memset(text + blank + 2, NOP, size - blank - 2);
        return 1;
    }
    default: return 0;
    }
}

// Walks the messages of the block in `buffer` and repairs them in place;
// the count of changed messages. Every block is walked, also when nothing in
// it is changed: a serverdata sets the protocol and the frame layout that the
// later blocks are read with.
int repair_messages(message_buffer& buffer, dm2_record& record) {
    int count = 0;
    walk_messages(buffer, DM2_BLOCK_HEADER_SIZE, record, next_message, [&](node* message, std::size_t start) {
        if (message->type == KW_UNKNOWN) return false;
        const std::size_t fields = start + (buffer.data[start] >= 128 ? 2 : 1);
        count += repair_message(buffer.data, start, fields, buffer.position, message->type);
        return true;
    });
    return count;
}

void store_length(std::uint8_t* at, std::size_t length) {
    const auto value = static_cast<std::uint32_t>(length);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

void dm2_fix_multi(const char* name, const command_options& options) {
    dm2_record file;
    if (!open_for_repair(file, name, dm2_detect_binary(name), ERR_BAD_DM2, dm2_open)) return;
    // Only a regular file is written in place.
    if (!file.is_regular) fatal_error(ERR_BAD_DM2, "%s", name);
    quake_announce("DM2", name, true, name, true);

    bool fix = (options.flags & OPT_FIX_MULTI) != 0;
    if (fix && !messages_readable(name)) {
        warning_message("%s: its messages cannot all be read, so nothing in it is changed", name);
        fix = false;
    }
    auto buffer = std::make_unique<message_buffer>();
    // The block as found and as repaired, with room for the 4 bytes of an
    // empty block before it.
    std::vector<std::uint8_t> old, repaired;
    bool pending = false;  // the block before this one was empty
    long empty_offset = 0;
    bool changed = false;
    while (dm2_more_blocks(file)) {
        dm2_read_block(file, *buffer);
        const bool end_marker = load_le32_signed(buffer->data) == DM2_END_MARKER;
        if (!fix || end_marker) {
            pending = false;
            continue;
        }
        const std::size_t length = buffer->size - DM2_BLOCK_HEADER_SIZE;
        old.assign(buffer->data, buffer->data + buffer->size);
        int count = repair_messages(*buffer, file);
        repaired.assign(DM2_BLOCK_HEADER_SIZE, 0);
        repaired.insert(repaired.end(), buffer->data, buffer->data + buffer->size);
        // An empty block and this one become one block whose messages start
        // with four nops, in the same bytes. A block already at the largest
        // length stays as it is.
        const bool merge = pending && length + DM2_BLOCK_HEADER_SIZE <= DM2_MAX_MESSAGE_LENGTH;
        long offset = buffer->block_offset;
        std::size_t first = DM2_BLOCK_HEADER_SIZE;  // where the bytes to write start in `repaired`
        if (merge) {
            store_length(repaired.data(), length + DM2_BLOCK_HEADER_SIZE);
            std::memset(repaired.data() + DM2_BLOCK_HEADER_SIZE, NOP, DM2_BLOCK_HEADER_SIZE);
            old.insert(old.begin(), DM2_BLOCK_HEADER_SIZE, 0);
            offset = empty_offset;
            first = 0;
            ++count;
        }
        pending = length == 0 && !merge;
        empty_offset = buffer->block_offset;
        if (count == 0) continue;
        write_in_place(file.file, file.name, repaired.data() + first, repaired.size() - first, offset, old.data());
        changed = true;
    }
    if (changed) sync_repaired_file(file.file, file.name);
    dm2_close(file);
    status_line_end(multi_level_suffix(options, changed).c_str());
}
