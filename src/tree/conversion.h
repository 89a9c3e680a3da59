// The state of one conversion: what its input and its output have announced
// of their protocol, the filter and writer its trees go through, its text
// output, and the count of its repairs. Every conversion has its own
// record, made by the driver (or by a test) and handed by reference to the
// parser, the filter and the writers; a block decoder keeps the input's
// protocol in the format's file record. Nothing of it outlives the
// conversion, so two conversions in one process never share a protocol.
#pragma once

#include <cstdint>

#include "tree/message_buffer.h"

struct node;
struct text_file;
struct format_grammar;

// The protocol one side of a conversion follows, as the last `serverdata`
// or `serverinfo` (binary or text) announced it. A format derives it in one
// function from the protocol number and the extension word; the decoders,
// the parser and the writers ask for a capability, not for a number.
struct protocol_state {
    int version = 0;                 // the protocol number (`serverversion`)
    std::uint32_t flags = 0;         // the extension word (DEM 999: protocolflags; QWD: 'FTEX')
    // More extension words where a protocol announces several (QWD: the
    // 'FTE2' and 'MVD1' words).
    std::uint32_t flags2 = 0;
    std::uint32_t flags3 = 0;
    std::uint32_t capabilities = 0;  // bits the format defines
    message_buffer_forms forms;      // the sizes of coords and angles
    constexpr bool has(std::uint32_t capability) const { return (capabilities & capability) != 0; }
};

// A format's derivation: the state of a protocol number and extension word.
using protocol_function = protocol_state (*)(int version, std::uint32_t flags);
// A format's derivation from a statement of its text that announces more
// extension words (QWD `extensions`), applied to the state so far.
using protocol_extension_function = protocol_state (*)(const protocol_state& state, const node* statement);
// The state a derivation gives.
constexpr protocol_state protocol_with(int version, std::uint32_t flags, std::uint32_t capabilities,
                                       message_buffer_forms forms = {}) {
    protocol_state state;
    state.version = version;
    state.flags = flags;
    state.capabilities = capabilities;
    state.forms = forms;
    return state;
}

struct conversion;
// Operations on one top-level tree. The caller keeps ownership of the tree.
using block_operation = void (*)(node* tree, conversion& run);

struct conversion {
    // filter: optional, changes a tree in place (a multi-level repair).
    // write: the binary block writer or the text writer.
    block_operation filter = nullptr;
    block_operation write = nullptr;
    text_file* text = nullptr;  // the text output; null for a binary output
    bool fix_multi = false;     // the fix-multi option
    long repairs = 0;           // messages the filter took out or mended
    // The format's derivation; the parser sets `read` through it from every
    // `serverversion` (and DEM `protocolflags`) it reads. Null: the number
    // alone is kept.
    protocol_function protocol = nullptr;
    // Null, or the format's reading of an `extensions` statement, which
    // follows the `serverversion` it extends.
    protocol_extension_function extend = nullptr;
    // The format's text grammar (its row's); the parser reads a text with it.
    const format_grammar* grammar = nullptr;
    protocol_state read;     // the parser's: what the text announced so far
    protocol_state written;  // the block writer's: what the output announced so far
};

// The conversion's filter (when set), then its writer. Without a writer:
// fatal, code 20029, detail "do_block_output == NULL".
void block_output(node* tree, conversion& run);
