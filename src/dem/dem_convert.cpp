// The four DEM conversions: the DEM row of the conversion driver.
#include "dem/dem_convert.h"

#include "dem/dem.h"
#include "dem/dem_grammar.h"
#include "dem/dem_write.h"
#include "tree/quake_driver.h"

namespace {

// Gives dem_open the open signature the driver's row takes; every failure stays fatal.
void open_dem(dem_record& record, const char* name, const char* mode) { dem_open(record, name, mode); }

// The row's hook after reading: for a cut recording it warns that only the complete blocks were
// converted; a record that is not cut gets nothing.
void report_cut(const dem_record& record) { dem_report_cut(record, "converted"); }

}  // namespace

// The CD track text stands before the first block; the filter applies to
// every conversion.
const quake_format<dem_record> dem_format = {
    .tag = "DEM",
    .vocabulary = dem_vocabulary,
    .bad_file_error = ERR_BAD_DEM,
    .protocol = dem_protocol,
    .first_protocol = 15,
    .extend = nullptr,
    .grammar = &dem_grammar,
    .open = open_dem,
    .close = dem_close,
    .set_output = dem_set_output,
    .read_preamble = dem_read_track,
    .more_blocks = dem_more_blocks,
    .read_block = dem_read_block,
    .decode_block = dem_decode_block,
    .write_block = dem_write_block,
    .write_text = dem_write_text,
    .filter = remove_reconnect_messages,
    .filter_binary_to_text = true,
    .report_unread = report_cut,
};

// Binary DEM to binary DEM: the blocks are decoded to trees and written back through the DEM block
// writer.
void dem_bin_to_bin(const char* input, const char* output, const command_options& options) {
    quake_convert(dem_format, quake_conversion::bin_to_bin, input, output, options);
}

// Binary DEM to DEM text, through the DEM text writer.
void dem_bin_to_txt(const char* input, const char* output, const command_options& options) {
    quake_convert(dem_format, quake_conversion::bin_to_txt, input, output, options);
}

// DEM text to DEM text: the text is parsed one tree at a time and written out again as text.
void dem_txt_to_txt(const char* input, const char* output, const command_options& options) {
    quake_convert(dem_format, quake_conversion::txt_to_txt, input, output, options);
}

// DEM text to binary DEM: the parsed trees go to the DEM block writer.
void dem_txt_to_bin(const char* input, const char* output, const command_options& options) {
    quake_convert(dem_format, quake_conversion::txt_to_bin, input, output, options);
}
