// The conversion driver of the Quake-family formats.
//
// Every DEM, QWD and DM2 conversion has one shape: a source makes one tree
// per unit (the format's container and decoder per block, or text_parse per
// top-level statement), block_output passes it through the format's filter
// to the format's block writer or text writer, and the tree is released.
// What differs between the formats is held by one constant row per format,
// a quake_format; the driver owns everything else: opening and closing both
// sides, the conversion's own record (conversion.h), the announcement and
// "// source:" lines, the block loop with its block numbers and offset
// comments, the one place where a block that overruns its end becomes the
// format's "bad ... file", and the redirect of the scanner's stray output.
//
// A format adds a row (with its record type) and four one-line conversion
// functions that call quake_convert.
#pragma once

#include <memory>

#include "common/command_options.h"
#include "common/replacing_output.h"
#include "common/runtime.h"
#include "tree/binary_output.h"
#include "tree/node.h"
#include "tree/node_memory.h"

// One Quake-family format as the driver sees it. `Record` is the format's
// file record (dem_record, ...); it has a `name` (std::string) and a
// `block_number` (long) the decoder reads for its block comments, and
// `is_stdout` (bool): opened for writing as "-".
template <class Record>
struct quake_format {
    const char* tag;  // "DEM": in the announcement and "// source:" lines
    const vocabulary_row* vocabulary;
    int bad_file_error;  // the container's "bad ... file" code
    // The format's protocol derivation, and the protocol number both sides
    // of a conversion stand at before the first serverdata/serverinfo. The
    // decoder keeps its own in the file record (set through the same
    // function).
    protocol_function protocol;
    int first_protocol;
    // Null, or the reading of a text's `extensions` statement (QWD).
    protocol_extension_function extend;
    // The format's text grammar (<format>/<format>_grammar.h): its top-level
    // statements and message tables, which the parser reads a text with.
    const format_grammar* grammar;
    // The container: open ("rb" or "wb"; "-" for writing is standard
    // output), close (reporting a failure), make a "wb" record the output of
    // the block writer. The conversions read through the record and write
    // their output through an output_file of their own, which the block
    // writer is given directly; "wb" and set_output serve other users of the
    // container.
    void (*open)(Record& record, const char* name, const char* mode);
    void (*close)(Record& record);
    void (*set_output)(Record& record, output_flush flush);
    // What stands before the first block as one tree (the DEM CD track), or
    // null for a format without one.
    node* (*read_preamble)(Record& record);
    bool (*more_blocks)(Record& record);
    void (*read_block)(Record& record, message_buffer& buffer);
    // Decodes the block the buffer holds into its tree. A read past the
    // block's end is left in the buffer's overrun flag for the driver.
    node* (*decode_block)(message_buffer& buffer, Record& record, bool with_offsets);
    block_operation write_block;  // the writer of binary output
    block_operation write_text;   // the writer of text output
    block_operation filter;       // the multi-level repair on trees
    // False: binary-to-text conversion bypasses the filter, and its
    // announcement has no multi-level suffix.
    bool filter_binary_to_text;
    // Null, or called when every block of a binary input was converted:
    // reports what the input's layout left out (a DEM recording cut short).
    void (*report_unread)(const Record& record) = nullptr;
};

enum class quake_conversion { bin_to_bin, bin_to_txt, txt_to_txt, txt_to_bin };

// The vocabulary of a conversion, selected for its lifetime (the keyword
// index is program-wide: the text writer and the encoder look keywords up
// in it per statement) and cleared when it ends.
struct conversion_vocabulary {
    explicit conversion_vocabulary(const vocabulary_row* vocabulary) { vocabulary_select(vocabulary); }
    ~conversion_vocabulary() { vocabulary_select(nullptr); }
    conversion_vocabulary(const conversion_vocabulary&) = delete;
    conversion_vocabulary& operator=(const conversion_vocabulary&) = delete;
};

// "<input> (<tag> <kind>) -> <output> (<tag> <kind>)" on standard error, a
// status line left open; quake_announce_end adds the suffix and ends it
// when the conversion is complete (an error line meanwhile ends it first).
void quake_announce(const char* tag, const char* input, bool input_binary, const char* output, bool output_binary);
void quake_announce_end(const char* suffix);
// "// source: <tag> binary file <input>" (or "text file") and an empty line.
void quake_write_source_line(text_file& text, const char* tag, bool input_binary, const char* input);
// text_parse over the whole input for the conversion; while the output is
// standard output the characters the scanner passes through go to standard
// error instead.
void quake_parse_text(text_file& input, conversion& run, bool output_is_stdout);
// After a block was decoded: a read past its end makes the tree garbage;
// it is released and the run ends with the format's "bad ... file".
void quake_check_block(const message_buffer& buffer, node_ptr& tree, int bad_file_error, const char* file_name);

