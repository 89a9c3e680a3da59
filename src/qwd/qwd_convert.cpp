// The QWD conversions: the QWD row of the conversion driver.
#include "qwd/qwd_convert.h"

#include "qwd/qwd.h"
#include "qwd/qwd_grammar.h"
#include "qwd/qwd_write.h"
#include "tree/quake_driver.h"
#include "tree/tree_write.h"

// No preamble before the first block; binary to text is not filtered.
const quake_format<qwd_record> qwd_format = {
    .tag = "QWD",
    .vocabulary = qwd_vocabulary,
    .bad_file_error = ERR_BAD_QWD,
    .protocol = qwd_protocol,
    .first_protocol = 0,
    .extend = qwd_protocol_extend,
    .grammar = &qwd_grammar,
    .open = qwd_open,
    .close = qwd_close,
    .set_output = qwd_set_output,
    .read_preamble = nullptr,
    .more_blocks = qwd_more_blocks,
    .read_block = qwd_read_block,
    .decode_block = qwd_decode_block,
    .write_block = qwd_write_block,
    .write_text = qwd_write_text,
    .filter = remove_reconnect_messages,
    .filter_binary_to_text = false,
};

// The four conversions differ only in the conversion kind passed to quake_convert. Each hands it
// the same qwd_format row, whose open, read, decode, write and filter functions do the QWD work;
// only binary to text skips the filter.
void qwd_bin_to_bin(const char* input, const char* output, const command_options& options) {
    quake_convert(qwd_format, quake_conversion::bin_to_bin, input, output, options);
}

void qwd_bin_to_txt(const char* input, const char* output, const command_options& options) {
    quake_convert(qwd_format, quake_conversion::bin_to_txt, input, output, options);
}

void qwd_txt_to_txt(const char* input, const char* output, const command_options& options) {
    quake_convert(qwd_format, quake_conversion::txt_to_txt, input, output, options);
}

void qwd_txt_to_bin(const char* input, const char* output, const command_options& options) {
    quake_convert(qwd_format, quake_conversion::txt_to_bin, input, output, options);
}

// The driver calls this for each tree it writes as text. A null tree or a childless one writes
// nothing. A tree of any kind other than sblock, cblock or fblock is skipped too, so only whole
// blocks reach run.text, at indentation 0.
void qwd_write_text(node* tree, conversion& run) {
    if (tree == nullptr || node_children(tree) == nullptr) return;
    if (tree->type == KW_SBLOCK || tree->type == KW_CBLOCK || tree->type == KW_FBLOCK) tree_write(run.text, tree, 0);
}
