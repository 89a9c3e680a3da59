// The DM2 conversions: the DM2 row of the conversion driver, the text
// writer and the multi-level repair on trees.
#include "dm2/dm2_convert.h"

#include <cstdlib>
#include <cstring>

#include "dm2/dm2.h"
#include "dm2/dm2_grammar.h"
#include "dm2/dm2_write.h"
#include "tree/node_memory.h"
#include "tree/quake_driver.h"
#include "tree/tree_write.h"

namespace {

void open_dm2(dm2_record& record, const char* name, const char* mode) { dm2_open(record, name, mode); }

// A block of a recording whose protocol the serverdata (or protocol 25's
// first message) announced as one without known layouts ends the
// conversion before anything of it is written.
node* decode_supported_block(message_buffer& buffer, dm2_record& record, bool with_offsets) {
    // The block is decoded before the check because decoding its serverdata, or protocol 25's
    // first message, is what sets record.protocol; node_ptr holds the block until the check has
    // passed.
    node_ptr block(dm2_decode_block(buffer, record, with_offsets));
    dm2_refuse_unsupported(record.protocol, record.name.c_str());
    // Ownership of the block passes to the driver.
    return block.release();
}

}  // namespace

// No preamble: the blocks start at the first byte.
const quake_format<dm2_record> dm2_format = {
    .tag = "DM2",
    .vocabulary = dm2_vocabulary,
    .bad_file_error = ERR_BAD_DM2,
    .protocol = dm2_protocol,
    .first_protocol = 0,
    .extend = nullptr,
    .grammar = &dm2_grammar,
    .open = open_dm2,
    .close = dm2_close,
    .set_output = dm2_set_output,
    .read_preamble = nullptr,
    .more_blocks = dm2_more_blocks,
    .read_block = dm2_read_block,
    .decode_block = decode_supported_block,
    .write_block = dm2_write_block,
    .write_text = dm2_write_text,
    .filter = dm2_multi_filter,
    .filter_binary_to_text = true,
};

// All four entry points hand the same dm2_format row to quake_convert and differ only in the
// conversion kind.
void dm2_bin_to_bin(const char* input, const char* output, const command_options& options) {
    quake_convert(dm2_format, quake_conversion::bin_to_bin, input, output, options);
}

void dm2_bin_to_txt(const char* input, const char* output, const command_options& options) {
    quake_convert(dm2_format, quake_conversion::bin_to_txt, input, output, options);
}

void dm2_txt_to_txt(const char* input, const char* output, const command_options& options) {
    quake_convert(dm2_format, quake_conversion::txt_to_txt, input, output, options);
}

void dm2_txt_to_bin(const char* input, const char* output, const command_options& options) {
    quake_convert(dm2_format, quake_conversion::txt_to_bin, input, output, options);
}

void dm2_write_text(node* tree, conversion& run) {
    if (tree == nullptr) return;
    // Nothing is written for a betweenblock that the filter retyped to NODE_EMPTY or for a block
    // left without messages, for example one whose every message the filter removed.
    if (tree->type == KW_BETWEENBLOCK || tree->type == KW_ENDBLOCK ||
        (tree->type == KW_BLOCK && node_children(tree) != nullptr))
        tree_write(run.text, tree, 0);
}

namespace {

// The string of a `stufftext` message, or null.
const char* stufftext_string(const node* message) {
    if (message->type != KW_STUFFTEXT) return nullptr;
    const node* text = node_children(message);
    // A missing child, a child that is not a string, or a string node with no text (down null) all
    // give null, so callers need only the one null check.
    if (text == nullptr || text->type != NODE_VALUE_STRING || text->down == nullptr) return nullptr;
    return node_string(text);
}

// Only strlen(start) bytes are compared, so "record x\n" matches "record " while "recorder" does
// not.
bool starts_with(const char* text, const char* start) { return std::strncmp(text, start, std::strlen(start)) == 0; }

// The messages that stop playback at a level change or ask the server for
// what a recording cannot give.
bool level_change_message(const node* message) {
    // These two message types are removed whatever fields they carry.
    if (message->type == KW_RECONNECT || message->type == KW_DOWNLOAD) return true;
    const char* text = stufftext_string(message);
    return text != nullptr && (std::strcmp(text, "reconnect\n") == 0 || starts_with(text, "cmd configstrings") ||
                               starts_with(text, "cmd baselines") || starts_with(text, "record "));
}

void set_string(node* value, const char* text) {
    node_memory_give_text(value->down);
    // The old text goes back to node memory before the copy is stored, so the node owns only the
    // new string.
    value->down = NODE_VALUE_STRING_dup(text);
}

// The int storage that the value node already points at is overwritten in place; callers check
// that down is not null first.
void set_int(node* value, int number) { *static_cast<std::int32_t*>(value->down) = number; }

}  // namespace

void dm2_multi_filter(node* tree, conversion& run) {
    // Without fix_multi every tree passes through exactly as decoded.
    if (tree == nullptr || !run.fix_multi) return;
    if (tree->type == KW_BETWEENBLOCK) {
        // Nothing matches NODE_EMPTY in dm2_write_text, so the marker between the levels is not
        // written.
        tree->type = NODE_EMPTY;
        tree->hint = HINT_DIR_PART;
        ++run.repairs;
        return;
    }
    // A bare value node holds no messages to scan.
    if (node_is_value(tree)) return;
    // Passing KW_UNICAST lets the unicast node in front of each removed message go with it; the
    // returned count is added to the repairs.
    run.repairs += remove_messages(tree, level_change_message, KW_UNICAST);
    for (node* message = node_children(tree); message != nullptr; message = message->next) {
        const char* text = stufftext_string(message);
        if (text != nullptr && starts_with(text, "precache ")) {
            set_string(node_children(message), "precache\n");
            ++run.repairs;
        }
        if (message->type == KW_SERVERDATA) {
            // isdemo is the third child, after serverversion and key, in the order the serverdata
            // decoder builds them, so two next steps reach it.
            node* isdemo = node_children(message);
            for (int i = 0; i < 2 && isdemo != nullptr; ++i) isdemo = isdemo->next;
            node* value = isdemo != nullptr && !node_is_value(isdemo) ? node_children(isdemo) : nullptr;
            // Only an isdemo of exactly 0 is changed; a nonzero flag, which the decoder reads as
            // frame layouts, stays as recorded.
            if (value != nullptr && value->type == NODE_VALUE_INT && value->down != nullptr && node_int(value) == 0) {
                set_int(value, 1);
                ++run.repairs;
            }
        }
    }
}
