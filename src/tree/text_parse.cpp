// The recursive-descent parser of the DEM, QWD and DM2 text notation.
//
// Every statement starts with a keyword; the tables of text_grammar.h say
// which keywords a place accepts, which forms each one takes and which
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
#include "tree/node_memory.h"
#include "tree/number_format.h"
#include "tree/text_scan.h"

using namespace grammar;

namespace {

// --- Table checks ----------------------------------------------------------------------

constexpr bool has_field_form(int keyword) {
    return keyword >= KEYWORD_FIRST_ID && keyword <= KEYWORD_LAST_ID &&
           field_form_index[static_cast<std::size_t>(keyword - KEYWORD_FIRST_ID)] >= 0;
}

constexpr bool entries_resolve(const template_entry* entries, int count) {
    for (int i = 0; i < count; ++i)
        if (!has_field_form(entries[i].keyword)) return false;
    return true;
}

constexpr bool forms_resolve(std::span<const statement_form> forms) {
    for (const statement_form& form : forms) {
        if (!entries_resolve(form.entries, form.entry_count)) return false;
        // Only list forms have a child form (the address of one is no constant).
        if (form.content == CONTENT_LIST && !entries_resolve(form.child->entries, form.child->entry_count))
            return false;
    }
    return true;
}

// No template names a keyword twice, so a field of the text has one entry:
// the parser and check_statement may find it from any place in the template.
constexpr bool entries_distinct(const template_entry* entries, int count) {
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (entries[i].keyword == entries[j].keyword) return false;
    return true;
}

constexpr bool forms_distinct(std::span<const statement_form> forms) {
    for (const statement_form& form : forms) {
        if (!entries_distinct(form.entries, form.entry_count)) return false;
        if (form.content == CONTENT_LIST && !entries_distinct(form.child->entries, form.child->entry_count))
            return false;
    }
    return true;
}

static_assert(forms_distinct(dem_messages) && forms_distinct(qwd_messages) && forms_distinct(qwd_connectionless) &&
              forms_distinct(dm2_messages) && forms_distinct(field_forms));
static_assert(entries_distinct(qwd_header_template, static_cast<int>(std::size(qwd_header_template))));
static_assert(entries_distinct(cblock_template, static_cast<int>(std::size(cblock_template))));
static_assert(entries_distinct(dm2_frame_template, static_cast<int>(std::size(dm2_frame_template))));
static_assert(entries_distinct(dm2_frame_connected_template,
                               static_cast<int>(std::size(dm2_frame_connected_template))));

// Every field a template names has a form to parse it with.
static_assert(forms_resolve(dem_messages));
static_assert(forms_resolve(qwd_messages));
static_assert(forms_resolve(qwd_connectionless));
static_assert(forms_resolve(dm2_messages));
static_assert(forms_resolve(field_forms));
static_assert(entries_resolve(qwd_header_template, static_cast<int>(std::size(qwd_header_template))));
static_assert(entries_resolve(cblock_template, static_cast<int>(std::size(cblock_template))));
static_assert(entries_resolve(dm2_frame_connected_template,
                              static_cast<int>(std::size(dm2_frame_connected_template))));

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
    [[noreturn]] void error() {
        peek();
        char near[64];
        describe_token(code, value.get(), near, sizeof near);
        stop_reading(text_scan_line(), "parse error", near);
    }

    node_ptr expect(int wanted) {
        if (peek() != wanted) error();
        return take();
    }
};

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

node_ptr take_value(token_reader& in, int wanted, int hint) {
    node_ptr value = in.expect(wanted);
    node_set_hint(value.get(), hint);
    return value;
}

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
    }
    return node_ptr(node_list_release(values));
}


// --- Statements ------------------------------------------------------------------------

node_ptr finish_statement(token_reader& in, node_ptr statement, const statement_form& form);

// A statement of the given form; its keyword is the next token.
node_ptr parse_statement(token_reader& in, const statement_form& form) {
    return finish_statement(in, in.expect(form.keyword), form);
}

// The form of a field statement in a template: the field's own row, with
// the shape and hint the template gives it, where it gives them.
statement_form field_form(const template_entry& entry) {
    statement_form form = field_forms[field_form_index[static_cast<std::size_t>(entry.keyword - KEYWORD_FIRST_ID)]];
    if (entry.shape != SHAPE_FIELD) form.shape = entry.shape;
    if (entry.value_hint != HINT_FIELD) form.value_hint = entry.value_hint;
    form.limit = entry.limit;
    return form;
}

const template_entry* find_entry(std::span<const template_entry> entries, int keyword) {
    for (const template_entry& entry : entries)
        if (entry.keyword == keyword) return &entry;
    return nullptr;
}

std::span<const template_entry> entries_of(const statement_form& form) {
    return {form.entries, static_cast<std::size_t>(form.entry_count)};
}

