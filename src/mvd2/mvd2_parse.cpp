// The top-level statements of an MVD2 text, `mvd2block` and `mvd2end`,
// and the operations whose contents are no single form of the parser
// engine: a `serverdata` (fields, configstrings, a frame), a `frame`
// (areas, players, entities) and the payloads of `unicast` and
// `multicast`, whose messages are DM2 messages.
#include "mvd2/mvd2_grammar.h"
#include "tree/text_parse.h"

namespace {

// These form sets are built at compile time. mvd2_message_set covers the block-level messages that
// parse_mvd2_message sends to no parser of its own.
constexpr form_set mvd2_message_set = index_forms(grammar::mvd2_messages);
constexpr form_set payload_message_set = index_forms(grammar::dm2_messages);
constexpr form_set entity_list_set = index_forms(grammar::mvd2_entity_lists);

// The DM2 messages of a payload up to the "}" of its block, each
// optionally after a DM2 `unicast` prefix.
void parse_payload(token_reader& in, node_list& children) {
    // Stops at the '}' without taking it, which leaves it for finish. A payload may hold no
    // messages at all.
    while (in.peek() != '}') {
        // A DM2 `unicast` prefix becomes a sibling node just before the message it prefixes.
        if (in.peek() == KW_UNICAST) node_list_push(children, parse_field(in, grammar::dm2_unicast).release());
        node_list_push(children, parse_one_of(in, payload_message_set).release());
    }
}

// Takes the closing '}' and hangs the children below the statement in the order they were parsed.
// It sets the hint that mvd2_write dispatches on; a node with no MVD2 hint is refused there.
node_ptr finish(token_reader& in, node_ptr statement, node_list& children, int hint) {
    in.expect('}');
    node_set_down(statement.get(), node_list_release(children));
    node_set_hint(statement.get(), hint);
    return statement;
}

// Children come in the writer's order: areas, zero or more players, then the entity list.
node_ptr parse_frame(token_reader& in) {
    node_ptr frame = in.expect_block(KW_FRAME);
    node_list children;
    node_list_push(children, parse_field(in, grammar::mvd2_areas).release());
    while (in.peek() == KW_PLAYER) node_list_push(children, parse_statement(in, grammar::mvd2_player_form).release());
    // A missing packetentities is reported here, before the form set is tried.
    if (in.peek() != KW_PACKETENTITIES) in.error();
    node_list_push(children, parse_one_of(in, entity_list_set).release());
    return finish(in, std::move(frame), children, HINT_MVD2_FRAME);
}

node_ptr parse_serverdata(token_reader& in) {
    node_ptr serverdata = in.expect_block(KW_SERVERDATA);
    node_list children;
    for (const template_entry& entry : grammar::mvd2_serverdata_fields)
        if (entry.required || in.peek() == entry.keyword) node_list_push(children, parse_field(in, entry).release());
    while (in.peek() == KW_CONFIGSTRING)
        node_list_push(children, parse_statement(in, grammar::mvd2_configstring_form).release());
    // A serverdata ends with a frame, after its configstrings.
    node_list_push(children, parse_frame(in).release());
    return finish(in, std::move(serverdata), children, HINT_MVD2_SERVERDATA);
}

node_ptr parse_unicast(token_reader& in) {
    node_ptr unicast = in.expect_block(KW_UNICAST);
    node_list children;
    node_list_push(children, parse_field(in, grammar::mvd2_unicast_client).release());
    if (in.peek() == KW_RELIABLE) node_list_push(children, parse_field(in, grammar::mvd2_reliable).release());
    parse_payload(in, children);
    return finish(in, std::move(unicast), children, HINT_MVD2_UNICAST);
}

// `type` 0 (every client) has no `leaf`; 1 and 2 have one.
node_ptr parse_multicast(token_reader& in) {
    node_ptr multicast = in.expect_block(KW_MULTICAST);
    node_list children;
    node* type = parse_field(in, grammar::mvd2_multicast_type).release();
    node_list_push(children, type);
    if (in.peek() == KW_RELIABLE) node_list_push(children, parse_field(in, grammar::mvd2_reliable).release());
    // The type is read from the value under the field just parsed; leaf must follow any nonzero
    // type, matching write_multicast.
    if (node_int(node_children(type)) != 0) node_list_push(children, parse_field(in, grammar::mvd2_leaf).release());
    parse_payload(in, children);
    return finish(in, std::move(multicast), children, HINT_MVD2_MULTICAST);
}

node_ptr parse_mvd2_message(token_reader& in) {
    switch (in.peek()) {
    case KW_SERVERDATA: return parse_serverdata(in);
    case KW_FRAME: return parse_frame(in);
    case KW_UNICAST: return parse_unicast(in);
    case KW_MULTICAST: return parse_multicast(in);
    default: return parse_one_of(in, mvd2_message_set);
    }
}

node_ptr parse_mvd2_block(token_reader& in) {
    node_ptr block = in.expect_block(KW_MVD2BLOCK);
    node_list children;
    // A message is parsed before '}' is checked, so an empty block sends its '}' to
    // parse_mvd2_message.
    do {
        node_list_push(children, parse_mvd2_message(in).release());
    } while (in.peek() != '}');
    // The block node gets no hint; mvd2_write_block recognises it by its type.
    in.take();
    node_set_down(block.get(), node_list_release(children));
    return block;
}

// Nothing follows an `mvd2end`.
node_ptr parse_mvd2_statement(token_reader& in, long, bool& last) {
    switch (in.peek()) {
    case KW_MVD2BLOCK: return parse_mvd2_block(in);
    case KW_MVD2END: {
        last = true;
        // The taken `mvd2end` token is itself the statement node.
        node_ptr end = in.take();
        in.expect(';');
        return end;
    }
    default: in.error();
    }
}

// The keywords an MVD2 statement may start with.
constexpr int mvd2_leading[] = {KW_MVD2BLOCK, KW_MVD2END};

}  // namespace

const format_grammar mvd2_grammar = {mvd2_leading, parse_mvd2_statement};
