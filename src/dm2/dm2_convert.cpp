// The DM2 conversions: the DM2 row of the conversion driver.
#include "dm2/dm2_convert.h"

#include "dm2/dm2.h"
#include "tree/quake_driver.h"

namespace {

void open_dm2(dm2_record& record, const char* name, const char* mode) { dm2_open(record, name, mode); }

// Until the DM2 block writer and the DM2 multi-level repair exist, binary
// output and the repair while converting are refused before the output
// file is created or emptied.
[[noreturn]] void refuse_binary_output() { fatal_error(ERR_NOT_SUPPORTED, "DM2 binary output"); }

void refuse_fix_multi(const command_options& options) {
    if (options.flags & OPT_FIX_MULTI) fatal_error(ERR_NOT_SUPPORTED, "DM2 multi-level fix");
}

}  // namespace

// No preamble: the blocks start at the first byte.
const quake_format<dm2_record> dm2_format = {
    "DM2", dm2_vocabulary, ERR_BAD_DM2, open_dm2, dm2_close, dm2_set_output, nullptr, dm2_more_blocks,
    dm2_read_block, dm2_decode_block, nullptr, dm2_write_text, nullptr, true, nullptr,
};

void dm2_bin_to_bin(const char*, const char*, const command_options&) { refuse_binary_output(); }

void dm2_bin_to_txt(const char* input, const char* output, const command_options& options) {
    refuse_fix_multi(options);
    quake_convert(dm2_format, quake_conversion::bin_to_txt, input, output, options);
}

void dm2_txt_to_txt(const char* input, const char* output, const command_options& options) {
    refuse_fix_multi(options);
    quake_convert(dm2_format, quake_conversion::txt_to_txt, input, output, options);
}

void dm2_txt_to_bin(const char*, const char*, const command_options&) { refuse_binary_output(); }

void dm2_write_text(node* tree) {
    if (tree == nullptr) return;
    if (tree->type == KW_BETWEENBLOCK || tree->type == KW_ENDBLOCK ||
        (tree->type == KW_BLOCK && node_children(tree) != nullptr))
        tree_write(tree, 0);
}
