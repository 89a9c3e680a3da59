// The tree text writer.
//
// A tree is written line by line into one growing buffer: its finished
// lines, then the pending line. Statements are appended to the pending line
// and to a pending comment; ending a line adds the comment and a CR LF to
// it, which makes it finished. The finished text goes to the text output
// file in pieces of about 16 KiB, at the end of the tree and before a fatal
// error about the tree's structure, so the file holds the same lines it
// would if each were written on its own. The file's 64 KiB stream buffer
// writes them out as it fills and when the file is closed (also on a fatal
// error, whose exit flushes every stream), so a run costs no system call per
// line. The buffer is kept from one tree to the next.
#include "tree/tree_write.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "tree/node.h"
#include "tree/number_format.h"

namespace {

text_file* output = nullptr;

constexpr int MAX_INDENT = 21;
// More blanks than the deepest indentation: start_line copies them all (a
// copy of fixed size is a few stores) and keeps as many as it needs.
constexpr char INDENT_BLANKS[] = "                        ";
static_assert(sizeof INDENT_BLANKS - 1 >= MAX_INDENT);
constexpr std::size_t WRAP_COLUMN = 79;
constexpr double MAX_TIME_FORM_SECONDS = 3600.0 * 2147483647.0;
constexpr std::size_t FINISHED_TEXT_PIECE = 16384;
// Room for any short piece: a keyword with " {", a number, a separator.
constexpr std::size_t SHORT_PIECE = 128;

// The text of one tree_write call: bytes [0, line_start) are finished
// lines not yet given to the output file, [line_start, size) the pending
// line. The pending comment is kept apart until its line ends.
struct pending_text {
    std::vector<char> bytes;  // allocated room; grows, never shrinks
    std::size_t size = 0;
    std::size_t line_start = 0;
    std::string comment;
    const keyword_span* keywords = nullptr;  // of the current vocabulary, by keyword id
};

pending_text text_of_tree;  // reused by every tree_write call

void grow(pending_text& text, std::size_t count) {
    text.bytes.resize(std::max(2 * text.bytes.size(), text.size + count));
}

// Where the next `count` bytes go; the caller adds them to `size`.
inline char* room(pending_text& text, std::size_t count) {
    if (text.bytes.size() - text.size < count) grow(text, count);
    return text.bytes.data() + text.size;
}

void append(pending_text& text, const char* data, std::size_t count) {
    std::memcpy(room(text, count), data, count);
    text.size += count;
}

void append(pending_text& text, char letter) {
    *room(text, 1) = letter;
    ++text.size;
}

std::size_t line_length(const pending_text& text) { return text.size - text.line_start; }

// Hands the first `count` bytes (finished lines) to the output file and
// empties the buffer.
void write_finished(pending_text& text, std::size_t count) {
    std::FILE* file = output->handle;
    if (std::fwrite(text.bytes.data(), 1, count, file) != count || std::ferror(file))
        fatal_error(errno != 0 ? errno : EIO, "%s", output->name.c_str());
    text.size = text.line_start = 0;
}

// Replaces the pending line (and comment) with the indentation of `level`.
void start_line(pending_text& text, int level) {
    text.size = text.line_start;
    std::memcpy(room(text, sizeof INDENT_BLANKS), INDENT_BLANKS, sizeof INDENT_BLANKS);
    text.size += static_cast<std::size_t>(std::clamp(level, 0, MAX_INDENT));
    text.comment.clear();
}

// Appends a comment. A comment runs to the end of its line, so a line break
// inside it (a model name from a damaged file, say) would end it early and
// turn the rest into statements: CR and LF are written as \r and \n.
void append_comment(pending_text& text, const std::string& comment) {
    if (comment.find_first_of("\r\n") == std::string::npos) {
        append(text, comment.data(), comment.size());
        return;
    }
    for (char c : comment) {
        if (c == '\n')
            append(text, "\\n", 2);
        else if (c == '\r')
            append(text, "\\r", 2);
        else
            append(text, c);
    }
}

void line_flush(pending_text& text) {
    if (!text.comment.empty()) {
        append(text, " // ", 4);
        append_comment(text, text.comment);
    }
    append(text, "\r\n", 2);
    text.line_start = text.size;
    if (text.size >= FINISHED_TEXT_PIECE) write_finished(text, text.size);
}

// Ends the pending line and starts the next one at `level`.
void next_line(pending_text& text, int level) {
    line_flush(text);
    start_line(text, level);
}

void wrap_if_longer(pending_text& text, int level, std::size_t added) {
    if (line_length(text) + added > WRAP_COLUMN) next_line(text, level);
}

char escape_letter(unsigned char byte) {
    switch (byte) {
    case '\n': return 'n';
    case '\r': return 'r';
    case '"': return '"';
    case '\\': return '\\';
    default: return 0;
    }
}

std::size_t escaped_length(const char* text) {
    std::size_t length = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (escape_letter(*p) != 0)
            length += 2;
        else if (*p < 32)
            length += 4;
        else
            length += 1;
    }
    return length;
}

