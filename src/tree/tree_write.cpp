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
#include "tree/keyword_spans.h"
#include "tree/node.h"
#include "tree/number_format.h"

namespace {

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
// lines not yet given to the output file; from line_start on, the pending
// line. The functions below write at a cursor `at` (the end of the text) and
// return the new end: kept in a register, it is not stored and read again
// after every byte. The comments of the pending line are kept apart until it
// ends: the nodes that own them live until the tree is written.
struct pending_text {
    std::vector<char> bytes;  // allocated room; grows, never shrinks
    std::size_t line_start = 0;
    std::vector<const char*> comments;  // written one after another
    const keyword_span* keywords = nullptr;  // of the current vocabulary, by keyword id
    text_file* output = nullptr;             // of the tree_write call
};

// Reused by every tree_write call: a scratch buffer, empty between calls.
pending_text text_of_tree;

[[gnu::noinline]] char* grow(pending_text& text, char* at, std::size_t count) {
    const auto size = static_cast<std::size_t>(at - text.bytes.data());
    text.bytes.resize(std::max(2 * text.bytes.size(), size + count));
    return text.bytes.data() + size;
}

// The cursor, moved to a buffer with room for `count` more bytes.
inline char* room(pending_text& text, char* at, std::size_t count) {
    if (static_cast<std::size_t>(text.bytes.data() + text.bytes.size() - at) < count) return grow(text, at, count);
    return at;
}

char* append(pending_text& text, char* at, const char* data, std::size_t count) {
    at = room(text, at, count);
    std::memcpy(at, data, count);
    return at + count;
}

std::size_t line_length(const pending_text& text, const char* at) {
    return static_cast<std::size_t>(at - text.bytes.data()) - text.line_start;
}

// Hands the first `count` bytes (finished lines) to the output file and
// empties the buffer.
void write_finished(pending_text& text, std::size_t count) {
    std::FILE* file = text.output->handle;
    if (std::fwrite(text.bytes.data(), 1, count, file) != count || std::ferror(file))
        fatal_error(errno != 0 ? errno : EIO, "%s", text.output->name.c_str());
    text.line_start = 0;
}

// Replaces the pending line (and comment) with the indentation of `level`.
inline char* start_line(pending_text& text, int level) {
    char* at = room(text, text.bytes.data() + text.line_start, sizeof INDENT_BLANKS);
    std::memcpy(at, INDENT_BLANKS, sizeof INDENT_BLANKS);
    text.comments.clear();
    return at + std::clamp(level, 0, MAX_INDENT);
}

// Appends a comment. A comment runs to the end of its line, so a line break
// inside it (a model name from a damaged file, say) would end it early and
// turn the rest into statements: CR and LF are written as \r and \n.
char* append_comment(pending_text& text, char* at, const char* comment) {
    at = room(text, at, 2 * std::strlen(comment));
    for (const char* c = comment; *c != 0; ++c) {
        if (*c == '\n' || *c == '\r') {
            *at++ = '\\';
            *at++ = *c == '\n' ? 'n' : 'r';
        } else {
            *at++ = *c;
        }
    }
    return at;
}

char* append_comments(pending_text& text, char* at) {
    at = append(text, at, " // ", 4);
    for (const char* comment : text.comments) at = append_comment(text, at, comment);
    return at;
}

// Ends the pending line; a piece of finished lines large enough goes to the
// file.
inline void line_flush(pending_text& text, char* at) {
    if (!text.comments.empty()) at = append_comments(text, at);
    at = room(text, at, 2);
    std::memcpy(at, "\r\n", 2);
    text.line_start = static_cast<std::size_t>(at + 2 - text.bytes.data());
    if (text.line_start >= FINISHED_TEXT_PIECE) write_finished(text, text.line_start);
}

// Ends the pending line and starts the next one at `level`.
inline char* next_line(pending_text& text, char* at, int level) {
    line_flush(text, at);
    return start_line(text, level);
}

char* wrap_if_longer(pending_text& text, char* at, int level, std::size_t added) {
    return line_length(text, at) + added > WRAP_COLUMN ? next_line(text, at, level) : at;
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

// The lines finished before the fault still reach the file.
[[noreturn]] void wrong_structure(pending_text& text) {
    write_finished(text, text.line_start);
    fatal_error(ERR_GENERAL, "wrong internal structure");
}

char* write_value(pending_text& text, char* at, int level, const node* value) {
    if (value->type >= NODE_VALUE_INT && value->type <= NODE_VALUE_STRING && value->down == nullptr) {
        std::fprintf(stderr, "no value in node type %i, hint %i\n", value->type, value->hint);
        wrong_structure(text);
    }
    switch (value->type) {
    case NODE_VALUE_INT:
        at = room(text, at, SHORT_PIECE);
        return std::to_chars(at, at + SHORT_PIECE, node_int(value)).ptr;
    case NODE_VALUE_BYTEHEX: {
        at = wrap_if_longer(text, at, level, 4);
        static constexpr char digits[] = "0123456789ABCDEF";
        const unsigned byte = static_cast<unsigned>(node_int(value)) & 0xFFu;
        const char hex[4] = {'0', 'x', digits[byte >> 4], digits[byte & 15]};
        return append(text, at, hex, 4);
    }
    case NODE_VALUE_FLOAT: {
        const float real = node_float(value);
        at = room(text, at, SHORT_PIECE);
        return std::isfinite(real) ? format_float_g9(real, at) : format_float_nonfinite(real, at);
    }
    case NODE_VALUE_TIME: {
        const double seconds = node_float(value);
        // The hour count of the time form must fit an int; a damaged demo
        // can hold any float, which then keeps the plain seconds form. An
        // infinity or a NaN has no seconds to count: it is written as a
        // real alone, a form of time the parser takes as it is.
        char number[64];  // also the seconds form of the largest float time (50 characters)
        if (!std::isfinite(seconds)) {
            const char* end = format_float_nonfinite(node_float(value), number);
            return append(text, at, number, static_cast<std::size_t>(end - number));
        }
        if (std::fabs(seconds) < MAX_TIME_FORM_SECONDS) {
            format_time_exact(seconds, number);
            return append(text, at, number, std::strlen(number));
        }
        const int length = std::snprintf(number, sizeof number, "%#.8fs", seconds);
        return append(text, at, number, static_cast<std::size_t>(length));
    }
    case NODE_VALUE_STRING: {
        const char* string = node_string(value);
        const std::size_t length = escaped_length(string);
        at = wrap_if_longer(text, at, level, length + 2);
        at = room(text, at, length + 2);
        *at++ = '"';
        at = put_escaped(at, string);
        *at++ = '"';
        return at;
    }
    default:
        std::fprintf(stderr, "wrong node type: %i\n", value->type);
        wrong_structure(text);
    }
}

// Appends the keyword of the statement node `n` and leaves room for
// KEYWORD_TAIL more bytes. A keyword of a keyword id is padded (see
// KEYWORD_PADDED_SIZE) when it is short: one copy of fixed size takes it.
constexpr std::size_t KEYWORD_TAIL = 2;  // " {", or ' ', or ';'
inline char* append_keyword(pending_text& text, char* at, const node* n, keyword_span keyword) {
    if (keyword.length < KEYWORD_PADDED_SIZE && n->type >= KEYWORD_FIRST_ID && n->type <= KEYWORD_LAST_ID) {
        at = room(text, at, KEYWORD_PADDED_SIZE + KEYWORD_TAIL);
        std::memcpy(at, keyword.text, KEYWORD_PADDED_SIZE);
    } else {
        at = room(text, at, keyword.length + KEYWORD_TAIL);
        std::memcpy(at, keyword.text, keyword.length);
    }
    return at + keyword.length;
}

char* put(pending_text& text, char* at, char letter) {
    at = room(text, at, 1);
    *at = letter;
    return at + 1;
}

// The keyword of a statement node; text null for a node that is none.
keyword_span keyword_of(const pending_text& text, const node* n) {
    if (n->type >= KEYWORD_FIRST_ID && n->type <= KEYWORD_LAST_ID) return text.keywords[n->type - KEYWORD_FIRST_ID];
    if (node_is_value(n)) return {nullptr, 0};  // a value is in no vocabulary
    return vocabulary_keyword_span(n->type);
}

// Mode 1 (`one_per_line`): each node on its own line. Mode 0: the nodes one
// after another on the pending line, separated by spaces (values).
char* tree_write_list(pending_text& text, char* at, int level, const node* list, bool one_per_line) {
    for (const node* n = list; n != nullptr; n = n->next) {
        if (const keyword_span keyword = keyword_of(text, n); keyword.text != nullptr) {
            at = append_keyword(text, at, n, keyword);
            if (n->comment != nullptr && n->comment[0] != 0) text.comments.push_back(n->comment);
            const node* children = node_children(n);
            if (children != nullptr && keyword_of(text, children).text != nullptr) {
                std::memcpy(at, " {", 2);
                at = next_line(text, at + 2, level + 1);
                at = tree_write_list(text, at, level + 1, children, true);
                at = put(text, start_line(text, level), '}');
            } else if (children != nullptr) {
                *at++ = ' ';
                at = tree_write_list(text, at, level + 1, children, false);
                at = put(text, at, ';');
            } else if (n->type != NODE_EMPTY) {
                *at++ = ';';
            }
        } else {
            at = write_value(text, at, level, n);
        }
        if (!one_per_line) {
            if (n->next != nullptr) at = put(text, at, ' ');
        } else {
            at = next_line(text, at, level);
        }
    }
    return at;
}

}  // namespace

void tree_write(text_file* output, const node* list, int level) {
    if (output == nullptr || output->handle == nullptr) fatal_error(ERR_GENERAL, "no text output file");
    pending_text& text = text_of_tree;
    text.output = output;
    text.line_start = 0;
    text.keywords = vocabulary_keyword_spans();
    tree_write_list(text, start_line(text, level), level, list, true);
    write_finished(text, text.line_start);
}
