// The single point through which a finished top-level tree reaches the
// output of the running conversion.
#include "common/runtime.h"
#include "tree/node.h"

block_operation block_filter = nullptr;
block_operation do_block_output = nullptr;

void block_output(node* tree) {
    if (block_filter != nullptr) block_filter(tree);
    if (do_block_output == nullptr) fatal_error(ERR_GENERAL, "do_block_output == NULL");
    do_block_output(tree);
}