// The statement forms of one place, with the first form of every keyword
// (-1: the place does not take the keyword), so that a statement finds its
// forms without a walk over all of them.
struct form_set {
    std::span<const statement_form> forms;
    std::array<std::int16_t, KEYWORD_COUNT> first;
};

constexpr form_set index_forms(std::span<const statement_form> forms) {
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

constexpr form_set dem_message_set = index_forms(dem_messages);
constexpr form_set qwd_message_set = index_forms(qwd_messages);
constexpr form_set qwd_connectionless_set = index_forms(qwd_connectionless);
constexpr form_set dm2_message_set = index_forms(dm2_messages);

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

// A DM2 `frame` block: its template, with `connected` when it holds one.
void parse_dm2_frame(token_reader& in, node* statement) {
    node_list children;
    bool connected = false;
    do {
        const int keyword = in.peek();
        if (keyword == KW_CONNECTED && !connected) {
            connected = true;
            node_list_push(children, parse_field(in, dm2_frame_connected_template[4]).release());
            continue;
        }
        const template_entry* entry = find_entry(dm2_frame_template, keyword);
        if (entry == nullptr) in.error();
        node_list_push(children, parse_field(in, *entry).release());
    } while (in.peek() != '}');
    in.take();
    node_set_down(statement, node_list_release(children));
    if (connected)
        check_statement(statement, dm2_frame_connected_template);
    else
        check_statement(statement, dm2_frame_template);
}

// A QWD `deltapacketentities` block: one `frame` among `deltapacketentity`
// blocks; the tree holds the `frame` first.
void parse_qwd_delta(token_reader& in, node* statement) {
    node_ptr frame;
    node_list entities;
    for (;;) {
        const int keyword = in.peek();
        if (keyword == KW_FRAME && !frame) {
            frame = parse_field(in, qwd_delta_frame);
        } else if (keyword == KW_DELTAPACKETENTITY) {
            node_list_push(entities, parse_statement(in, qwd_deltapacketentity_form).release());
        } else if (keyword == '}' && frame) {
            break;
        } else {
            in.error();
        }
    }
    in.take();
    frame->next = node_list_release(entities);
    node_set_down(statement, frame.release());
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
    case CONTENT_DM2_FRAME:
        parse_dm2_frame(in, statement);
        break;
    case CONTENT_QWD_DELTA:
        parse_qwd_delta(in, statement);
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
    if (form.keyword == KW_INVENTORY && node_count(node_children(statement.get())) != DM2_INVENTORY_SIZE)
        stop_reading(statement->line, "inventory needs 256 values", "inventory");
    return statement;
}

// --- Top-level statements ----------------------------------------------------------------

void output(token_reader& in, node_ptr tree) { block_output(tree.get(), in.run); }

// DEM `block`: one `camera` among the messages; the tree holds the camera
// first, then the messages before it, then those after it.
node_ptr parse_dem_block(token_reader& in) {
    node_ptr block = in.expect(KW_BLOCK);
    in.expect('{');
    static constexpr template_entry camera_entry = req(KW_CAMERA);
    node_ptr camera;
    node_list before;
    node_list after;
    for (;;) {
        const int keyword = in.peek();
        if (keyword == KW_CAMERA && !camera) {
            camera = parse_field(in, camera_entry);
        } else if (keyword == '}' && camera) {
            break;
        } else {
            node_list_push(camera ? after : before, parse_one_of(in, dem_message_set).release());
        }
    }
    in.take();
    node_list_push(before, node_list_release(after));
    camera->next = node_list_release(before);
    node_set_down(block.get(), camera.release());
    return block;
}

// The track, then the blocks: none when every block of the recording held
// its camera alone, since the writers drop such blocks.
void parse_dem_file(token_reader& in) {
    node_ptr track = in.expect(KW_TRACK);
    node_set_down(track.get(), take_value(in, V_STRING, HINT_STRING).release());
    in.expect(';');
    output(in, std::move(track));
    for (;;) {
        statement_scope scope(in);
        if (in.peek() == TOKEN_END) return;
        output(in, parse_dem_block(in));
        scope.close_check();
    }
}

bool is_header_keyword(int keyword) { return find_entry(qwd_header_template, keyword) != nullptr; }

// The header of an `sblock` or `fblock`: checked and reordered on a node
// without keyword, which is released afterwards.
node* check_header(node* header) {
    node_ptr holder(node_new(QWD_HEADER_NODE_TYPE, header, 0));
    check_statement(holder.get(), qwd_header_template);
    node* checked = node_children(holder.get());
    node_set_down(holder.get(), nullptr);
    return checked;
}

// `connless { statement }`.
node_ptr parse_connless(token_reader& in) {
    node_ptr connless = in.expect(KW_CONNLESS);
    node_set_hint(connless.get(), HINT_MESSAGE);  // as the decoder gives it
    in.expect('{');
    node_set_down(connless.get(), parse_one_of(in, qwd_connectionless_set).release());
    in.expect('}');
    return connless;
}

node_ptr parse_time_field(token_reader& in) {
    static constexpr template_entry time_entry = req(KW_TIME);
    if (in.peek() != KW_TIME) in.error();
    return parse_field(in, time_entry);
}

// `sblock`: a header and server messages, or a `time` and a `connless`.
node_ptr parse_sblock(token_reader& in) {
    node_ptr block = in.expect(KW_SBLOCK);
    in.expect('{');
    node_list children;
    if (in.peek() == KW_CONNLESS) {
        node_ptr connless = parse_connless(in);
        node_list_push(children, parse_time_field(in).release());
        node_list_push(children, connless.release());
        in.expect('}');
        node_set_down(block.get(), node_list_release(children));
        return block;
    }
    node_list header;
    do {
        if (!is_header_keyword(in.peek())) in.error();
        node_list_push(header, parse_field(in, *find_entry(qwd_header_template, in.peek())).release());
    } while (is_header_keyword(in.peek()));
    if (in.peek() == KW_CONNLESS && header.head == header.tail && header.head->type == KW_TIME) {
        node_list_push(children, node_list_release(header));
        node_list_push(children, parse_connless(in).release());
        in.expect('}');
        node_set_down(block.get(), node_list_release(children));
        return block;
    }
    node_list_push(children, check_header(node_list_release(header)));
    while (in.peek() != '}') node_list_push(children, parse_one_of(in, qwd_message_set).release());
    in.take();
    node_set_down(block.get(), node_list_release(children));
    return block;
}

// `cblock`: the fields of one movement command.
node_ptr parse_cblock(token_reader& in) {
    node_ptr block = in.expect(KW_CBLOCK);
    in.expect('{');
    node_list children;
    parse_fields(in, children, cblock_template);
    in.take();
    node_set_down(block.get(), node_list_release(children));
    check_statement(block.get(), cblock_template);
    return block;
}

// `fblock`: a header alone.
node_ptr parse_fblock(token_reader& in) {
    node_ptr block = in.expect(KW_FBLOCK);
    in.expect('{');
    node_list header;
    parse_fields(in, header, qwd_header_template);
    in.take();
    node_set_down(block.get(), check_header(node_list_release(header)));
    return block;
}

void parse_qwd_file(token_reader& in) {
    for (;;) {
        statement_scope scope(in);
        switch (in.peek()) {
        case TOKEN_END: return;  // not before the first block: text_parse saw a block keyword
        case KW_SBLOCK: output(in, parse_sblock(in)); break;
        case KW_CBLOCK: output(in, parse_cblock(in)); break;
        case KW_FBLOCK: output(in, parse_fblock(in)); break;
        default: in.error();
        }
        scope.close_check();
    }
}

// DM2 `block`: messages, each optionally after a `unicast`.
node_ptr parse_dm2_block(token_reader& in) {
    node_ptr block = in.expect(KW_BLOCK);
    in.expect('{');
    static constexpr template_entry unicast_entry = req(KW_UNICAST);
    node_list children;
    do {
        if (in.peek() == KW_UNICAST) node_list_push(children, parse_field(in, unicast_entry).release());
        node_list_push(children, parse_one_of(in, dm2_message_set).release());
    } while (in.peek() != '}');
    in.take();
    node_set_down(block.get(), node_list_release(children));
    return block;
}

// `betweenblock ;` or `endblock ;`.
node_ptr parse_marker(token_reader& in) {
    node_ptr marker = in.take();
    in.expect(';');
    return marker;
}

void parse_dm2_file(token_reader& in) {
    for (;;) {
        statement_scope scope(in);
        switch (in.peek()) {
        case TOKEN_END: return;  // not before the first block: text_parse saw a block keyword
        case KW_BLOCK: output(in, parse_dm2_block(in)); break;
        case KW_BETWEENBLOCK: output(in, parse_marker(in)); break;
        case KW_ENDBLOCK:
            output(in, parse_marker(in));
            if (in.peek() != TOKEN_END) in.error();
            return;
        default: in.error();
        }
        scope.close_check();
    }
}

}  // namespace

int text_parse(conversion& run) {
    token_reader in(run);
    switch (in.peek()) {
    case KW_TRACK: parse_dem_file(in); break;
    case KW_SBLOCK:
    case KW_CBLOCK:
    case KW_FBLOCK: parse_qwd_file(in); break;
    case KW_BLOCK:
    case KW_BETWEENBLOCK:
    case KW_ENDBLOCK: parse_dm2_file(in); break;
    default: in.error();
    }
    return 0;
}
