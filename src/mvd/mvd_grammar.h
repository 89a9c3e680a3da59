// The MVD text grammar: the header of an `mblock` and its messages, which
// are QWD's (qwd/qwd_grammar.h) but for the four whose MVD layout differs,
// and the hidden messages. The decoder proves at compile time that it gives
// every message of its own the hint the grammar gives it.
#pragma once

#include <cstddef>

#include "mvd/mvd_hints.h"
#include "qwd/qwd_grammar.h"

namespace grammar {

inline constexpr value_limit bits5 = {0, 31, "5-bit"};
inline constexpr value_limit unsigned8 = {0, 255, "8-bit"};
inline constexpr value_limit unsigned16 = {0, 65535, "16-bit"};

// The header of an `mblock`: the time byte (milliseconds), the type and the
// player of the command byte, the mask of a multiple block, the sequence
// numbers of a set block.
inline constexpr template_entry mvd_header_template[] = {
    {KW_TIME, true, SHAPE_INT, HINT_BYTE, unsigned8},
    {KW_TYPE, true, SHAPE_INT, HINT_BYTE, bits3},
    {KW_PLAYER, false, SHAPE_INT, HINT_BYTE, bits5},
    opt(KW_MASK, SHAPE_INT, HINT_LONG),
    opt(KW_SEQ1),
    opt(KW_SEQ2),
};
// The raw payload of a block sent to no player that holds no hidden messages.
inline constexpr template_entry mvd_data_entry = req(KW_DATA, SHAPE_BYTES_OR_NONE, HINT_MESSAGE);

// QWD's start (`extensions` after `serverversion`); the start time takes
// the place of QWD's player slot. Words with a bit of unknown layouts keep
// the bytes after `game` as `data`.
inline constexpr template_entry mvd_serverdata_template[] = {
    req(KW_SERVERVERSION), opt(KW_EXTENSIONS), req(KW_AGE), req(KW_GAME),
    opt(KW_TIME, SHAPE_REAL, HINT_FLOAT), opt(KW_MAPNAME), opt(KW_UK_FLOATS),
    opt(KW_DATA, SHAPE_BYTES_OR_NONE, HINT_MESSAGE),
};
// `flag` holds the numbers of the flag bits that carry no field.
inline constexpr template_entry mvd_playerinfo_template[] = {
    req(KW_PLAYER), opt(KW_FLAG), req(KW_FRAME, SHAPE_INT, HINT_BYTE),
    opt(KW_ORIGIN_X), opt(KW_ORIGIN_Y), opt(KW_ORIGIN_Z),
    opt(KW_ANGLES_1, SHAPE_REAL, HINT_ANGLE16), opt(KW_ANGLES_2, SHAPE_REAL, HINT_ANGLE16),
    opt(KW_ANGLES_3, SHAPE_REAL, HINT_ANGLE16), opt(KW_MODELINDEX), opt(KW_SKIN),
    opt(KW_EFFECTS, SHAPE_INT, HINT_BYTE), opt(KW_WEAPONFRAME),
};
inline constexpr template_entry mvd_setangle_pair[] = {req(KW_PLAYER), req(KW_ANGLES, SHAPE_REAL3, HINT_ANGLE)};
// A hidden message: its type and its bytes.
inline constexpr template_entry mvd_hidden_pair[] = {
    {KW_TYPE, true, SHAPE_INT, HINT_SHORT, unsigned16}, opt(KW_DATA, SHAPE_BYTES_OR_NONE, HINT_MESSAGE),
};

// A projectile of `nails2`: QWD's nail and the projectile's id byte,
// which comes first in the binary.
inline constexpr template_entry nail2_template[] = {
    {KW_ORIGIN, true, SHAPE_INT3, HINT_SHORT, nail_axis}, req(KW_ANGLES_1, SHAPE_REAL, HINT_FLOAT), req(KW_ANGLES_2),
    req(KW_ID),
};
inline constexpr statement_form nail2_form = templ(KW_NAIL, nail2_template, HINT_NONE);

// The forms of MVD's own messages; they replace every QWD form of their keyword.
inline constexpr statement_form mvd_own_messages[] = {
    message(KW_DISCONNECT, SHAPE_STRING, HINT_STRING),
    pair(KW_SETANGLE, mvd_setangle_pair),
    templ(KW_SERVERDATA, mvd_serverdata_template, HINT_MVD_SERVERDATA),
    templ(KW_PLAYERINFO, mvd_playerinfo_template, HINT_MVD_PLAYERINFO),
    pair(KW_HIDDEN, mvd_hidden_pair, HINT_MVD_HIDDEN),
    message(KW_NAILS2, SHAPE_NONE, HINT_NONE, HINT_MVD_NAILS2),
    list_of(KW_NAILS2, nail2_form, HINT_MVD_NAILS2),
};

constexpr bool mvd_replaces(int keyword) {
    for (const statement_form& form : mvd_own_messages)
        if (form.keyword == keyword) return true;
    return false;
}
constexpr std::size_t mvd_message_count() {
    std::size_t count = std::size(mvd_own_messages);
    for (const statement_form& form : qwd_messages)
        if (!mvd_replaces(form.keyword)) ++count;
    return count;
}
struct mvd_message_table {
    statement_form forms[mvd_message_count()];
};
constexpr mvd_message_table make_mvd_messages() {
    mvd_message_table table{};
    std::size_t n = 0;
    for (const statement_form& form : qwd_messages)
        if (!mvd_replaces(form.keyword)) table.forms[n++] = form;
    for (const statement_form& form : mvd_own_messages) table.forms[n++] = form;
    return table;
}
inline constexpr mvd_message_table mvd_message_rows = make_mvd_messages();
// The messages of an `mblock`.
inline constexpr const auto& mvd_messages = mvd_message_rows.forms;

// The type of the temporary node the header is checked on: no keyword has it.
constexpr int MVD_HEADER_NODE_TYPE = 25;

}  // namespace grammar

// The MVD text's top-level statements, for the MVD row.
extern const format_grammar mvd_grammar;
