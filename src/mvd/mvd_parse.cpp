// The top-level statement of an MVD text: `mblock`, its header fields,
// then its server messages, hidden messages or raw `data`. The parser
// engine (tree/text_parse.h) parses the messages from the tables of
// mvd_grammar.h.
#include "mvd/mvd_grammar.h"
#include "tree/text_parse.h"

using namespace grammar;

namespace {

static_assert(entries_sound(mvd_header_template));

constexpr form_set mvd_message_set = index_forms(mvd_messages);

bool is_header_keyword(int keyword) { return find_entry(mvd_header_template, keyword) != nullptr; }

node_ptr parse_mblock(token_reader& in) {
    node_ptr block = in.expect_block(KW_MBLOCK);
    node_list header;
    do {
        if (!is_header_keyword(in.peek())) in.error();
        node_list_push(header, parse_field(in, *find_entry(mvd_header_template, in.peek())).release());
    } while (is_header_keyword(in.peek()));
    node_list children;
    node_list_push(children, check_fields(node_list_release(header), mvd_header_template, MVD_HEADER_NODE_TYPE));
    if (in.peek() == KW_DATA) {
        node_list_push(children, parse_field(in, mvd_data_entry).release());
    } else {
        while (in.peek() != '}') node_list_push(children, parse_one_of(in, mvd_message_set).release());
    }
    in.expect('}');
    node_set_down(block.get(), node_list_release(children));
    return block;
}

node_ptr parse_mvd_statement(token_reader& in, long, bool&) {
    if (in.peek() != KW_MBLOCK) in.error();
    return parse_mblock(in);
}

constexpr int mvd_leading[] = {KW_MBLOCK};

}  // namespace

const format_grammar mvd_grammar = {mvd_leading, parse_mvd_statement};
