// The four DEM conversions: the DEM row of the conversion driver.
#include "dem/dem_convert.h"

#include "dem/dem.h"
#include "dem/dem_write.h"
#include "tree/quake_driver.h"

namespace {

void open_dem(dem_record& record, const char* name, const char* mode) { dem_open(record, name, mode); }

void report_cut(const dem_record& record) { dem_report_cut(record, "converted"); }

}  // namespace

// The CD track text stands before the first block; the filter applies to
// every conversion.
const quake_format<dem_record> dem_format = {
    "DEM", dem_vocabulary, ERR_BAD_DEM, open_dem, dem_close, dem_set_output, dem_read_track, dem_more_blocks,
    dem_read_block, dem_decode_block, dem_write_block, dem_write_text, dem_remove_reconnect, true,
    dem_write_start_output, report_cut,
};

void dem_bin_to_bin(const char* input, const char* output, const command_options& options) {
    quake_convert(dem_format, quake_conversion::bin_to_bin, input, output, options);
}

void dem_bin_to_txt(const char* input, const char* output, const command_options& options) {
    quake_convert(dem_format, quake_conversion::bin_to_txt, input, output, options);
}

void dem_txt_to_txt(const char* input, const char* output, const command_options& options) {
    quake_convert(dem_format, quake_conversion::txt_to_txt, input, output, options);
}

void dem_txt_to_bin(const char* input, const char* output, const command_options& options) {
    quake_convert(dem_format, quake_conversion::txt_to_bin, input, output, options);
}

void dem_remove_reconnect(node* tree) { remove_reconnect_messages(tree); }
