// The DEM block writer as the cutter uses it: writes a `block` tree as one
// DEM block, or a `track` node as the CD track text, to the output last set
// with dem_set_output, and flushes it. Gives the node back unchanged.
#pragma once

struct node;

node* dem_write_block(node* tree);

