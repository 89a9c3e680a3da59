// The recursive-descent parser engine of the Quake-family text notation.
//
// Every statement starts with a keyword; the tables of text_grammar.h and
// of the format's grammar say which keywords a place accepts, which forms each one takes and which
// hints its nodes get. The parser reads one token ahead and reports a
// syntax error at the first token that cannot continue the text, so the
// report names the place where the text went wrong. Every tree under
// construction is held by an owner that releases it when a failure unwinds.
#include "tree/text_parse.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common/runtime.h"
#include "tree/encode.h"
#include "tree/message_buffer.h"
#include "tree/node.h"
#include "tree/node_region.h"
#include "tree/number_format.h"
#include "tree/text_scan.h"

using namespace grammar;

static_assert(forms_sound(field_forms));

namespace {

// --- Tokens ----------------------------------------------------------------------------

// The text of a token for the syntax report.
void describe_token(int code, const node* value, char* out, std::size_t size) {
    if (code == TOKEN_END) {
        std::snprintf(out, size, "end of input");
    } else if (const char* keyword = keyword_text(code)) {
        std::snprintf(out, size, "%s", keyword);
    } else if (code == V_INT && value != nullptr) {
        std::snprintf(out, size, "%d", static_cast<int>(node_int(value)));
    } else if (code == V_FLOAT && value != nullptr && !std::isfinite(node_float(value))) {
        char text[16];
        const int length = static_cast<int>(format_float_nonfinite(node_float(value), text) - text);
        std::snprintf(out, size, "%.*s", length, text);
    } else if (code == V_FLOAT && value != nullptr) {
        std::snprintf(out, size, "%#.9g", static_cast<double>(node_float(value)));
    } else if (code == V_STRING) {
        std::snprintf(out, size, "\"");
    } else if (code > 0 && code < 256) {
        std::snprintf(out, size, "%c", code);
    } else {
        std::snprintf(out, size, "token %d", code);
    }
}

// "<program>: <input>: line %d: %s near `%s'" on standard error (without
// the input when its name is not known), then the run ends with status 1.
[[noreturn]] void stop_reading(int line, const char* text, const char* near) {
    std::fflush(stdout);
    const char* input = text_scan_input_name();
    fatal_message(1, "%s%sline %d: %s near `%s'", input, *input ? ": " : "", line, text, near);
}

}  // namespace

void token_reader::error() {
    peek();
    char near[64];
    describe_token(code, value.get(), near, sizeof near);
    stop_reading(text_scan_line(), "parse error", near);
}

namespace {

// The memory of one top-level statement (see node_block_scope): opened
// before its first token is read, closed once it is written. A statement
// ends with a token that has no node ("}" or ";"), and the token after it is
// read in the next scope, so no token read ahead holds memory of a closed
// scope. When a failure unwinds with one, it goes with its scope.
struct statement_scope {
    token_reader& in;
    node_block_scope memory;

    explicit statement_scope(token_reader& reader) : in(reader) {}
    statement_scope(const statement_scope&) = delete;
    statement_scope& operator=(const statement_scope&) = delete;
    ~statement_scope() {
        if (in.value && node_memory_in_block(in.value.get())) {
            (void)in.value.release();
            in.code = -1;
        }
    }

    // After the statement is written: nothing may be read ahead in it.
    void close_check() const {
        if (in.value && node_memory_in_block(in.value.get()))
            fatal_error(ERR_GENERAL, "a token read ahead outlives its statement");
    }
};

// --- Values ----------------------------------------------------------------------------

}  // namespace

node_ptr take_value(token_reader& in, int wanted, int hint) {
    node_ptr value = in.expect(wanted);
    node_set_hint(value.get(), hint);
    return value;
}

