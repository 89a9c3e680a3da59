// The DM2 `frame` message. Three recorders wrote three layouts of it, and
// the message does not say which: a client's demo (sequence numbers and the
// visible areas, then a `playerinfo`), a server's (one long, then a
// `packetentities`) and a relay's (a client's frame with the connected
// players' bytes added). The `serverdata` demo flag narrows the choice; the
// layouts still open are each tried from the same place and kept when the
// message that must follow them does.
#include "dm2/dm2_decode_fields.h"
#include "dm2/dm2_hints.h"

namespace {

constexpr int PLAYERINFO_ID = 17;
constexpr int PACKETENTITIES_ID = 18;
constexpr int MAX_AREA_BYTES = 32;

// The next message's first byte, not consumed; -1 at the block's end.
int peek_byte(const message_buffer& b) {
    return b.position < b.end && b.position < MESSAGE_BUFFER_CAPACITY ? b.data[b.position] : -1;
}

// Skips a count byte and its bytes; false for a count above 32.
bool skip_counted(message_buffer& b) {
    const int count = read_byte(b);
    if (count > MAX_AREA_BYTES) return false;
    for (int i = 0; i < count; ++i) read_byte(b);
    return true;
}

// Reads the fields of `layout` from the buffer's position and tests the
// byte that follows them.
bool layout_fits(message_buffer& b, int layout, bool suppress_count) {
    if (layout == DM2_FRAME_SERVER) {
        read_long(b);
        return !b.overrun && peek_byte(b) == PACKETENTITIES_ID;
    }
    read_long(b);
    read_long(b);
    if (suppress_count) read_byte(b);
    if (!skip_counted(b)) return false;
    if (layout == DM2_FRAME_RELAY && !skip_counted(b)) return false;
    if (b.overrun) return false;
    const int next = peek_byte(b);
    if (layout == DM2_FRAME_CLIENT) return next == PLAYERINFO_ID;
    return next >= 0 && ((next & 127) == PLAYERINFO_ID || (next & 127) == PACKETENTITIES_ID);
}

// A try that read past the block's end must leave no trace.
bool try_layout(message_buffer& b, std::size_t start, int layout, bool suppress_count) {
    const std::size_t end = b.end;
    b.position = start;
    const bool fits = layout_fits(b, layout, suppress_count);
    b.position = start;
    b.end = end;
    b.overrun = false;
    return fits;
}

// A keyword node over a count byte's bytes.
node* counted_bytes(int keyword, message_buffer& b) {
    const int count = read_byte(b);
    node_list values;
    for (int i = 0; i < count; ++i)
        node_list_push(values, node_new_hint(NODE_VALUE_BYTEHEX, HINT_MESSAGE, NODE_VALUE_BYTEHEX_dup(read_byte(b)), 0));
    return message_node(keyword, HINT_MESSAGE, node_list_release(values));
}

node* client_frame(message_buffer& b, bool relay, bool suppress_count) {
    const int seq1 = read_long(b);
    const int seq2 = read_long(b);
    node_list children;
    node_list_push(children, int_field(KW_SEQ1, seq1, HINT_LONG));
    node_list_push(children, int_field(KW_SEQ2, seq2, HINT_LONG));
    if (suppress_count) node_list_push(children, int_field(KW_UK_B1, read_byte(b), HINT_BYTE));
    node_list_push(children, counted_bytes(KW_AREAS, b));
    if (relay) node_list_push(children, counted_bytes(KW_CONNECTED, b));
    return message_node(KW_FRAME, HINT_DM2_FRAME, node_list_release(children));
}

// The layouts still considered that fit the frame at the buffer's position
// (the position is left there).
int fitting_layouts(message_buffer& b, const dm2_record& record) {
    int layouts = record.frame_layouts & DM2_FRAME_ALL;
    const std::size_t start = b.position;
    // The byte after the sequence numbers (`uk_b1`).
    const bool suppress_count = record.protocol.has(DM2_CAP_FRAME_SUPPRESS_COUNT);
    for (int layout : {DM2_FRAME_CLIENT, DM2_FRAME_SERVER, DM2_FRAME_RELAY})
        if ((layouts & layout) && !try_layout(b, start, layout, suppress_count)) layouts &= ~layout;
    return layouts;
}

}  // namespace

bool dm2_frame_decidable(message_buffer& b, const dm2_record& record) {
    switch (fitting_layouts(b, record)) {
    case DM2_FRAME_CLIENT:
    case DM2_FRAME_CLIENT | DM2_FRAME_SERVER:
    case DM2_FRAME_SERVER:
    case DM2_FRAME_RELAY: return true;
    default: return false;
    }
}

node* dm2_decode_frame(message_buffer& b, dm2_record& record) {
    if ((record.frame_layouts & DM2_FRAME_ALL) == 0) fatal_error(ERR_BAD_DM2, "%s", record.name.c_str());
    const int layouts = fitting_layouts(b, record);
    const bool suppress_count = record.protocol.has(DM2_CAP_FRAME_SUPPRESS_COUNT);
    switch (layouts) {
    case DM2_FRAME_CLIENT:
    case DM2_FRAME_CLIENT | DM2_FRAME_SERVER:  // both fit: the client's wins
        return client_frame(b, false, suppress_count);
    case DM2_FRAME_SERVER:
        return message_node(KW_FRAME, HINT_MESSAGE, node_int_value(read_long(b), HINT_LONG));
    case DM2_FRAME_RELAY:
        return client_frame(b, true, suppress_count);
    case 0:
        fatal_error(ERR_BAD_DM2, "%s", record.name.c_str());
    default:  // a relay's layout and another both fit
        fatal_error(ERR_GENERAL, "%s", record.name.c_str());
    }
}