// Writes the escaped text at `out`, which has room for escaped_length(text)
// bytes, and returns the end.
char* put_escaped(char* out, const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const unsigned char* run = p;
        while (*p >= 32 && *p != '"' && *p != '\\') ++p;
        std::memcpy(out, run, static_cast<std::size_t>(p - run));
        out += p - run;
        if (*p == 0) break;
        *out++ = '\\';
        if (char letter = escape_letter(*p)) {
            *out++ = letter;
        } else {
            *out++ = static_cast<char>('0' + (*p >> 6));
            *out++ = static_cast<char>('0' + ((*p >> 3) & 7));
            *out++ = static_cast<char>('0' + (*p & 7));
        }
        ++p;
    }
    return out;
}

// Takes the bytes written at room() up to `end` into the text.
void advance_to(pending_text& text, const char* end) { text.size = static_cast<std::size_t>(end - text.bytes.data()); }

// The lines finished before the fault still reach the file.
[[noreturn]] void wrong_structure(pending_text& text) {
    write_finished(text, text.line_start);
    fatal_error(ERR_GENERAL, "wrong internal structure");
}

void write_value(pending_text& text, int level, const node* value) {
    if (value->type >= NODE_VALUE_INT && value->type <= NODE_VALUE_STRING && value->down == nullptr) {
        std::fprintf(stderr, "no value in node type %i, hint %i\n", value->type, value->hint);
        wrong_structure(text);
    }
    switch (value->type) {
    case NODE_VALUE_INT: {
        char* at = room(text, SHORT_PIECE);
        advance_to(text, std::to_chars(at, at + SHORT_PIECE, node_int(value)).ptr);
        break;
    }
    case NODE_VALUE_BYTEHEX: {
        wrap_if_longer(text, level, 4);
        static constexpr char digits[] = "0123456789ABCDEF";
        const unsigned byte = static_cast<unsigned>(node_int(value)) & 0xFFu;
        const char hex[4] = {'0', 'x', digits[byte >> 4], digits[byte & 15]};
        append(text, hex, 4);
        break;
    }
    case NODE_VALUE_FLOAT: {
        const float real = node_float(value);
        char* at = room(text, SHORT_PIECE);
        advance_to(text, std::isfinite(real) ? format_float_g9(real, at) : format_float_nonfinite(real, at));
        break;
    }
    case NODE_VALUE_TIME: {
        const double seconds = node_float(value);
        // The hour count of the time form must fit an int; a damaged demo
        // can hold any float, which then keeps the plain seconds form. An
        // infinity or a NaN has no seconds to count: it is written as a
        // real alone, a form of time the parser takes as it is.
        char number[64];  // also the seconds form of the largest float time (50 characters)
        if (!std::isfinite(seconds)) {
            append(text, number, static_cast<std::size_t>(format_float_nonfinite(node_float(value), number) - number));
        } else if (std::fabs(seconds) < MAX_TIME_FORM_SECONDS) {
            format_time_exact(seconds, number);
            append(text, number, std::strlen(number));
        } else {
            append(text, number, static_cast<std::size_t>(std::snprintf(number, sizeof number, "%#.8fs", seconds)));
        }
        break;
    }
    case NODE_VALUE_STRING: {
        const char* string = node_string(value);
        const std::size_t length = escaped_length(string);
        wrap_if_longer(text, level, length + 2);
        char* at = room(text, length + 2);
        *at++ = '"';
        at = put_escaped(at, string);
        *at++ = '"';
        advance_to(text, at);
        break;
    }
    default:
        std::fprintf(stderr, "wrong node type: %i\n", value->type);
        wrong_structure(text);
    }
}

// The keyword of a statement node; text null for a node that is none.
keyword_span keyword_of(const pending_text& text, const node* n) {
    if (n->type >= KEYWORD_FIRST_ID && n->type <= KEYWORD_LAST_ID) return text.keywords[n->type - KEYWORD_FIRST_ID];
    if (node_is_value(n)) return {nullptr, 0};  // a value is in no vocabulary
    return vocabulary_keyword_span(n->type);
}

// Mode 1 (`one_per_line`): each node on its own line. Mode 0: the nodes one
// after another on the pending line, separated by spaces (values).
void tree_write_list(pending_text& text, int level, const node* list, bool one_per_line) {
    for (const node* n = list; n != nullptr; n = n->next) {
        if (const keyword_span keyword = keyword_of(text, n); keyword.text != nullptr) {
            append(text, keyword.text, keyword.length);
            if (n->comment != nullptr) text.comment += n->comment;
            const node* children = node_children(n);
            if (children != nullptr && keyword_of(text, children).text != nullptr) {
                append(text, " {", 2);
                next_line(text, level + 1);
                tree_write_list(text, level + 1, children, true);
                start_line(text, level);
                append(text, '}');
            } else if (children != nullptr) {
                append(text, ' ');
                tree_write_list(text, level + 1, children, false);
                append(text, ';');
            } else if (n->type != NODE_EMPTY) {
                append(text, ';');
            }
        } else {
            write_value(text, level, n);
        }
        if (!one_per_line) {
            if (n->next != nullptr) append(text, ' ');
        } else {
            next_line(text, level);
        }
    }
}

}  // namespace

void text_output_select(text_file& file) { output = &file; }

void text_output_clear() { output = nullptr; }

void tree_write(const node* list, int level) {
    if (output == nullptr || output->handle == nullptr) fatal_error(ERR_GENERAL, "no text output file");
    pending_text& text = text_of_tree;
    text.size = text.line_start = 0;
    text.keywords = vocabulary_keyword_spans();
    start_line(text, level);
    tree_write_list(text, level, list, true);
    write_finished(text, text.line_start);
}
