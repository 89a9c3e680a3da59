// The QWD conversions: the QWD row of the conversion driver.
#include "qwd/qwd_convert.h"

#include "qwd/qwd.h"
#include "qwd/qwd_write.h"
#include "tree/quake_driver.h"

// No preamble before the first block; binary to text is not filtered.
const quake_format<qwd_record> qwd_format = {
    "QWD",           qwd_vocabulary,   ERR_BAD_QWD,   qwd_open,       qwd_close,
    qwd_set_output,  nullptr,          qwd_more_blocks, qwd_read_block, qwd_decode_block,
    qwd_write_block, qwd_write_text,   qwd_remove_reconnect, false,   qwd_write_start_output,
    nullptr,
};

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

void qwd_write_text(node* tree) {
    if (tree == nullptr || node_children(tree) == nullptr) return;
    if (tree->type == KW_SBLOCK || tree->type == KW_CBLOCK || tree->type == KW_FBLOCK) tree_write(tree, 0);
}

void qwd_remove_reconnect(node* tree) { remove_reconnect_messages(tree); }
