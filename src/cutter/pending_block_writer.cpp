// Stand-in for the DEM block writer until the library has one: every write
// ends the run with "not supported yet" naming the output, so that no
// output file ever holds anything but correctly encoded blocks. Remove this
// file when the writer is merged (the link then finds the real one).
#include "common/runtime.h"
#include "cutter/block_writer.h"
#include "dem/dem.h"

node* dem_write_block(node*) { fatal_error(ERR_NOT_SUPPORTED, "%s", dem_current_output().name); }
