// The MVD conversions: the MVD row of the conversion driver.
#include "mvd/mvd_convert.h"

#include "mvd/mvd.h"
#include "mvd/mvd_grammar.h"
#include "mvd/mvd_vocabulary.h"
#include "mvd/mvd_write.h"
#include "tree/quake_driver.h"
#include "tree/tree_write.h"

// No preamble before the first block; binary to text is not filtered.
const quake_format<mvd_record> mvd_format = {
    .tag = "MVD",
    .vocabulary = mvd_vocabulary,
    .bad_file_error = ERR_BAD_MVD,
    .protocol = mvd_protocol,
    .first_protocol = 0,
    .extend = mvd_protocol_extend,
    .grammar = &mvd_grammar,
    .open = mvd_open,
    .close = mvd_close,
    .set_output = mvd_set_output,
    .read_preamble = nullptr,
    .more_blocks = mvd_more_blocks,
    .read_block = mvd_read_block,
    .decode_block = mvd_decode_block,
    .write_block = mvd_write_block,
    .write_text = mvd_write_text,
    .filter = remove_reconnect_messages,
    .filter_binary_to_text = false,
};

// Each of the four conversions hands the MVD row to quake_convert with its direction. The driver
// then opens, reads, decodes and writes through the functions the row names.
void mvd_bin_to_bin(const char* input, const char* output, const command_options& options) {
    quake_convert(mvd_format, quake_conversion::bin_to_bin, input, output, options);
}

// This is the one direction the row's filter is not applied to, since filter_binary_to_text is
// false.
void mvd_bin_to_txt(const char* input, const char* output, const command_options& options) {
    quake_convert(mvd_format, quake_conversion::bin_to_txt, input, output, options);
}

void mvd_txt_to_txt(const char* input, const char* output, const command_options& options) {
    quake_convert(mvd_format, quake_conversion::txt_to_txt, input, output, options);
}

void mvd_txt_to_bin(const char* input, const char* output, const command_options& options) {
    quake_convert(mvd_format, quake_conversion::txt_to_bin, input, output, options);
}

// Writes nothing for a null tree or one without children. Only `mblock` trees reach the text,
// written at depth 0, and a tree of any other type is dropped without a message.
void mvd_write_text(node* tree, conversion& run) {
    if (tree == nullptr || node_children(tree) == nullptr) return;
    if (tree->type == KW_MBLOCK) tree_write(run.text, tree, 0);
}
