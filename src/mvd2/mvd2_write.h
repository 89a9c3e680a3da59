// MVD2 trees back to bytes: the block writer of the MVD2 conversions.
// The MVD2 vocabulary must be selected: the payload messages take their
// ids from it.
#pragma once

#include "tree/conversion.h"

struct node;
struct message_buffer;

// The writer of binary MVD2 output: the magic before the first block, an
// `mvd2block` with messages as one block (length word and message bytes),
// `mvd2end` as the length 0; an empty block and a comment node write
// nothing.
void mvd2_write_block(node* tree, conversion& run);
// Fills `buffer` from its start with the block of an `mvd2block` node.
void mvd2_encode_block(node* block, message_buffer& buffer, protocol_state& written);
// The values of every child of `message`, in order (a configstring or a
// print: index and text, level and text).
void write_arguments_of_pair(node* message, message_buffer& buffer);
