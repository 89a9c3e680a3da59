#include "tree/text_parse_support.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/process.h"
#include "tree/text_parse.h"

namespace {

std::vector<std::string>* collected = nullptr;

void collect(node* tree, conversion&) { collected->push_back(dump_parsed(tree)); }

std::string dump_value(const node* n) {
    char text[64];
    switch (n->type) {
    case NODE_VALUE_INT: std::snprintf(text, sizeof text, "%d", node_int(n)); break;
    case NODE_VALUE_BYTEHEX: std::snprintf(text, sizeof text, "0x%02X", node_int(n) & 0xFF); break;
    case NODE_VALUE_FLOAT: std::snprintf(text, sizeof text, "%g", static_cast<double>(node_float(n))); break;
    case NODE_VALUE_TIME: std::snprintf(text, sizeof text, "T%g", static_cast<double>(node_float(n))); break;
    case NODE_VALUE_STRING: std::snprintf(text, sizeof text, "\"%s\"", node_string(n)); break;
    default: std::snprintf(text, sizeof text, "?%d", n->type);
    }
    return text + std::string(":") + std::to_string(n->hint);
}

}  // namespace

std::string dump_parsed(const node* list) {
    std::string out;
    for (const node* n = list; n != nullptr; n = n->next) {
        if (!out.empty()) out += ' ';
        if (node_is_value(n)) {
            out += dump_value(n);
            continue;
        }
        const char* keyword = keyword_text(n->type);
        // Appended piece by piece: GCC 12 at -O3 gives a false -Wrestrict
        // warning for "text" + std::string.
        if (keyword != nullptr)
            out += keyword;
        else
            out.append("?").append(std::to_string(n->type));
        if (n->hint != 0) {
            char hint[16];
            std::snprintf(hint, sizeof hint, "#%X", n->hint);
            out += hint;
        }
        if (node_children(n) != nullptr) out.append("(").append(dump_parsed(node_children(n))).append(")");
    }
    return out;
}

parse_outcome parse_text(const std::string& text, block_operation output, protocol_function protocol) {
    install_throwing_fatal_hook();
    temp_dir dir;
    write_file(dir.file("in.txt"), text);
    std::FILE* input = std::fopen(dir.file("in.txt").c_str(), "rb");
    parse_outcome outcome;
    std::vector<std::string>* previous_collected = collected;
    collected = &outcome.trees;
    conversion run;
    run.write = output != nullptr ? output : collect;
    run.protocol = protocol;
    if (protocol != nullptr) run.read = run.written = protocol(0, 0);
    text_input_select(input);
    testing::internal::CaptureStderr();
    try {
        text_parse(run);
    } catch (const fatal_exit& e) {
        outcome.status = e.status;
    }
    outcome.err = testing::internal::GetCapturedStderr();
    std::fclose(input);
    collected = previous_collected;
    outcome.protocol = run.read;
    return outcome;
}

all_keywords_scope::all_keywords_scope() : previous(vocabulary_current()) {
    rows.push_back({"", NODE_EMPTY, 0});
    for (const keyword_entry& entry : keyword_table) rows.push_back({entry.text, entry.id, 0});
    rows.push_back({nullptr, 0, 0});
    vocabulary_select(rows.data());
}

all_keywords_scope::~all_keywords_scope() { vocabulary_select(previous); }
