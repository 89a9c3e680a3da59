// The format-independent steps of the Quake-family conversions.
#include "tree/quake_driver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "tree/text_parse.h"
#include "tree/text_scan.h"

namespace {

const char* kind_of(bool binary) { return binary ? "bin" : "txt"; }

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

}  // namespace

void quake_announce(const char* tag, const char* input, bool input_binary, const char* output, bool output_binary) {
    status_printf("%s (%s %s) -> %s (%s %s)", input, tag, kind_of(input_binary), output, tag, kind_of(output_binary));
}

// A line ended early (by the scanner's stray characters on standard error)
// does not get the suffix.
void quake_announce_end(const char* suffix) { status_line_end(suffix); }

void quake_write_source_line(text_file& text, const char* tag, bool input_binary, const char* input) {
    const std::string line =
        std::string("// source: ") + tag + (input_binary ? " binary file " : " text file ") + input;
    write_crlf_line(text.handle, line.c_str());
    write_crlf_line(text.handle, "");
}

void quake_parse_text(text_file& input, conversion& run, bool output_is_stdout) {
    stray_output_redirect stray(output_is_stdout);
    text_input_select(input.handle, input.name.c_str());
    text_parse(run);
}

void quake_check_block(const message_buffer& buffer, node_ptr& tree, int bad_file_error, const char* file_name) {
    if (!buffer.overrun) return;
    tree.reset();
    message_buffer_check(buffer, bad_file_error, file_name);
}

namespace {

bool is_reconnect(const node* message) {
    if (message->type != KW_STUFFTEXT) return false;
    const node* text = node_children(message);
    return text != nullptr && text->type == NODE_VALUE_STRING && text->down != nullptr &&
           std::strcmp(node_string(text), "reconnect\n") == 0;
}

// What belongs to the message after it: the comment node the decoder puts
// before a message to give its offset, and the format's prefix statement.
bool goes_with_next(const node* n, int prefix_keyword) {
    return (n->type == NODE_EMPTY && n->hint == HINT_DIR_PART) || (prefix_keyword != 0 && n->type == prefix_keyword);
}

}  // namespace

void remove_reconnect_messages(node* tree, conversion& run) {
    if (run.fix_multi) run.repairs += remove_messages(tree, is_reconnect);
}

// One pass over the list, however many messages go (a hand-made text may
// hold any number). `mark` trails the link of the first of the nodes right
// before the current one that go with it.
long remove_messages(node* tree, bool (*drop)(const node* message), int prefix_keyword) {
    if (tree == nullptr || node_is_value(tree)) return 0;
    long removed = 0;
    node* children = node_children(tree);
    node** link = &children;
    node** mark = nullptr;
    while (node* current = *link) {
        if (drop(current)) {
            node** from = mark != nullptr ? mark : link;
            node* first = *from;
            *from = current->next;
            current->next = nullptr;
            node_free(first);
            ++removed;
            link = from;
            mark = nullptr;
        } else {
            if (!goes_with_next(current, prefix_keyword)) mark = nullptr;
            else if (mark == nullptr) mark = link;
            link = &current->next;
        }
    }
    node_set_down(tree, children);
    return removed;
}
