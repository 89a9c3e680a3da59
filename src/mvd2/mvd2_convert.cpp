// The MVD2 conversions: the MVD2 row of the conversion driver and the text
// writer. A server recording has no level changes to repair: the row has
// no filter.
#include "mvd2/mvd2.h"
#include "mvd2/mvd2_grammar.h"
#include "mvd2/mvd2_vocabulary.h"
#include "mvd2/mvd2_write.h"
#include "tree/quake_driver.h"
#include "tree/tree_write.h"

namespace {

void open_mvd2(mvd2_record& record, const char* name, const char* mode) { mvd2_open(record, name, mode); }

// Writes each `mvd2end` tree, but an `mvd2block` only when it has children, so a block that
// decoded to no messages leaves no text; a null tree writes nothing.
void write_text(node* tree, conversion& run) {
    if (tree == nullptr) return;
    if (tree->type == KW_MVD2END || (tree->type == KW_MVD2BLOCK && node_children(tree) != nullptr))
        tree_write(run.text, tree, 0);
}

// The MVD2 row of the driver: no preamble reader, extension or filter, and the MVD2 grammar and
// vocabulary for text input. Read, decode and write run one block at a time, and the driver's
// bad-file error is ERR_BAD_MVD2.
const quake_format<mvd2_record> mvd2_format = {
    .tag = "MVD2",
    .vocabulary = mvd2_vocabulary,
    .bad_file_error = ERR_BAD_MVD2,
    .protocol = mvd2_protocol,
    .first_protocol = 0,
    .extend = nullptr,
    .grammar = &mvd2_grammar,
    .open = open_mvd2,
    .close = mvd2_close,
    .set_output = mvd2_set_output,
    .read_preamble = nullptr,
    .more_blocks = mvd2_more_blocks,
    .read_block = mvd2_read_block,
    .decode_block = mvd2_decode_block,
    .write_block = mvd2_write_block,
    .write_text = write_text,
    .filter = nullptr,
    .filter_binary_to_text = false,
};

}  // namespace

// Each of the four entry points hands this same row to quake_convert and differs only in the
// conversion direction it names.
void mvd2_bin_to_bin(const char* input, const char* output, const command_options& options) {
    quake_convert(mvd2_format, quake_conversion::bin_to_bin, input, output, options);
}

void mvd2_bin_to_txt(const char* input, const char* output, const command_options& options) {
    quake_convert(mvd2_format, quake_conversion::bin_to_txt, input, output, options);
}

void mvd2_txt_to_txt(const char* input, const char* output, const command_options& options) {
    quake_convert(mvd2_format, quake_conversion::txt_to_txt, input, output, options);
}

void mvd2_txt_to_bin(const char* input, const char* output, const command_options& options) {
    quake_convert(mvd2_format, quake_conversion::txt_to_bin, input, output, options);
}
