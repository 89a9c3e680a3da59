// The four DEM conversions. Each one sets up its pipeline (output, DEM
// vocabulary, the reconnect filter, the writer), announces itself, and then
// streams its input through block_output one tree at a time: a tree lives
// only until its block is written, whatever the length of the file.
#include <cstdio>
#include <memory>
#include <string>

#include "common/runtime.h"
#include "dem/dem.h"
#include "dem/dem_convert.h"
#include "dem/dem_write.h"
#include "tree/node.h"
#include "tree/text_parse.h"

namespace {

// The settings every conversion makes before its first tree, in this order,
// then its announcement line.
void start_pipeline(const command_options& options, block_operation writer, const char* input,
                    const char* input_kind, const char* output, const char* output_kind) {
    vocabulary_select(dem_vocabulary);
    dem_reconnect_options(options);
    block_filter = dem_remove_reconnect;
    do_block_output = writer;
    std::fprintf(stderr, "%s (DEM %s) -> %s (DEM %s)%s\n", input, input_kind, output, output_kind,
                 multi_level_suffix(options).c_str());
}

void write_source_line(text_file& text, const char* kind, const char* input) {
    const std::string line = std::string("// source: DEM ") + kind + " file " + input;
    write_crlf_line(text.handle, line.c_str());
    write_crlf_line(text.handle, "");
}

// The CD track text, then every block, decoded (with the file offsets of the
// messages as comments when the mark-step option is given).
void convert_blocks(dem_record& input, const command_options& options) {
    node_ptr track(dem_read_track(input));
    block_output(track.get());
    track.reset();

    const bool with_offsets = (options.flags & OPT_MARK_STEP) != 0;
    auto buffer = std::make_unique<message_buffer>();
    input.block_number = 0;
    while (dem_more_blocks(input)) {
        dem_read_block(input, *buffer);
        node_ptr block(dem_decode_block(*buffer, with_offsets));
        block_output(block.get());
        ++input.block_number;
    }
}

// Characters the scanner passes through would break a binary written to
// standard output; they go to standard error while it is.
struct stray_output_redirect {
    explicit stray_output_redirect(bool output_is_stdout) {
        text_scan_stray_output(output_is_stdout ? stderr : nullptr);
    }
    ~stray_output_redirect() { text_scan_stray_output(nullptr); }
    stray_output_redirect(const stray_output_redirect&) = delete;
    stray_output_redirect& operator=(const stray_output_redirect&) = delete;
};

// The statements of the text, parsed one top-level statement at a time.
void convert_statements(text_file& input, bool output_is_stdout) {
    stray_output_redirect stray(output_is_stdout);
    text_input_select(input.handle);
    text_parse();
}

}  // namespace

void dem_bin_to_bin(const char* input, const char* output, const command_options& options) {
    dem_record in;
    dem_open(in, input, "rb");
    dem_record out;
    dem_open(out, output, "wb");
    dem_set_output(out, dem_flush::when_full_if_regular);
    start_pipeline(options, dem_write_block, input, "bin", output, "bin");
    convert_blocks(in, options);
    dem_close(in);
    dem_close(out);
}

void dem_bin_to_txt(const char* input, const char* output, const command_options& options) {
    dem_record in;
    dem_open(in, input, "rb");
    text_file out;
    text_file_open(out, output, "wb");
    text_output_select(out);
    start_pipeline(options, dem_write_text, input, "bin", output, "txt");
    write_source_line(out, "binary", input);
    convert_blocks(in, options);
    dem_close(in);
    text_file_close(out);
}

void dem_txt_to_txt(const char* input, const char* output, const command_options& options) {
    text_file in;
    text_file_open(in, input, "rb");
    text_file out;
    text_file_open(out, output, "wb");
    text_output_select(out);
    start_pipeline(options, dem_write_text, input, "txt", output, "txt");
    write_source_line(out, "text", input);
    convert_statements(in, false);
    text_file_close(in);
    text_file_close(out);
}

void dem_txt_to_bin(const char* input, const char* output, const command_options& options) {
    text_file in;
    text_file_open(in, input, "rb");
    dem_record out;
    dem_open(out, output, "wb");
    dem_set_output(out, dem_flush::when_full_if_regular);
    start_pipeline(options, dem_write_block, input, "txt", output, "bin");
    convert_statements(in, out.is_stdout);
    text_file_close(in);
    dem_close(out);
}
