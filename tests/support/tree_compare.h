// Exact comparison of message trees for the tests that hold a decoder's
// trees against the parser's: every node's keyword or value kind, hint,
// value and child order. Comments and line numbers are left out: the
// decoder adds the one, the parser the other.
#pragma once

#include <string>
#include <vector>

struct node;

// True when two top-level trees agree node by node: kind, hint, child
// order, integers by value, reals and times by their bits, strings by bytes.
bool same_trees(const node* a, const node* b);

// A list of nodes as text; floats and times by their bits, so that a value
// the text does not carry back shows.
std::string tree_structure(const node* list);

// A top-level tree as its own node, then one entry per child, so that a
// difference can be shown where it is.
using tree_parts = std::vector<std::string>;
tree_parts tree_parts_of(const node* tree);

// The first part where two trees differ, both ways round; empty when equal.
std::string first_tree_difference(const tree_parts& decoded, const tree_parts& parsed);
