// The tree text writer.
//
// A tree is written line by line: statements are appended to a pending
// line and a pending comment, and each finished line is added with its
// comment and a CR LF to the tree's finished text. That text goes to the
// text output file in pieces of about 16 KiB, at the end of the tree and
// before a fatal error about the tree's structure, so the file holds the
// same lines it would if each were written on its own. The file's 64 KiB
// stream buffer writes them out as it fills and when the file is closed
// (also on a fatal error, whose exit flushes every stream), so a run costs
// no system call per line.
#include "tree/tree_write.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/runtime.h"
#include "tree/node.h"
#include "tree/number_format.h"

namespace {

text_file* output = nullptr;

constexpr int MAX_INDENT = 21;
constexpr std::size_t WRAP_COLUMN = 79;
constexpr double MAX_TIME_FORM_SECONDS = 3600.0 * 2147483647.0;
constexpr std::size_t FINISHED_TEXT_PIECE = 16384;

// The pending line and comment of one tree_write call, and its finished
// lines not yet given to the output file.
struct pending_text {
    std::string line;
    std::string comment;
    std::string finished;
};

void write_finished(pending_text& text) {
    std::FILE* file = output->handle;
    const std::size_t size = text.finished.size();
    if (std::fwrite(text.finished.data(), 1, size, file) != size || std::ferror(file))
        fatal_error(errno != 0 ? errno : EIO, "output file");
    text.finished.clear();
}

void start_line(pending_text& text, int level) {
    text.line.assign(static_cast<std::size_t>(std::clamp(level, 0, MAX_INDENT)), ' ');
    text.comment.clear();
}

void line_flush(pending_text& text) {
    text.finished += text.line;
    if (!text.comment.empty()) {
        text.finished += " // ";
        text.finished += text.comment;
    }
    text.finished += "\r\n";
    if (text.finished.size() >= FINISHED_TEXT_PIECE) write_finished(text);
}

// Ends the pending line and starts the next one at `level`.
void next_line(pending_text& text, int level) {
    line_flush(text);
    start_line(text, level);
}

void wrap_if_longer(pending_text& text, int level, std::size_t added) {
    if (text.line.size() + added > WRAP_COLUMN) next_line(text, level);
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

void append_escaped(std::string& line, const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const unsigned char* run = p;
        while (*p >= 32 && *p != '"' && *p != '\\') ++p;
        line.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (*p == 0) break;
        if (char letter = escape_letter(*p)) {
            line += '\\';
            line += letter;
        } else {
            const char octal[4] = {'\\', static_cast<char>('0' + (*p >> 6)), static_cast<char>('0' + ((*p >> 3) & 7)),
                                   static_cast<char>('0' + (*p & 7))};
            line.append(octal, 4);
        }
        ++p;
    }
}

// The lines finished before the fault still reach the file.
[[noreturn]] void wrong_structure(pending_text& text) {
    write_finished(text);
    fatal_error(ERR_GENERAL, "wrong internal structure");
}

void write_value(pending_text& text, int level, const node* value) {
    if (value->type >= NODE_VALUE_INT && value->type <= NODE_VALUE_STRING && value->down == nullptr) {
        std::fprintf(stderr, "no value in node type %i, hint %i\n", value->type, value->hint);
        wrong_structure(text);
    }
    char number[64];  // also the seconds form of the largest float time (50 characters)
    switch (value->type) {
    case NODE_VALUE_INT: {
        const auto result = std::to_chars(number, number + sizeof number, node_int(value));
        text.line.append(number, result.ptr);
        break;
    }
    case NODE_VALUE_BYTEHEX: {
        wrap_if_longer(text, level, 4);
        static constexpr char digits[] = "0123456789ABCDEF";
        const unsigned byte = static_cast<unsigned>(node_int(value)) & 0xFFu;
        const char hex[4] = {'0', 'x', digits[byte >> 4], digits[byte & 15]};
        text.line.append(hex, 4);
        break;
    }
    case NODE_VALUE_FLOAT: {
        const float real = node_float(value);
        text.line.append(number, std::isfinite(real) ? format_float_g9(real, number)
                                                     : format_float_nonfinite(real, number));
        break;
    }
    case NODE_VALUE_TIME: {
        const double seconds = node_float(value);
        // The hour count of the time form must fit an int; a damaged demo
        // can hold any float, which then keeps the plain seconds form. An
        // infinity or a NaN has no seconds to count: it is written as a
        // real alone, a form of time the parser takes as it is.
        if (!std::isfinite(seconds))
            text.line.append(number, format_float_nonfinite(node_float(value), number));
        else if (std::fabs(seconds) < MAX_TIME_FORM_SECONDS)
            text.line += format_time_exact(seconds, number);
        else
            text.line.append(number, static_cast<std::size_t>(std::snprintf(number, sizeof number, "%#.8fs", seconds)));
        break;
    }
    case NODE_VALUE_STRING: {
        const char* string = node_string(value);
        wrap_if_longer(text, level, escaped_length(string) + 2);
        text.line += '"';
        append_escaped(text.line, string);
        text.line += '"';
        break;
    }
    default:
        std::fprintf(stderr, "wrong node type: %i\n", value->type);
        wrong_structure(text);
    }
}

// Mode 1 (`one_per_line`): each node on its own line. Mode 0: the nodes one
// after another on the pending line, separated by spaces (values).
void tree_write_list(pending_text& text, int level, const node* list, bool one_per_line) {
    for (const node* n = list; n != nullptr; n = n->next) {
        if (const char* keyword = vocabulary_keyword(n->type)) {
            text.line += keyword;
            if (n->comment != nullptr) text.comment += n->comment;
            const node* children = node_is_value(n) ? nullptr : node_children(n);
            if (children != nullptr && vocabulary_keyword(children->type) != nullptr) {
                text.line += " {";
                next_line(text, level + 1);
                tree_write_list(text, level + 1, children, true);
                start_line(text, level);
                text.line += '}';
            } else if (children != nullptr) {
                text.line += ' ';
                tree_write_list(text, level + 1, children, false);
                text.line += ';';
            } else if (n->type != NODE_EMPTY) {
                text.line += ';';
            }
        } else {
            write_value(text, level, n);
        }
        if (!one_per_line) {
            if (n->next != nullptr) text.line += ' ';
        } else {
            next_line(text, level);
        }
    }
}

}  // namespace

void text_output_select(text_file& file) { output = &file; }

void tree_write(const node* list, int level) {
    if (output == nullptr || output->handle == nullptr) fatal_error(ERR_GENERAL, "no text output file");
    pending_text text;
    text.line.reserve(256);
    text.finished.reserve(FINISHED_TEXT_PIECE + 1024);
    start_line(text, level);
    tree_write_list(text, level, list, true);
    write_finished(text);
}
