// The top-level statements of a QWD text: `sblock`, `cblock` and `fblock`.
// The parser engine (tree/text_parse.h) parses the messages from the tables
// of qwd_grammar.h.
#include "qwd/qwd_grammar.h"
#include "tree/text_parse.h"

using namespace grammar;

namespace {

static_assert(entries_sound(qwd_header_template) && entries_sound(cblock_template));

constexpr form_set qwd_message_set = index_forms(qwd_messages);
constexpr form_set qwd_connectionless_set = index_forms(qwd_connectionless);

bool is_header_keyword(int keyword) { return find_entry(qwd_header_template, keyword) != nullptr; }

// The header of an `sblock` or `fblock`: checked and reordered on a node
// without keyword, which is released afterwards.
node* check_header(node* header) { return check_fields(header, qwd_header_template, QWD_HEADER_NODE_TYPE); }

// `connless { statement }`.
node_ptr parse_connless(token_reader& in) {
    node_ptr connless = in.expect(KW_CONNLESS);
    node_set_hint(connless.get(), HINT_MESSAGE);  // as the decoder gives it
    in.expect('{');
    node_set_down(connless.get(), parse_one_of(in, qwd_connectionless_set).release());
    in.expect('}');
    return connless;
}

node_ptr parse_time_field(token_reader& in) {
    static constexpr template_entry time_entry = req(KW_TIME);
    if (in.peek() != KW_TIME) in.error();
    return parse_field(in, time_entry);
}

// `sblock`: a header and server messages, or a `time` and a `connless`.
node_ptr parse_sblock(token_reader& in) {
    node_ptr block = in.expect_block(KW_SBLOCK);
    node_list children;
    if (in.peek() == KW_CONNLESS) {
        node_ptr connless = parse_connless(in);
        node_list_push(children, parse_time_field(in).release());
        node_list_push(children, connless.release());
        in.expect('}');
        node_set_down(block.get(), node_list_release(children));
        return block;
    }
    node_list header;
    do {
        if (!is_header_keyword(in.peek())) in.error();
        node_list_push(header, parse_field(in, *find_entry(qwd_header_template, in.peek())).release());
    } while (is_header_keyword(in.peek()));
    if (in.peek() == KW_CONNLESS && header.head == header.tail && header.head->type == KW_TIME) {
        node_list_push(children, node_list_release(header));
        node_list_push(children, parse_connless(in).release());
        in.expect('}');
        node_set_down(block.get(), node_list_release(children));
        return block;
    }
    node_list_push(children, check_header(node_list_release(header)));
    while (in.peek() != '}') node_list_push(children, parse_one_of(in, qwd_message_set).release());
    in.take();
    node_set_down(block.get(), node_list_release(children));
    return block;
}

// `cblock`: the fields of one movement command.
node_ptr parse_cblock(token_reader& in) {
    node_ptr block = in.expect_block(KW_CBLOCK);
    node_list children;
    parse_fields(in, children, cblock_template);
    in.take();
    node_set_down(block.get(), node_list_release(children));
    check_statement(block.get(), cblock_template);
    return block;
}

// `fblock`: a header alone.
node_ptr parse_fblock(token_reader& in) {
    node_ptr block = in.expect_block(KW_FBLOCK);
    node_list header;
    parse_fields(in, header, qwd_header_template);
    in.take();
    node_set_down(block.get(), check_header(node_list_release(header)));
    return block;
}

node_ptr parse_qwd_statement(token_reader& in, long, bool&) {
    switch (in.peek()) {
    case KW_SBLOCK: return parse_sblock(in);
    case KW_CBLOCK: return parse_cblock(in);
    case KW_FBLOCK: return parse_fblock(in);
    default: in.error();
    }
}

constexpr int qwd_leading[] = {KW_SBLOCK, KW_CBLOCK, KW_FBLOCK};

}  // namespace

const format_grammar qwd_grammar = {qwd_leading, parse_qwd_statement};