namespace {

// One time: "S s", "M : S m", "H : M : S h" or a real alone.
node_ptr parse_time(token_reader& in) {
    if (in.peek() == V_FLOAT) {
        node_ptr seconds = in.take();
        if (in.peek() == 's') in.take();
        const float value = node_float(seconds.get());
        return node_ptr(node_new_hint(NODE_VALUE_TIME, HINT_MESSAGE, NODE_VALUE_TIME_dup(value), seconds->line));
    }
    node_ptr first = in.expect(V_INT);
    in.expect(':');
    float value = 0;
    if (in.peek() == V_FLOAT) {
        node_ptr seconds = in.take();
        in.expect('m');
        value = static_cast<float>(static_cast<double>(node_float(seconds.get())) +
                                   static_cast<double>(node_int(first.get())) * 60.0);
    } else {
        node_ptr minutes = in.expect(V_INT);
        in.expect(':');
        node_ptr seconds = in.expect(V_FLOAT);
        in.expect('h');
        value = static_cast<float>(static_cast<double>(node_float(seconds.get())) +
                                   static_cast<double>(node_int(minutes.get())) * 60.0);
        value = static_cast<float>(static_cast<double>(value) + static_cast<double>(node_int(first.get())) * 3600.0);
    }
    return node_ptr(node_new_hint(NODE_VALUE_TIME, HINT_MESSAGE, NODE_VALUE_TIME_dup(value), first->line));
}

// `count` values of one token kind, then as many more as follow when `more`.
void take_values(token_reader& in, node_list& values, int wanted, int hint, int count, bool more) {
    for (int i = 0; i < count; ++i) node_list_push(values, take_value(in, wanted, hint).release());
    while (more && in.peek() == wanted) node_list_push(values, take_value(in, wanted, hint).release());
}

// The arguments of a statement, up to its ";".
node_ptr parse_values(token_reader& in, arg_shape shape, int hint) {
    node_list values;
    switch (shape) {
    case SHAPE_FIELD:
    case SHAPE_NONE:
    case SHAPE_BLOCK:
        break;
    case SHAPE_INT: take_values(in, values, V_INT, hint, 1, false); break;
    case SHAPE_INTS: take_values(in, values, V_INT, hint, 1, true); break;
    case SHAPE_BYTE:
        take_values(in, values, V_INT, hint, 1, false);
        node_set_type_all(values.head, NODE_VALUE_BYTEHEX);
        break;
    case SHAPE_BYTES_OR_NONE:
        take_values(in, values, V_INT, hint, 0, true);
        node_set_type_all(values.head, NODE_VALUE_BYTEHEX);
        break;
    case SHAPE_INT2: take_values(in, values, V_INT, hint, 2, false); break;
    case SHAPE_INT3: take_values(in, values, V_INT, hint, 3, false); break;
    case SHAPE_INT1OR2:
        take_values(in, values, V_INT, hint, 1, false);
        if (in.peek() == V_INT) take_values(in, values, V_INT, hint, 1, false);
        break;
    case SHAPE_REAL: take_values(in, values, V_FLOAT, hint, 1, false); break;
    case SHAPE_REALS: take_values(in, values, V_FLOAT, hint, 1, true); break;
    case SHAPE_REAL3: take_values(in, values, V_FLOAT, hint, 3, false); break;
    case SHAPE_REAL4: take_values(in, values, V_FLOAT, hint, 4, false); break;
    case SHAPE_DIR:
        take_values(in, values, V_FLOAT, HINT_DIR, 1, false);
        take_values(in, values, V_FLOAT, HINT_DIR_PART, 2, false);
        break;
    case SHAPE_STRING: take_values(in, values, V_STRING, hint, 1, false); break;
    case SHAPE_STRINGS: take_values(in, values, V_STRING, hint, 1, true); break;
    case SHAPE_STRINGS_OR_NONE: take_values(in, values, V_STRING, hint, 0, true); break;
    case SHAPE_TIME: node_list_push(values, parse_time(in).release()); break;
    case SHAPE_TAG_PAIRS:
        do {
            take_values(in, values, V_STRING, HINT_NONE, 1, false);
            take_values(in, values, V_INT, hint, 1, false);
        } while (in.peek() == V_STRING);
        break;
    }
    return node_ptr(node_list_release(values));
}


// --- Statements ------------------------------------------------------------------------

node_ptr finish_statement(token_reader& in, node_ptr statement, const statement_form& form);

}  // namespace

// A statement of the given form; its keyword is the next token.
node_ptr parse_statement(token_reader& in, const statement_form& form) {
    return finish_statement(in, in.expect(form.keyword), form);
}

namespace {

// The form of a field statement in a template: the field's own row, with
// the shape and hint the template gives it, where it gives them.
statement_form field_form(const template_entry& entry) {
    statement_form form = field_forms[field_form_index[static_cast<std::size_t>(entry.keyword - KEYWORD_FIRST_ID)]];
    if (entry.shape != SHAPE_FIELD) form.shape = entry.shape;
    if (entry.value_hint != HINT_FIELD) form.value_hint = entry.value_hint;
    form.limit = entry.limit;
    return form;
}

}  // namespace

