// The parser engine of the Quake-family text notation. It reads the
// scanner's text input statement by statement and hands every complete
// top-level statement as a tree to block_output, then releases it; the
// trees have the shapes and hints the format decoders give, so the block
// writers and the tree writer take them alike.
//
// The engine knows no format. A format's grammar (its folder's
// <format>_grammar.h, named by its row) gives the message tables the engine
// walks and its top-level statements, written with the reader below and
// the statement parsers this header declares.
//
// A conversion driver selects the vocabulary, makes the text file the
// scanner's input with text_input_select and calls text_parse once with
// its conversion record.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "tree/conversion.h"
#include "tree/node.h"
#include "tree/text_grammar.h"
#include "tree/text_scan.h"

// Reads the text input to its end with the grammar of run.grammar, handing
// every top-level tree to block_output of `run`, and returns 0. Every
// `serverversion` statement sets run.read through run.protocol (the number
// alone when that is null), and a DEM `protocolflags` after it the
// extension word; the coord range of later values follows from it. A text
// that does not start with one of the grammar's leading keywords is a
// syntax error at its first token.
//
// A text that breaks the rules ends the run with exit status 1 after the
// statements before it have reached the output: a syntax error reports
// "<program>: <input>: line N: parse error near `token'", a statement with
// another number of values than its form demands "...: line N: inventory
// needs 256 values near `inventory'", and the sub-statement checks their
// "Syntax error in line N." lines.
int text_parse(conversion& run);
// The same with the first of `grammars` whose leading keywords hold the
// text's first statement (it becomes run.grammar): for a caller that takes
// a text of any of several formats, as a fuzz target does.
int text_parse_choosing(conversion& run, std::span<const format_grammar* const> grammars);

// Checks the sub-statements of `statement` against `entries` and relinks
// them into entry order. Too many, a required one missing, or one left over
// (not in the template, or given twice): a syntax error naming the
// statement's line.
void check_statement(node* statement, std::span<const template_entry> entries);

// check_statement for fields that stand without their statement (the
// header of a block): checked and relinked on a node of `holder_type`
// (a type no keyword has), which is released; the fields in entry order.
node* check_fields(node* fields, std::span<const template_entry> entries, int holder_type);

// --- For a format's top-level statements ------------------------------------------------

// The scanner with one token of lookahead, and the conversion the parsed
// trees go to.
struct token_reader {
    conversion& run;
    int code = -1;  // -1: nothing read ahead
    node_ptr value;

    explicit token_reader(conversion& conversion_run) : run(conversion_run) {}

    int peek() {
        if (code < 0) {
            node* scanned = nullptr;
            code = text_scan(scanned);
            value.reset(scanned);
        }
        return code;
    }

    // Takes the token read ahead and gives its node (null for tokens without one).
    node_ptr take() {
        peek();
        code = -1;
        return std::move(value);
    }

    // The syntax report at the token read ahead.
    [[noreturn]] void error();

    node_ptr expect(int wanted) {
        if (peek() != wanted) error();
        return take();
    }

    // `keyword {`: the keyword's node; the block's contents follow.
    node_ptr expect_block(int keyword) {
        node_ptr statement = expect(keyword);
        expect('{');
        return statement;
    }
};

// The statement forms of one place, with the first form of every keyword
// (-1: the place does not take the keyword), so that a statement finds its
// forms without a walk over all of them. A grammar makes its sets at
// compile time with index_forms, which also proves the forms sound (every
// field resolves, no template names one twice).
struct form_set {
    std::span<const statement_form> forms;
    std::array<std::int16_t, KEYWORD_COUNT> first;
};

constexpr form_set index_forms(std::span<const statement_form> forms) {
    // Not constant (so no compilation) for forms that are not sound.
    if (!grammar::forms_sound(forms)) throw "a form whose fields do not resolve or repeat";
    form_set set{forms, {}};
    set.first.fill(-1);
    for (std::size_t i = forms.size(); i-- > 0;) {
        const int keyword = forms[i].keyword;
        // Not constant (so no compilation) when a form's keyword is no keyword.
        if (keyword < KEYWORD_FIRST_ID || keyword > KEYWORD_LAST_ID) throw "a form without keyword";
        set.first[static_cast<std::size_t>(keyword - KEYWORD_FIRST_ID)] = static_cast<std::int16_t>(i);
    }
    return set;
}

// A value token of kind `wanted` (V_INT, V_FLOAT, V_STRING) with `hint`.
node_ptr take_value(token_reader& in, int wanted, int hint);
// A statement of the given form; its keyword is the next token.
node_ptr parse_statement(token_reader& in, const statement_form& form);
// The statement of the keyword ahead in a place that takes the forms of `set`.
node_ptr parse_one_of(token_reader& in, const form_set& set);
// The field statement of a template entry; its keyword is the next token.
node_ptr parse_field(token_reader& in, const template_entry& entry);
// Fields of `entries` until "}" (at least one), in text order; the "}" stays ahead.
void parse_fields(token_reader& in, node_list& children, std::span<const template_entry> entries);
// The entry of `keyword`; null when the template has none.
const template_entry* find_entry(std::span<const template_entry> entries, int keyword);
