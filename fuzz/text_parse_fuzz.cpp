// The parser of the Quake-family text notation over arbitrary text, with
// the scanner under it: first alone (its trees only counted), then inside
// the two conversions of a text of the format its first statement names
// (DEM, QWD or DM2), as the converter runs them. For a text whose two
// conversions both succeed, every text the converter accepted must read
// back to itself:
//  - the converter's own text reads back without complaint and gives itself
//    again (the text of a text is a fixed point);
//  - the binary written from the text reads back without complaint, and its
//    text holds the same statements, strings and non-finite reals as the
//    text it was written from (the numbers aside: a real is stored scaled
//    and truncated, a byte of -1 reads back as 255); written again from
//    that text, it gives its own bytes.
// A writer that takes a value the reader refuses or reads as another
// message fails here.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "common/command_options.h"
#include "common/runtime.h"
#include "dem/dem.h"
#include "dem/dem_convert.h"
#include "dem/dem_grammar.h"
#include "dm2/dm2_convert.h"
#include "dm2/dm2_grammar.h"
#include "qwd/qwd_convert.h"
#include "mvd/mvd_grammar.h"
#include "qwd/qwd_grammar.h"
#include "support/fuzz_support.h"
#include "tree/node.h"
#include "tree/text_parse.h"
#include "tree/text_scan.h"

namespace {

// A text of any Quake-family format, read with the grammar its first statement names.
const format_grammar* const quake_grammars[] = {&dem_grammar, &qwd_grammar, &dm2_grammar, &mvd_grammar};

// Syntax errors (status 1) and the scanner's three errors.
constexpr int text_errors[] = {1, ERR_DEM_UNTERMINATED_STRING, ERR_DEM_OUT_OF_BOUNDS, ERR_DEM_UNRECOGNIZED_TOKEN};

int first_tree_type = 0;

void count_tree(node* tree, conversion&) {
    if (first_tree_type == 0) first_tree_type = tree->type;
    if (node_count(tree) != 1) std::abort();  // a top-level tree is one statement
}

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void parse_only(const char* input) {
    std::unique_ptr<std::FILE, file_closer> file(open_buffered(input, "rb"));
    conversion run;
    run.write = count_tree;
    text_input_select(file.get());
    text_parse_choosing(run, quake_grammars);
}

using conversion_step = void (*)(const char* input, const char* output, const command_options& options);

// The conversions of one format, and the error its writers end a tree with
// that the parser let through.
struct text_format {
    const char* name;
    conversion_step txt_to_txt;
    conversion_step txt_to_bin;
    conversion_step bin_to_txt;
    int structure_error;
};
constexpr text_format dem = {"dem", dem_txt_to_txt, dem_txt_to_bin, dem_bin_to_txt, ERR_DEM_INTERNAL};
constexpr text_format qwd = {"qwd", qwd_txt_to_txt, qwd_txt_to_bin, qwd_bin_to_txt, ERR_QWD_INTERNAL};
constexpr text_format dm2 = {"dm2", dm2_txt_to_txt, dm2_txt_to_bin, dm2_bin_to_txt, ERR_DM2_INTERNAL};

// The format whose first statement the text starts with; null for none.
const text_format* format_of(int first_type) {
    switch (first_type) {
    case KW_TRACK: return &dem;
    case KW_SBLOCK:
    case KW_CBLOCK:
    case KW_FBLOCK: return &qwd;
    case KW_BLOCK:
    case KW_BETWEENBLOCK:
    case KW_ENDBLOCK: return &dm2;
    default: return nullptr;
    }
}

// Runs a conversion of a text as a run of the program does (no protocol
// seen yet); true when it ran to its end.
bool convert(const text_format& format, conversion_step step, const std::string& input, const std::string& output,
             const command_options& options) {
    bool finished = false;
    fuzz_run_expecting({text_errors[0], text_errors[1], text_errors[2], text_errors[3], format.structure_error}, [&] {
        step(input.c_str(), output.c_str(), options);
        finished = true;
    });
    return finished;
}

// Runs a conversion that must not fail.
void convert_without_error(conversion_step step, const std::string& input, const std::string& output,
                           const command_options& options) {
    fuzz_run_expecting({}, [&] { step(input.c_str(), output.c_str(), options); });
}

bool is_number_start(const std::string& s, std::size_t i) {
    const auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    return digit(i) || (s[i] == '-' && digit(i + 1));
}

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '(' ||
           c == ')';
}