namespace quake_driver_detail {

// Takes the stream away from the block writer when the conversion ends, or
// when a fatal error unwinds through it.
struct binary_output_guard {
    std::FILE* file = nullptr;
    binary_output_guard() = default;
    binary_output_guard(const binary_output_guard&) = delete;
    binary_output_guard& operator=(const binary_output_guard&) = delete;
    ~binary_output_guard() { binary_output_release(file); }
};

template <class Record>
void convert_blocks(const quake_format<Record>& format, Record& input, conversion& run, bool with_offsets) {
    if (format.read_preamble != nullptr) {
        node_ptr preamble(format.read_preamble(input));
        block_output(preamble.get(), run);
    }
    auto buffer = std::make_unique<message_buffer>();
    input.block_number = 0;
    while (format.more_blocks(input)) {
        // The block's tree, the filter's changes to it and whatever the
        // writer makes of it are released in one step when the block is
        // written.
        node_block_scope block_memory;
        format.read_block(input, *buffer);
        node_ptr block(format.decode_block(*buffer, input, with_offsets));
        quake_check_block(*buffer, block, format.bad_file_error, input.name.c_str());
        block_output(block.get(), run);
        ++input.block_number;
    }
}

// -t and the step of -m belong to the tic-based formats: a Quake-family
// text has no tic range, and its offset comments (turned on by -m) mark
// every message of a binary input. Said once, before the announcement.
inline void warn_of_ignored_options(const char* tag, bool from_binary, const command_options& options) {
    if (options.flags & OPT_TIC_RANGE) warning_message("-t has no effect on %s files", tag);
    if (!(options.flags & OPT_MARK_STEP)) return;
    if (!from_binary)
        warning_message("-m has no effect on a %s text (offsets come from a binary input)", tag);
    else if (options.mark_step != 1)
        warning_message("-m %d: %s offsets mark every message; the step is ignored", static_cast<int>(options.mark_step), tag);
}

}  // namespace quake_driver_detail

// One conversion of `format` from `input` to `output`.
template <class Record>
void quake_convert(const quake_format<Record>& format, quake_conversion kind, const char* input, const char* output,
                   const command_options& options) {
    const bool from_binary = kind == quake_conversion::bin_to_bin || kind == quake_conversion::bin_to_txt;
    const bool to_binary = kind == quake_conversion::bin_to_bin || kind == quake_conversion::txt_to_bin;
    const bool filtered = format.filter_binary_to_text || kind != quake_conversion::bin_to_txt;
    const bool fix_multi = filtered && (options.flags & OPT_FIX_MULTI) != 0;

    quake_driver_detail::warn_of_ignored_options(format.tag, from_binary, options);
    Record binary_in;
    text_file text_in;
    if (from_binary)
        format.open(binary_in, input, "rb");
    else
        text_file_open(text_in, input, "rb");
    // The output, binary or text, is written through a temporary file that
    // replaces it only when the conversion is complete.
    output_file out;
    output_file_open(out, output);
    quake_driver_detail::binary_output_guard selected;
    if (to_binary) {
        binary_output_select(out.text.handle, output, out.is_regular, output_flush::when_full_if_regular);
        selected.file = out.text.handle;
    }
    {
        conversion run;
        run.filter = filtered ? format.filter : nullptr;
        run.write = to_binary ? format.write_block : format.write_text;
        run.text = to_binary ? nullptr : &out.text;
        run.fix_multi = fix_multi;
        run.protocol = format.protocol;
        run.extend = format.extend;
        run.grammar = format.grammar;
        run.read = run.written = format.protocol(format.first_protocol, 0);
        conversion_vocabulary vocabulary(format.vocabulary);
        quake_announce(format.tag, input, from_binary, output, to_binary);
        if (!to_binary) quake_write_source_line(out.text, format.tag, from_binary, input);
        if (from_binary)
            quake_driver_detail::convert_blocks(format, binary_in, run, (options.flags & OPT_MARK_STEP) != 0);
        else
            quake_parse_text(text_in, run, to_binary && out.target.is_stdout);
        if (filtered)
            quake_announce_end(multi_level_suffix(options, run.repairs > 0).c_str());
        else
            quake_announce_end("");
    }
    if (from_binary && format.report_unread != nullptr) format.report_unread(binary_in);
    if (from_binary)
        format.close(binary_in);
    else
        text_file_close(text_in);
    binary_output_release(selected.file);
    output_file_close(out);
}

// The multi-level repair on trees, the same for every format: with the
// fix-multi option of the conversion, every child of the tree that is
// exactly a `stufftext` "reconnect\n" is taken out, with the offset comment
// that marks it, and counted in the conversion's repairs. A stufftext that
// carries more commands stays whole. A block left with nothing to write is
// skipped by the writers.
void remove_reconnect_messages(node* tree, conversion& run);
// The walk behind it, for a format's own choice of messages: every child
// for which `drop` holds is taken out, together with the offset comment and
// the statement of `prefix_keyword` (0: none; DM2's `unicast`) right before
// it, which belong to the message. Runs whatever the fix-multi option says;
// returns how many it took out.
long remove_messages(node* tree, bool (*drop)(const node* message), int prefix_keyword = 0);
