// The multi-level repair on trees: the block_filter of the DEM conversions.
#include <cstring>

#include "dem/dem_convert.h"
#include "tree/node.h"

namespace {

// The fix-multi option of the running conversion.
bool fix_multi = false;

bool is_reconnect(const node* message) {
    if (message->type != KW_STUFFTEXT) return false;
    const node* text = node_children(message);
    return text != nullptr && text->type == NODE_VALUE_STRING && text->down != nullptr &&
           std::strcmp(node_string(text), "reconnect\n") == 0;
}

}  // namespace

void dem_reconnect_options(const command_options& options) { fix_multi = (options.flags & OPT_FIX_MULTI) != 0; }

// Only a message that is exactly the reconnect command goes; a stufftext
// that carries more commands stays whole. A block left with its camera
// alone is then skipped by the writer. One pass over the list, however many
// messages go (a hand-made text may hold any number).
void dem_remove_reconnect(node* tree) {
    if (!fix_multi || tree == nullptr || tree->type != KW_BLOCK) return;
    node* children = node_children(tree);
    node** link = &children;
    while (node* message = *link) {
        if (is_reconnect(message)) {
            *link = message->next;
            message->next = nullptr;
            node_free(message);
        } else {
            link = &message->next;
        }
    }
    node_set_down(tree, children);
}