bool is_number_char(char c) { return is_word_char(c) || c == '.' || c == ':' || c == '+' || c == '-'; }

// The tokens of a converter's text without its comments and with every
// number (integer, real or time) as "#": keywords, strings, punctuation and
// the non-finite reals ("inf", "nan") stay as they are.
std::string statements_of(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t start = i++;
            while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            out.append(text, start, std::min(i + 1, text.size()) - start);
            out += ' ';
            ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (is_number_start(text, i)) {
            ++i;
            while (i < text.size() && is_number_char(text[i])) ++i;
            out += "# ";
        } else if (is_word_char(c)) {
            const std::size_t start = i;
            while (i < text.size() && is_word_char(text[i])) ++i;
            out.append(text, start, i - start);
            out += ' ';
        } else {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                out += c;
                out += ' ';
            }
            ++i;
        }
    }
    return out;
}

[[noreturn]] void finding(const text_format& format, const char* what) {
    std::fprintf(stderr, "fuzz: %s text: %s\n", format.name, what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_setup();
    const std::string& path = fuzz_input_file(data, size);
    first_tree_type = 0;
    fuzz_run_expecting({text_errors[0], text_errors[1], text_errors[2], text_errors[3]},
                       [&] { parse_only(path.c_str()); });
    // A text that starts as no format does is still given to the DEM
    // conversions, as the converter does with the game forced to Quake.
    const text_format* known = format_of(first_tree_type);
    const text_format& format = known != nullptr ? *known : dem;

    command_options options;
    if (size & 1) options.flags |= OPT_FIX_MULTI;
    const std::string& text = fuzz_output_file();
    const std::string& binary = fuzz_second_output_file();
    const std::string dir = fuzz_scratch_dir();
    const std::string again = dir + "/again.txt", again_binary = dir + "/again.bin";
    const std::string read_back = dir + "/read_back.txt", written_back = dir + "/written_back.bin";
    bool to_text = false, to_binary = false;
    if (known != nullptr) {
        to_text = convert(format, format.txt_to_txt, path, text, options);
        to_binary = convert(format, format.txt_to_bin, path, binary, options);
    } else {
        // The trees of a text that is no DEM text are no DEM trees: the DEM
        // writers end such a run with their structure errors.
        fuzz_run_expecting({text_errors[0], text_errors[1], text_errors[2], text_errors[3], ERR_DEM_INTERNAL,
                            ERR_GENERAL},
                           [&] {
                               dem_txt_to_txt(path.c_str(), text.c_str(), options);
                               dem_txt_to_bin(path.c_str(), binary.c_str(), options);
                           });
    }
    // A text whose statements the repair removed all (a DM2 text of
    // betweenblocks) gives a text of none, which is no text to read back.
    if (known != nullptr && to_text && to_binary && !statements_of(fuzz_text_after_first_line(text)).empty()) {
        // The text of the text.
        convert_without_error(format.txt_to_txt, text, again, options);
        convert_without_error(format.txt_to_bin, text, again_binary, options);
        if (fuzz_text_after_first_line(again) != fuzz_text_after_first_line(text))
            finding(format, "the text of the written text differs from it");
        // The binary of the text, read back. The text is read without the
        // repair: the binary holds what the repair left.
        const command_options plain;
        convert_without_error(format.bin_to_txt, binary, read_back, plain);
        if (statements_of(fuzz_text_after_first_line(read_back)) != statements_of(fuzz_text_after_first_line(text)))
            finding(format, "the binary written from the text reads back as other statements");
        convert_without_error(format.txt_to_bin, read_back, written_back, plain);
        if (fuzz_file_bytes(written_back) != fuzz_file_bytes(binary))
            finding(format, "the binary read back and written again differs from it");
    }
    // The scanner must not keep reading a closed stream.
    text_input_select(nullptr);
    return 0;
}
