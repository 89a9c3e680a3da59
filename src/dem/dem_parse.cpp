// The top-level statements of a DEM text: a `track`, then the blocks. The
// parser engine (tree/text_parse.h) parses the messages from the tables of
// dem_grammar.h.
#include "dem/dem_grammar.h"
#include "tree/text_parse.h"

namespace {

constexpr form_set dem_message_set = index_forms(grammar::dem_messages);

// DEM `block`: one `camera` among the messages; the tree holds the camera
// first, then the messages before it, then those after it.
node_ptr parse_dem_block(token_reader& in) {
    node_ptr block = in.expect_block(KW_BLOCK);
    node_ptr camera;
    node_list before;
    node_list after;
    for (;;) {
        const int keyword = in.peek();
        if (keyword == KW_CAMERA && !camera) {
            camera = parse_field(in, grammar::dem_camera);
        } else if (keyword == '}' && camera) {
            break;
        } else {
            node_list_push(camera ? after : before, parse_one_of(in, dem_message_set).release());
        }
    }
    in.take();
    node_list_push(before, node_list_release(after));
    camera->next = node_list_release(before);
    node_set_down(block.get(), camera.release());
    return block;
}

// The track, then the blocks: none when every block of the recording held
// its camera alone, since the writers drop such blocks.
node_ptr parse_dem_statement(token_reader& in, long index, bool&) {
    if (index > 0) return parse_dem_block(in);
    node_ptr track = in.expect(KW_TRACK);
    node_set_down(track.get(), take_value(in, V_STRING, HINT_STRING).release());
    in.expect(';');
    return track;
}

constexpr int dem_leading[] = {KW_TRACK};

}  // namespace

const format_grammar dem_grammar = {dem_leading, parse_dem_statement};
