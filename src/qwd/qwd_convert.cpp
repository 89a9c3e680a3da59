// The QWD conversions: the QWD row of the conversion driver.
#include "qwd/qwd_convert.h"

#include "qwd/qwd.h"
#include "tree/quake_driver.h"

namespace {

[[noreturn]] void refuse_binary_output() { fatal_error(ERR_NOT_SUPPORTED, "QWD binary output"); }

// The block writer of binary QWD output is not built yet; the conversions
// to binary refuse before they reach it.
void qwd_write_block(node*) { refuse_binary_output(); }

}  // namespace

// No preamble before the first block; binary to text is not filtered.
const quake_format<qwd_record> qwd_format = {
    "QWD", qwd_vocabulary, ERR_BAD_QWD, qwd_open, qwd_close, qwd_set_output, nullptr, qwd_more_blocks,
    qwd_read_block, qwd_decode_block, qwd_write_block, qwd_write_text, qwd_remove_reconnect, false, nullptr,
};

void qwd_bin_to_bin(const char*, const char*, const command_options&) { refuse_binary_output(); }

void qwd_bin_to_txt(const char* input, const char* output, const command_options& options) {
    quake_convert(qwd_format, quake_conversion::bin_to_txt, input, output, options);
}

void qwd_txt_to_txt(const char* input, const char* output, const command_options& options) {
    quake_convert(qwd_format, quake_conversion::txt_to_txt, input, output, options);
}

void qwd_txt_to_bin(const char*, const char*, const command_options&) { refuse_binary_output(); }

void qwd_write_text(node* tree) {
    if (tree == nullptr || node_children(tree) == nullptr) return;
    if (tree->type == KW_SBLOCK || tree->type == KW_CBLOCK || tree->type == KW_FBLOCK) tree_write(tree, 0);
}

void qwd_remove_reconnect(node* tree) { remove_reconnect_messages(tree); }
