/*
 * Runs text_parse in-process on a string held in memory. parse_text writes the text to a temporary
 * file, selects it as scanner input, and captures stderr. A throwing fatal hook turns a fatal exit
 * into a status. Trees go to the conversion's write callback; by default, collect appends their
 * dump_parsed strings through the file-level collected pointer, which is saved and restored around
 * each call. compare_with_parsed points current_comparison at its own state and uses
 * compare_parsed as the writer, so each tree is checked against the decoded list as it arrives.
 * all_keywords_scope selects a vocabulary of every keyword for as long as it exists.
 */
#include "tree/text_parse_support.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "dem/dem_grammar.h"
#include "dm2/dm2_grammar.h"
#include "mvd/mvd_grammar.h"
#include "qwd/qwd_grammar.h"
#include "support/process.h"
#include "support/tree_compare.h"
#include "tree/text_parse.h"
#include "tree/text_scan.h"

namespace {

// A text of any Quake-family format, read with the grammar its first statement names.
const format_grammar* const quake_grammars[] = {&dem_grammar, &qwd_grammar, &dm2_grammar, &mvd_grammar};

// Points at the running parse_text's outcome.trees, and only while that call runs; collect writes
// through it.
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
    // The hint follows a colon, as in 15:4.
    return text + std::string(":") + std::to_string(n->hint);
}

}  // namespace

// Hints print in hex after '#', so a hint of 0x40001 gives "sound#40001(...)". A hint of 0 prints
// nothing, and children nest in parentheses.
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

parse_outcome parse_text(const std::string& text, block_operation output, protocol_function protocol,
                         const format_grammar* grammar) {
    // Makes a fatal error throw fatal_exit instead of ending the process, so its status and its
    // stderr text can be kept.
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
    // read and written both start from the derivation's answer for (0, 0), so a text without a
    // serverversion keeps that answer.
    if (protocol != nullptr) run.read = run.written = protocol(0, 0);
    text_input_select(input);
    testing::internal::CaptureStderr();
    try {
        if (grammar != nullptr) {
            run.grammar = grammar;
            text_parse(run);
        } else {
            text_parse_choosing(run, quake_grammars);
        }
    } catch (const fatal_exit& e) {
        // Trees handed over before the failure stay in outcome.trees.
        outcome.status = e.status;
    }
    outcome.err = testing::internal::GetCapturedStderr();
    std::fclose(input);
    collected = previous_collected;
    outcome.protocol = run.read;
    return outcome;
}

namespace {

struct parsed_comparison {
    const std::vector<node_ptr>* decoded = nullptr;
    parsed_trees_comparison* result = nullptr;
};
parsed_comparison* current_comparison = nullptr;

void compare_parsed(node* tree, conversion&) {
    parsed_comparison& c = *current_comparison;
    // parsed counts every tree, including any beyond the end of decoded. Those extra trees are not
    // compared, and the EXPECT on parsed reports them.
    const std::size_t i = c.result->parsed++;
    if (i >= c.decoded->size()) return;
    ++c.result->compared;
    const node* decoded = (*c.decoded)[i].get();
    if (same_trees(decoded, tree)) return;
    // Only the first differing tree is described; later ones are only counted.
    if (c.result->different++ == 0)
        c.result->first =
            "tree " + std::to_string(i) + ", " + first_tree_difference(tree_parts_of(decoded), tree_parts_of(tree));
}

}  // namespace

parsed_trees_comparison compare_with_parsed(const std::vector<node_ptr>& decoded, const std::string& text,
                                            protocol_function protocol, const std::string& label) {
    parsed_trees_comparison result;
    parsed_comparison comparing{&decoded, &result};
    current_comparison = &comparing;
    result.outcome = parse_text(text, compare_parsed, protocol);
    current_comparison = nullptr;
    EXPECT_EQ(result.outcome.status, 0) << label << ": " << result.outcome.err;
    EXPECT_EQ(result.parsed, decoded.size()) << label;
    return result;
}

// The empty text maps to NODE_EMPTY, followed by every keyword with message id 0, then the row
// with null text that ends the table. The rows belong to the object, so they stay valid while
// selected.
all_keywords_scope::all_keywords_scope() : previous(vocabulary_current()) {
    rows.push_back({"", NODE_EMPTY, 0});
    for (const keyword_entry& entry : keyword_table) rows.push_back({entry.text, entry.id, 0});
    rows.push_back({nullptr, 0, 0});
    vocabulary_select(rows.data());
}

all_keywords_scope::~all_keywords_scope() { vocabulary_select(previous); }