const template_entry* find_entry(std::span<const template_entry> entries, int keyword) {
    for (const template_entry& entry : entries)
        if (entry.keyword == keyword) return &entry;
    return nullptr;
}

namespace {


// The form of `keyword` that the token after it selects: the block form for
// "{", a form without arguments for ";", else the one with arguments. When
// the keyword has no such form, its first form, which then reports the
// token.
const statement_form& select_form(std::span<const statement_form> forms, int keyword, int next) {
    const statement_form* first = nullptr;
    for (const statement_form& form : forms) {
        if (form.keyword != keyword) continue;
        if (first == nullptr) first = &form;
        const bool block = form.shape == SHAPE_BLOCK;
        const bool empty =
            form.shape == SHAPE_NONE || form.shape == SHAPE_BYTES_OR_NONE || form.shape == SHAPE_STRINGS_OR_NONE;
        if (next == '{' ? block : next == ';' ? empty : !block && form.shape != SHAPE_NONE) return form;
    }
    return *first;
}

}  // namespace

// The statement of the keyword ahead in a place that takes `forms`.
node_ptr parse_one_of(token_reader& in, const form_set& set) {
    const int keyword = in.peek();
    const int first = keyword >= KEYWORD_FIRST_ID && keyword <= KEYWORD_LAST_ID
                          ? set.first[static_cast<std::size_t>(keyword - KEYWORD_FIRST_ID)]
                          : -1;
    if (first < 0) in.error();
    node_ptr statement = in.take();
    return finish_statement(in, std::move(statement),
                            select_form(set.forms.subspan(static_cast<std::size_t>(first)), keyword, in.peek()));
}

node_ptr parse_field(token_reader& in, const template_entry& entry) { return parse_statement(in, field_form(entry)); }

// Fields of `entries` until "}" (at least one), in text order. A text
// mostly gives them in the template's order, so the search for each starts
// after the entry of the one before (a keyword has one entry at most).
void parse_fields(token_reader& in, node_list& children, std::span<const template_entry> entries) {
    std::size_t from = 0;
    do {
        const int keyword = in.peek();
        const template_entry* entry = nullptr;
        for (std::size_t i = from; i < entries.size() && entry == nullptr; ++i)
            if (entries[i].keyword == keyword) entry = &entries[i];
        if (entry == nullptr) entry = find_entry(entries.first(from), keyword);
        if (entry == nullptr) in.error();
        from = static_cast<std::size_t>(entry - entries.data()) + 1;
        node_list_push(children, parse_field(in, *entry).release());
    } while (in.peek() != '}');
}

