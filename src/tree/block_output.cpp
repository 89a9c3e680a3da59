// The single point through which a finished top-level tree reaches the
// output of its conversion.
#include "common/runtime.h"
#include "tree/conversion.h"

void block_output(node* tree, conversion& run) {
    if (run.filter != nullptr) run.filter(tree, run);
    if (run.write == nullptr) fatal_error(ERR_GENERAL, "do_block_output == NULL");
    run.write(tree, run);
}
