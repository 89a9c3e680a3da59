// The top-level statements of a DM2 text: the blocks, the markers between
// them and the end marker. The parser engine (tree/text_parse.h) parses the
// messages from the tables of dm2_grammar.h.
#include <string>

#include "dm2/dm2.h"
#include "dm2/dm2_grammar.h"
#include "tree/text_scan.h"
#include "tree/text_parse.h"

namespace {

// "<text>: line N", or "line N" for a text selected without a name.
std::string text_input_label() {
    const std::string name = text_scan_input_name();
    const std::string line = "line " + std::to_string(text_scan_line());
    return name.empty() ? line : name + ": " + line;
}

constexpr form_set dm2_message_set = index_forms(grammar::dm2_messages);

// DM2 `block`: messages, each optionally after a `unicast`.
node_ptr parse_dm2_block(token_reader& in) {
    node_ptr block = in.expect_block(KW_BLOCK);
    node_list children;
    do {
        if (in.peek() == KW_UNICAST) node_list_push(children, parse_field(in, grammar::dm2_unicast).release());
        node* message = parse_one_of(in, dm2_message_set).release();
        node_list_push(children, message);
        // A text of a protocol whose layouts are not known is refused as a
        // binary of it is.
        if (message->type == KW_SERVERDATA) dm2_refuse_unsupported(in.run.read, text_input_label().c_str());
    } while (in.peek() != '}');
    in.take();
    node_set_down(block.get(), node_list_release(children));
    return block;
}

// `betweenblock ;` or `endblock ;`.
node_ptr parse_marker(token_reader& in) {
    node_ptr marker = in.take();
    in.expect(';');
    return marker;
}

// Nothing follows an `endblock`.
node_ptr parse_dm2_statement(token_reader& in, long, bool& last) {
    switch (in.peek()) {
    case KW_BLOCK: return parse_dm2_block(in);
    case KW_BETWEENBLOCK: return parse_marker(in);
    case KW_ENDBLOCK: last = true; return parse_marker(in);
    default: in.error();
    }
}

constexpr int dm2_leading[] = {KW_BLOCK, KW_BETWEENBLOCK, KW_ENDBLOCK};

}  // namespace

const format_grammar dm2_grammar = {dm2_leading, parse_dm2_statement};