namespace {

// The two fields of a pair, in either order; the tree holds them in the
// pair's order. An optional second field may be left out.
void parse_pair(token_reader& in, node* statement, std::span<const template_entry> entries) {
    const template_entry* first = find_entry(entries, in.peek());
    if (first == nullptr) in.error();
    const template_entry& second = first == &entries[0] ? entries[1] : entries[0];
    node_ptr a = parse_field(in, *first);
    if (in.peek() == '}' && !second.required) {
        in.take();
        node_set_down(statement, a.release());
        return;
    }
    if (in.peek() != second.keyword) in.error();
    node_ptr b = parse_field(in, second);
    in.expect('}');
    if (first != &entries[0]) std::swap(a, b);
    a->next = b.release();
    node_set_down(statement, a.release());
}

// True when the fields are an `entitytype` alone whose type carries no
// other field.
bool is_bare_temp_entity(const node* fields) {
    if (fields == nullptr || fields->next != nullptr || fields->type != KW_ENTITYTYPE) return false;
    const int type = node_int(node_children(fields));
    return type >= TEMP_ENTITY_BARE_FIRST && type <= TEMP_ENTITY_BARE_LAST;
}

// A block of CONTENT_WITH_LAST: the fields of its template but the last, and
// the last one's field at most once; it is checked against the whole
// template when it holds that field, else against the rest.
void parse_with_last(token_reader& in, node* statement, std::span<const template_entry> entries) {
    const template_entry& last = entries.back();
    const std::span<const template_entry> rest = entries.first(entries.size() - 1);
    node_list children;
    bool has_last = false;
    do {
        const int keyword = in.peek();
        if (keyword == last.keyword && !has_last) {
            has_last = true;
            node_list_push(children, parse_field(in, last).release());
            continue;
        }
        const template_entry* entry = find_entry(rest, keyword);
        if (entry == nullptr) in.error();
        node_list_push(children, parse_field(in, *entry).release());
    } while (in.peek() != '}');
    in.take();
    node_set_down(statement, node_list_release(children));
    check_statement(statement, has_last ? entries : rest);
}

// A block of CONTENT_FIELD_AND_LIST: its one field among any number of
// child blocks; the tree holds the field first.
void parse_field_and_list(token_reader& in, node* statement, const statement_form& form) {
    const template_entry& field = form.entries[0];
    node_ptr head;
    node_list children;
    for (;;) {
        const int keyword = in.peek();
        if (keyword == field.keyword && !head) {
            head = parse_field(in, field);
        } else if (keyword == form.child->keyword) {
            node_list_push(children, parse_statement(in, *form.child).release());
        } else if (keyword == '}' && head) {
            break;
        } else {
            in.error();
        }
    }
    in.take();
    head->next = node_list_release(children);
    node_set_down(statement, head.release());
}

// The sub-statements of a block form, through its closing brace.
void parse_contents(token_reader& in, node* statement, const statement_form& form) {
    switch (form.content) {
    case CONTENT_NONE:
        break;
    case CONTENT_PAIR:
        parse_pair(in, statement, entries_of(form));
        break;
    case CONTENT_TEMPLATE:
    case CONTENT_TEMP_ENTITY: {
        node_list children;
        parse_fields(in, children, entries_of(form));
        in.take();
        node_set_down(statement, node_list_release(children));
        if (form.content == CONTENT_TEMP_ENTITY && is_bare_temp_entity(node_children(statement))) break;
        check_statement(statement, entries_of(form));
        break;
    }
    case CONTENT_LIST: {
        node_list children;
        do {
            if (in.peek() != form.child->keyword) in.error();
            node_list_push(children, parse_statement(in, *form.child).release());
        } while (in.peek() != '}');
        in.take();
        node_set_down(statement, node_list_release(children));
        break;
    }
    case CONTENT_WITH_LAST:
        parse_with_last(in, statement, entries_of(form));
        break;
    case CONTENT_FIELD_AND_LIST:
        parse_field_and_list(in, statement, form);
        break;
    case CONTENT_ONE_DATA: {
        static constexpr template_entry data_entry = req(KW_DATA);
        if (in.peek() != KW_DATA) in.error();
        node_ptr data = parse_field(in, data_entry);
        in.expect('}');
        node_set_down(statement, data.release());
        break;
    }
    }
}

// Every checked field holds less than this once scaled (its scale is at most
// 1000), and the scaled writers keep every real up to it.
constexpr double LARGEST_SCALED_REAL = 1e15;

// The values of a field must fit the binary field they are written into; a
// writer would otherwise cut a value (a byte written from 300) or widen it
// past the bits that announce the field, and the binary would be corrupt
// without a word. The hint names the field (value_field_of); a template
// entry narrows it where a writer packs the value into fewer bits. Every
// format's fields are checked here, one place for all.
// The statements whose values are bit numbers of one mask: the writers set
// a bit for each, the readers give the set bits once each in rising order.
bool is_bit_list(int keyword) {
    switch (keyword) {
    case KW_UNKNOWN_MASK_BITS: case KW_FLAG: case KW_WEAPONS: case KW_WEAPON: case KW_AMMOTYPE:
    case KW_ARMORTYPE: case KW_KEYS: case KW_POWER_UPS: case KW_RUNES: return true;
    default: return false;
    }
}

void check_value_widths(const node* statement, const value_limit& limit, std::uint8_t coord_form) {
    if (is_bit_list(statement->type)) {
        const node* last = nullptr;
        for (const node* value = node_children(statement); value != nullptr; value = value->next) {
            if (value->type != NODE_VALUE_INT || value->down == nullptr) continue;
            if (last != nullptr && node_int(value) <= node_int(last)) {
                char text[160];
                std::snprintf(text, sizeof text, "%d after %d: the values of %s are bits, each once in rising order",
                              static_cast<int>(node_int(value)), static_cast<int>(node_int(last)),
                              keyword_text(statement->type));
                syntax_error(value->line, text);
            }
            last = value;
        }
    }
    for (const node* value = node_children(statement); value != nullptr; value = value->next) {
        // An empty string ends a list of names where the reader meets it.
        if (value->type == NODE_VALUE_STRING && value->hint == HINT_STRING_LIST && value->down != nullptr &&
            *node_string(value) == '\0') {
            char text[96];
            std::snprintf(text, sizeof text, "an empty name would end the list of %s", keyword_text(statement->type));
            syntax_error(value->line, text);
        }
        value_field field = value_field_of(value, coord_form);
        if (limit.width != nullptr && value->down != nullptr) {
            if (value->type == NODE_VALUE_INT) field.stored = node_int(value);
            else if (value->type == NODE_VALUE_FLOAT) field.stored = truncate_scaled(node_float(value));
            else continue;
            field.low = limit.low;
            field.high = limit.high;
            field.width = limit.width;
        }
        // The scaled writers store 0 for a real that is no number, infinite,
        // or so large that its scaled integer leaves the 64-bit range; no
        // field that is checked holds such a real, and an angle, which turns
        // round, would not come back either.
        if (value->type == NODE_VALUE_FLOAT && value->down != nullptr &&
            !(std::fabs(node_float(value)) <= LARGEST_SCALED_REAL)) {
            if (field.width == nullptr && (value->hint == HINT_ANGLE || value->hint == HINT_ANGLE16))
                field = {0, 0, 0, "angle"};
            if (field.width != nullptr) field.stored = field.high + 1LL;
        }
        if (field.width == nullptr || (field.stored >= field.low && field.stored <= field.high)) continue;
        char number[64];
        if (value->type == NODE_VALUE_FLOAT)
            std::snprintf(number, sizeof number, "%#.9g", static_cast<double>(node_float(value)));
        else
            std::snprintf(number, sizeof number, "%d", static_cast<int>(node_int(value)));
        char text[192];
        std::snprintf(text, sizeof text, "%s does not fit the %s field %s", number, field.width,
                      keyword_text(statement->type));
        syntax_error(value->line, text);
    }
}

// The rest of a statement of the given form after its keyword.
node_ptr finish_statement(token_reader& in, node_ptr statement, const statement_form& form) {
    node_set_hint(statement.get(), form.keyword_hint);
    if (form.shape == SHAPE_BLOCK) {
        in.expect('{');
        parse_contents(in, statement.get(), form);
        return statement;
    }
    node_set_down(statement.get(), parse_values(in, form.shape, form.value_hint).release());
    in.expect(';');
    protocol_state& protocol = in.run.read;
    check_value_widths(statement.get(), form.limit, protocol.forms.coord_form);

    // The protocol the text announced: a `serverversion` starts it (without
    // an extension word), a `protocolflags` after it adds one.
    if (form.keyword == KW_SERVERVERSION || form.keyword == KW_PROTOCOLFLAGS) {
        const int value = node_int(node_children(statement.get()));
        const bool version = form.keyword == KW_SERVERVERSION;
        const int number = version ? value : protocol.version;
        const std::uint32_t flags = version ? 0u : static_cast<std::uint32_t>(value);
        if (in.run.protocol != nullptr)
            protocol = in.run.protocol(number, flags);
        else
            protocol.version = number;
    }
    // Further extension words, which follow the `serverversion` they extend.
    if (form.keyword == KW_EXTENSIONS && in.run.extend != nullptr) protocol = in.run.extend(protocol, statement.get());
    if (form.value_count != 0 && node_count(node_children(statement.get())) != form.value_count) {
        char text[96];
        std::snprintf(text, sizeof text, "%s needs %d values", keyword_text(form.keyword), form.value_count);
        stop_reading(statement->line, text, keyword_text(form.keyword));
    }
    return statement;
}

// --- Top-level statements ----------------------------------------------------------------

// Every top-level statement of the format's grammar in its own memory scope,
// each tree handed to the conversion's output, to the end of the input.
void parse_text(token_reader& in, const format_grammar& format) {
    for (long index = 0;; ++index) {
        statement_scope scope(in);
        if (in.peek() == TOKEN_END) return;  // not before the first statement: it starts the text
        bool last = false;
        block_output(format.statement(in, index, last).get(), in.run);
        if (last) {
            if (in.peek() != TOKEN_END) in.error();
            return;
        }
        scope.close_check();
    }
}

bool leads(const format_grammar& format, int keyword) {
    for (int leading : format.leading)
        if (leading == keyword) return true;
    return false;
}

}  // namespace

int text_parse(conversion& run) {
    const format_grammar* format = run.grammar;
    return text_parse_choosing(run, {&format, 1});
}

int text_parse_choosing(conversion& run, std::span<const format_grammar* const> grammars) {
    token_reader in(run);
    const int first = in.peek();
    for (const format_grammar* format : grammars) {
        if (format == nullptr || !leads(*format, first)) continue;
        run.grammar = format;
        parse_text(in, *format);
        return 0;
    }
    in.error();
}
