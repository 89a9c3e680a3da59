// The statement language of the Quake-family texts as data: which
// arguments every keyword takes and which hints its nodes get, and the
// templates that the sub-statements of a message block are checked against
// and reordered into. This file holds the format-neutral part: the table
// types, the default form of every field keyword and the templates several
// formats share. Each format's messages and top-level statements are its
// grammar, in its own folder (dem/dem_grammar.h, qwd/qwd_grammar.h,
// dm2/dm2_grammar.h), named by the format's row.
//
// The parser (text_parse.cpp) walks these tables; a new message is a new
// row of a format's grammar, not new code in the parser.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "tree/hints.h"
#include "tree/keywords.h"
#include "tree/node.h"

// What follows a keyword, up to and including its ";" (or its closing brace).
enum arg_shape : std::uint8_t {
    SHAPE_FIELD,            // in a template entry: the keyword's row of field_forms
    SHAPE_NONE,             // keyword ;
    SHAPE_INT,              // one integer
    SHAPE_INTS,             // one or more integers
    SHAPE_BYTE,             // one integer, kept as a byte value
    SHAPE_BYTES_OR_NONE,    // zero or more integers, kept as byte values
    SHAPE_INT2,             // exactly two integers
    SHAPE_INT3,             // exactly three integers
    SHAPE_INT1OR2,          // one or two integers
    SHAPE_REAL,             // one real
    SHAPE_REALS,            // one or more reals
    SHAPE_REAL3,            // exactly three reals
    SHAPE_REAL4,            // exactly four reals
    SHAPE_DIR,              // three reals forming one direction
    SHAPE_STRING,           // one string
    SHAPE_STRINGS,          // one or more strings
    SHAPE_STRINGS_OR_NONE,  // zero or more strings
    SHAPE_TIME,             // one time
    SHAPE_TAG_PAIRS,        // one or more pairs of a string and an integer
    SHAPE_BLOCK,            // keyword { sub-statements }
};

// How the sub-statements of a block form are arranged.
enum content_kind : std::uint8_t {
    CONTENT_NONE,             // not a block
    CONTENT_PAIR,             // the two entries in either order, kept in entry order; an
                              // optional second entry may be left out
    CONTENT_TEMPLATE,         // one or more of the entries in any order, then check_statement
    CONTENT_LIST,             // one or more child blocks of the form `child`
    CONTENT_WITH_LAST,        // the template without its last entry, or (when the text
                              // holds the last entry's field) the whole template
    CONTENT_FIELD_AND_LIST,   // the one entry's field once, and any number of child blocks
                              // of the form `child`; the tree holds the field first
    CONTENT_ONE_DATA,         // exactly one `data` statement
    CONTENT_TEMP_ENTITY,      // the template, or `entitytype` alone for a type without fields
};

// A hint value meaning "the one of the keyword's field row".
constexpr int HINT_FIELD = -1;

// The values a field's writer can store where that is narrower than its
// hint says: a number packed into a few bits of a shared byte or short, or a
// list of item numbers that each set one bit. A real is checked after
// truncation toward zero, as its writer stores it. `width` names the field
// in the error ("8 does not fit the 3-bit field channel"); null: the hint
// alone decides.
struct value_limit {
    int low = 0;
    int high = -1;
    const char* width = nullptr;
};

// One entry of a statement template. check_statement looks only at the
// keyword and the required flag; the parser also takes the argument shape
// and value hint when a message gives a field a form of its own.
struct template_entry {
    int keyword;
    bool required;
    arg_shape shape = SHAPE_FIELD;
    int value_hint = HINT_FIELD;
    value_limit limit = {};
};

// One form of a statement: its keyword, its arguments with the hint every
// value gets, the hint of the keyword node and, for a block, its contents.
struct statement_form {
    int keyword;
    arg_shape shape;
    int value_hint;
    int keyword_hint;
    content_kind content = CONTENT_NONE;
    const template_entry* entries = nullptr;
    int entry_count = 0;
    const statement_form* child = nullptr;  // CONTENT_LIST: the form of each child
    value_limit limit = {};                 // a field's own range (from its template entry)
    int value_count = 0;                    // the exact number of values; 0: any
};

namespace grammar {

constexpr template_entry req(int keyword, arg_shape shape = SHAPE_FIELD, int hint = HINT_FIELD) {
    return {keyword, true, shape, hint};
}
constexpr template_entry opt(int keyword, arg_shape shape = SHAPE_FIELD, int hint = HINT_FIELD) {
    return {keyword, false, shape, hint};
}
// A field whose writer holds fewer values than its hint says.
constexpr template_entry req(int keyword, value_limit limit) { return {keyword, true, SHAPE_FIELD, HINT_FIELD, limit}; }
constexpr template_entry opt(int keyword, value_limit limit) { return {keyword, false, SHAPE_FIELD, HINT_FIELD, limit}; }

// Packed fields of several formats.
inline constexpr value_limit bits3 = {0, 7, "3-bit"};
inline constexpr value_limit bits13 = {0, 8191, "13-bit"};

constexpr statement_form field(int keyword, arg_shape shape, int value_hint = HINT_NONE,
                               int keyword_hint = HINT_NONE) {
    return {keyword, shape, value_hint, keyword_hint};
}
constexpr statement_form message(int keyword, arg_shape shape = SHAPE_NONE, int value_hint = HINT_NONE,
                                 int keyword_hint = HINT_MESSAGE) {
    return {keyword, shape, value_hint, keyword_hint};
}
template <std::size_t N>
constexpr statement_form block(int keyword, content_kind content, const template_entry (&entries)[N],
                               int keyword_hint = HINT_MESSAGE) {
    return {keyword, SHAPE_BLOCK, HINT_NONE, keyword_hint, content, entries, static_cast<int>(N)};
}
template <std::size_t N>
constexpr statement_form pair(int keyword, const template_entry (&entries)[N],
                              int keyword_hint = HINT_MESSAGE) {
    static_assert(N == 2);
    return block(keyword, CONTENT_PAIR, entries, keyword_hint);
}
template <std::size_t N>
constexpr statement_form templ(int keyword, const template_entry (&entries)[N],
                               int keyword_hint = HINT_MESSAGE) {
    return block(keyword, CONTENT_TEMPLATE, entries, keyword_hint);
}
constexpr statement_form list_of(int keyword, const statement_form& child, int keyword_hint) {
    return {keyword, SHAPE_BLOCK, HINT_NONE, keyword_hint, CONTENT_LIST, nullptr, 0, &child};
}
// A message with exactly `count` values.
constexpr statement_form message_of_count(int keyword, arg_shape shape, int value_hint, int count) {
    return {keyword, shape, value_hint, HINT_MESSAGE, CONTENT_NONE, nullptr, 0, nullptr, {}, count};
}
// A block of a template whose last entry, when given, selects the whole template.
template <std::size_t N>
constexpr statement_form with_last(int keyword, const template_entry (&entries)[N], int keyword_hint) {
    static_assert(N >= 2);
    return block(keyword, CONTENT_WITH_LAST, entries, keyword_hint);
}
// A block of one field and any number of `child` blocks.
constexpr statement_form field_and_list(int keyword, const template_entry& field, const statement_form& child,
                                        int keyword_hint) {
    return {keyword, SHAPE_BLOCK, HINT_NONE, keyword_hint, CONTENT_FIELD_AND_LIST, &field, 1, &child};
}
constexpr statement_form special(int keyword, content_kind content, int keyword_hint) {
    return {keyword, SHAPE_BLOCK, HINT_NONE, keyword_hint, content};
}

// --- Field statements -----------------------------------------------------------
//
// The statements inside message blocks and block headers: the default form of
// each keyword there. A template entry may give a field another form.

// A DM2 statistic: its index is a bit of a 32-bit mask, its value one short.
inline constexpr value_limit stat_index = {0, 31, "5-bit"};
inline constexpr template_entry stat_pair[] = {req(KW_INDEX, stat_index), req(KW_VALUE, SHAPE_INT, HINT_SHORT)};
inline constexpr statement_form stat_form = pair(KW_STAT, stat_pair, HINT_NONE);

inline constexpr statement_form field_forms[] = {
    field(KW_ALPHA, SHAPE_INT, HINT_BYTE),
    field(KW_SCALE, SHAPE_INT, HINT_BYTE),
    field(KW_FRAME2, SHAPE_INT, HINT_BYTE),
    field(KW_LERPFINISH, SHAPE_INT, HINT_BYTE),
    field(KW_PROTOCOLFLAGS, SHAPE_INT, HINT_LONG),
    field(KW_MASK, SHAPE_INT, HINT_LONG),
    field(KW_WEAPONMODEL2, SHAPE_INT, HINT_BYTE),
    field(KW_ARMORVALUE2, SHAPE_INT, HINT_BYTE),
    field(KW_CURRENTAMMO2, SHAPE_INT, HINT_BYTE),
    field(KW_AMMO_SHELLS2, SHAPE_INT, HINT_BYTE),
    field(KW_AMMO_NAILS2, SHAPE_INT, HINT_BYTE),
    field(KW_AMMO_ROCKETS2, SHAPE_INT, HINT_BYTE),
    field(KW_AMMO_CELLS2, SHAPE_INT, HINT_BYTE),
    field(KW_WEAPONFRAME2, SHAPE_INT, HINT_BYTE),
    field(KW_WEAPONALPHA, SHAPE_INT, HINT_BYTE),
    field(KW_DENSITY, SHAPE_INT, HINT_BYTE),
    field(KW_RED, SHAPE_INT, HINT_BYTE),
    field(KW_GREEN, SHAPE_INT, HINT_BYTE),
    field(KW_BLUE, SHAPE_INT, HINT_BYTE),
    field(KW_FADETIME, SHAPE_INT, HINT_SHORT),
    field(KW_AGE, SHAPE_INT, HINT_LONG),
    field(KW_TAGINFO, SHAPE_INT2, HINT_SHORT),
    field(KW_REASON, SHAPE_INT, HINT_BYTE),
    field(KW_LIGHT, SHAPE_INTS, HINT_SHORT),
    field(KW_IMPULSE_PRED, SHAPE_INT, HINT_LONG),
    field(KW_HULLSIZE, SHAPE_INT, HINT_BYTE),
    field(KW_FATNESS, SHAPE_INT, HINT_BYTE),
    // The tag pairs of a QWD serverdata: a tag name and its word each.
    field(KW_EXTENSIONS, SHAPE_TAG_PAIRS, HINT_LONG),
    field(KW_EFFECTS16, SHAPE_INT, HINT_BYTE),
    field(KW_DRAWFLAGS, SHAPE_INT, HINT_BYTE),
    field(KW_DPFLAGS, SHAPE_INT, HINT_BYTE),
    field(KW_COLORMOD, SHAPE_INT3, HINT_BYTE),
    field(KW_ABSLIGHT, SHAPE_INT, HINT_BYTE),
    field(KW_AMMO_CELLS, SHAPE_INT, HINT_BYTE),
    field(KW_AMMO_NAILS, SHAPE_INT, HINT_BYTE),
    field(KW_AMMO_ROCKETS, SHAPE_INT, HINT_BYTE),
    field(KW_AMMO_SHELLS, SHAPE_INT, HINT_BYTE),
    field(KW_AMMOTYPE, SHAPE_INTS, HINT_BYTE),
    field(KW_ANGLES, SHAPE_REAL3, HINT_FLOAT),
    field(KW_ANGLES_1, SHAPE_REAL, HINT_ANGLE),
    field(KW_ANGLES_2, SHAPE_REAL, HINT_ANGLE),
    field(KW_ANGLES_3, SHAPE_REAL, HINT_ANGLE),
    field(KW_AREAS, SHAPE_BYTES_OR_NONE, HINT_BYTE),
    field(KW_ARMORTYPE, SHAPE_INTS, HINT_BYTE),
    field(KW_ARMORVALUE, SHAPE_INT, HINT_BYTE),
    field(KW_ATTENUATION, SHAPE_REAL, HINT_BYTE64),
    field(KW_BLEND, SHAPE_REAL4, HINT_BYTE255),
    field(KW_CAMERA, SHAPE_REAL3, HINT_FLOAT),
    field(KW_CHANNEL, SHAPE_INT),
    field(KW_CLIENT, SHAPE_INT, HINT_SHORT),
    field(KW_COLOR, SHAPE_INT, HINT_BYTE),
    field(KW_COLORMAP, SHAPE_INT, HINT_BYTE),
    field(KW_COLORS, SHAPE_INT2),
    field(KW_CONNECTED, SHAPE_BYTES_OR_NONE, HINT_BYTE),
    field(KW_COUNT, SHAPE_INT, HINT_BYTE),
    field(KW_CSPEED_X, SHAPE_REAL, HINT_COORD),
    field(KW_CSPEED_Y, SHAPE_REAL, HINT_COORD),
    field(KW_CSPEED_Z, SHAPE_REAL, HINT_COORD),
    field(KW_CURRENTAMMO, SHAPE_INT, HINT_BYTE),
    field(KW_DATA, SHAPE_INTS, HINT_BYTE),
    field(KW_DEFAULT_ANGLES, SHAPE_REAL3, HINT_ANGLE),
    field(KW_DEFAULT_COLORMAP, SHAPE_INT, HINT_BYTE),
    field(KW_DEFAULT_FRAME, SHAPE_INT, HINT_BYTE),
    field(KW_DEFAULT_MODELINDEX, SHAPE_INT, HINT_BYTE),
    field(KW_DEFAULT_ORIGIN, SHAPE_REAL3, HINT_COORD),
    field(KW_DEFAULT_SKIN, SHAPE_INT, HINT_BYTE),
    field(KW_DELTA_ANGLES, SHAPE_REAL3, HINT_ANGLE16),
    field(KW_DEST_ENTITY, SHAPE_INT, HINT_SHORT),
    field(KW_DEST_ORIGIN, SHAPE_REAL3, HINT_COORD),
    field(KW_EFFECTS, SHAPE_INT, HINT_VARINT),
    field(KW_ENTERTIME, SHAPE_TIME),
    field(KW_ENTITY, SHAPE_INT, HINT_SHORT),
    field(KW_ENTITYTYPE, SHAPE_INT, HINT_BYTE),
    field(KW_EVENT, SHAPE_INT, HINT_BYTE),
    field(KW_FIRE, SHAPE_NONE),
    field(KW_FIRST, SHAPE_INT, HINT_BYTE),
    field(KW_FLAG, SHAPE_INTS, HINT_BYTE),
    field(KW_FLASH_ENTITY, SHAPE_INT, HINT_SHORT),
    field(KW_FOV, SHAPE_INT, HINT_BYTE),
    field(KW_FRAGS, SHAPE_INT, HINT_SHORT),
    field(KW_FRAME, SHAPE_INT, HINT_BYTESHORT),
    field(KW_FROMTRACK, SHAPE_INT, HINT_BYTE),
    field(KW_GAME, SHAPE_STRING, HINT_STRING),
    field(KW_GRAVITY, SHAPE_INT, HINT_SHORT),
    field(KW_GUNANGLES, SHAPE_REAL3, HINT_CHAR4),
    field(KW_GUNFRAME, SHAPE_INT, HINT_BYTE),
    field(KW_GUNINDEX, SHAPE_INT, HINT_BYTE),
    field(KW_GUNOFFSET, SHAPE_REAL3, HINT_CHAR4),
    field(KW_HEALTH, SHAPE_INT, HINT_SHORT),
    field(KW_ID, SHAPE_INT, HINT_BYTE),
    field(KW_IMPULSE, SHAPE_INT, HINT_BYTE),
    field(KW_INDEX, SHAPE_INT, HINT_BYTE),
    field(KW_ISDEMO, SHAPE_INT, HINT_BYTE),
    field(KW_JUMP, SHAPE_NONE),
    field(KW_KEY, SHAPE_INT, HINT_LONG),
    field(KW_KEYS, SHAPE_INTS, HINT_BYTE),
    field(KW_KICK_ANGLES, SHAPE_REAL3, HINT_CHAR4),
    field(KW_LEAF, SHAPE_INT, HINT_SHORT),
    field(KW_LEVEL, SHAPE_INT, HINT_BYTE),
    field(KW_LOAD, SHAPE_INT, HINT_BYTE),
    field(KW_LOSS, SHAPE_INT, HINT_BYTE),
    field(KW_MAPNAME, SHAPE_STRING, HINT_STRING),
    field(KW_MAXCLIENTS, SHAPE_INT, HINT_BYTE),
    field(KW_MEGAHEALTH, SHAPE_NONE),
    field(KW_MODELINDEX, SHAPE_INT, HINT_BYTE),
    field(KW_MODELINDEX2, SHAPE_INT, HINT_BYTE),
    field(KW_MODELINDEX3, SHAPE_INT, HINT_BYTE),
    field(KW_MODELINDEX4, SHAPE_INT, HINT_BYTE),
    field(KW_MODELS, SHAPE_STRINGS, HINT_STRING_LIST),
    field(KW_MOVEDIR, SHAPE_DIR, HINT_DIR),
    field(KW_MULTI, SHAPE_INT, HINT_BYTE),
    field(KW_NAME, SHAPE_STRING, HINT_STRING),
    field(KW_NETNAME, SHAPE_STRING, HINT_STRING),
    field(KW_NEW, SHAPE_NONE),
    field(KW_NEXT, SHAPE_INT, HINT_BYTE),
    field(KW_NEXTID, SHAPE_INT, HINT_SHORT),
    field(KW_OLD_ORIGIN, SHAPE_REAL3, HINT_COORD),
    // `origin` also takes three integers (HINT_SHORT) where a template says so.
    field(KW_ORIGIN, SHAPE_REAL3, HINT_COORD),
    field(KW_ORIGIN_X, SHAPE_REAL, HINT_COORD),
    field(KW_ORIGIN_Y, SHAPE_REAL, HINT_COORD),
    field(KW_ORIGIN_Z, SHAPE_REAL, HINT_COORD),
    field(KW_PERCENT, SHAPE_INT, HINT_BYTE),
    // `ping` also takes one real (no hint) where a template says so.
    field(KW_PING, SHAPE_INT, HINT_SHORT),
    field(KW_PLAT2FLAGS, SHAPE_INT, HINT_SHORT),
    field(KW_PLAYER, SHAPE_INT, HINT_BYTE),
    field(KW_PM_FLAGS, SHAPE_INT, HINT_BYTE),
    field(KW_PM_TIME, SHAPE_INT, HINT_BYTE),
    field(KW_PM_TYPE, SHAPE_INT, HINT_BYTE),
    field(KW_POS1, SHAPE_REAL3, HINT_COORD),
    field(KW_POS2, SHAPE_REAL3, HINT_COORD),
    field(KW_POS3, SHAPE_REAL3, HINT_COORD),
    field(KW_POS4, SHAPE_REAL3, HINT_COORD),
    field(KW_POWER_UPS, SHAPE_INTS, HINT_BYTE),
    field(KW_PUNCHANGLE_X, SHAPE_REAL, HINT_CHAR),
    field(KW_RANGE, SHAPE_INT, HINT_BYTE),
    field(KW_RDFLAGS, SHAPE_INT, HINT_BYTE),
    field(KW_RELIABLE, SHAPE_INT1OR2),
    field(KW_REMOVE, SHAPE_NONE),
    field(KW_RENDERFX, SHAPE_INT, HINT_VARINT),
    field(KW_RUNES, SHAPE_INTS, HINT_BYTE),
    field(KW_SAVE, SHAPE_INT, HINT_BYTE),
    field(KW_SEQ1, SHAPE_INT, HINT_LONG),
    field(KW_SEQ2, SHAPE_INT, HINT_LONG),
    field(KW_SERVERVERSION, SHAPE_INT, HINT_LONG),
    field(KW_SIZE, SHAPE_INT, HINT_SHORT),
    field(KW_SKIN, SHAPE_INT, HINT_BYTE),
    field(KW_SOLID, SHAPE_INT, HINT_SHORT),
    field(KW_SOUND, SHAPE_INT, HINT_BYTE),
    field(KW_SOUNDNUM, SHAPE_INT, HINT_BYTE),
    field(KW_SOUNDS, SHAPE_STRINGS, HINT_STRING_LIST),
    field(KW_SPEED, SHAPE_INT3, HINT_SHORT),
    field(KW_SPEED_X, SHAPE_INT, HINT_BYTE),
    field(KW_SPEED_Y, SHAPE_INT, HINT_BYTE),
    field(KW_SPEED_Z, SHAPE_INT, HINT_BYTE),
    field(KW_START, SHAPE_REAL3, HINT_COORD),
    list_of(KW_STATS, stat_form, HINT_NONE),
    field(KW_STRING, SHAPE_STRING, HINT_STRING),
    field(KW_STYLE, SHAPE_INT, HINT_BYTE),
    field(KW_TAKE, SHAPE_INT, HINT_BYTE),
    // `time` in a QWD block: marked like the DEM message.
    field(KW_TIME, SHAPE_TIME, HINT_NONE, HINT_MESSAGE),
    field(KW_TIMEOFS, SHAPE_REAL, HINT_BYTE1000),
    field(KW_TOTRACK, SHAPE_INT, HINT_BYTE),
    field(KW_TRACE_ENDPOS, SHAPE_REAL3, HINT_COORD),
    field(KW_TYPE, SHAPE_INT, HINT_SHORT),
    field(KW_UK_ANGLES, SHAPE_REAL3, HINT_FLOAT),
    field(KW_UK_B1, SHAPE_INT, HINT_BYTE),
    field(KW_UK_BIT_B10, SHAPE_NONE),
    field(KW_UK_BIT_B11, SHAPE_NONE),
    field(KW_UK_BYTE6, SHAPE_INT, HINT_BYTE),
    field(KW_UK_FLOATS, SHAPE_REALS, HINT_FLOAT),
    field(KW_UK_ITEMS_B23, SHAPE_NONE),
    field(KW_UK_ITEMS_B24, SHAPE_NONE),
    field(KW_UK_ITEMS_B25, SHAPE_NONE),
    field(KW_UK_ITEMS_B26, SHAPE_NONE),
    field(KW_UK_ITEMS_B27, SHAPE_NONE),
    field(KW_UNICAST, SHAPE_INT, HINT_BYTE, HINT_UNICAST),
    field(KW_UNKNOWN_MASK_BITS, SHAPE_INTS, HINT_BYTE),
    field(KW_USER, SHAPE_INT, HINT_LONG),
    field(KW_VALUE, SHAPE_INT, HINT_LONG),
    field(KW_VEL, SHAPE_REAL3, HINT_CHAR16),
    field(KW_VEL_X, SHAPE_REAL, HINT_CHAR),
    field(KW_VEL_Y, SHAPE_REAL, HINT_CHAR),
    field(KW_VEL_Z, SHAPE_REAL, HINT_CHAR),
    field(KW_VELOCITY, SHAPE_REAL3, HINT_COORD),
    field(KW_VIEW_OFS_Z, SHAPE_REAL, HINT_CHAR),
    field(KW_VIEWANGLES, SHAPE_REAL3, HINT_ANGLE16),
    field(KW_VIEWOFFSET, SHAPE_REAL3, HINT_CHAR4),
    field(KW_VERSION, SHAPE_INT, HINT_SHORT),
    field(KW_VOL, SHAPE_REAL, HINT_BYTE255R),
    field(KW_VWEP, SHAPE_INT, HINT_VARINT),
    field(KW_WAIT, SHAPE_INT, HINT_LONG),
    field(KW_WEAPON, SHAPE_INTS, HINT_BYTE),
    field(KW_WEAPONFRAME, SHAPE_INT, HINT_BYTE),
    field(KW_WEAPONMODEL, SHAPE_INT, HINT_BYTE),
    field(KW_WEAPONS, SHAPE_INTS, HINT_BYTE),
};

// Row of field_forms per keyword id, -1 for keywords that are no field.
constexpr std::array<std::int16_t, KEYWORD_COUNT> index_field_forms() {
    std::array<std::int16_t, KEYWORD_COUNT> index{};
    for (auto& row : index) row = -1;
    for (std::size_t i = 0; i < std::size(field_forms); ++i)
        index[static_cast<std::size_t>(field_forms[i].keyword - KEYWORD_FIRST_ID)] = static_cast<std::int16_t>(i);
    return index;
}
inline constexpr std::array<std::int16_t, KEYWORD_COUNT> field_form_index = index_field_forms();

// --- Templates shared by several messages -------------------------------------------

inline constexpr template_entry spawnstatic_template[] = {
    req(KW_DEFAULT_MODELINDEX), req(KW_DEFAULT_FRAME), req(KW_DEFAULT_COLORMAP),
    req(KW_DEFAULT_SKIN), req(KW_DEFAULT_ORIGIN), req(KW_DEFAULT_ANGLES),
};
inline constexpr template_entry spawnbaseline_template[] = {
    req(KW_ENTITY), req(KW_DEFAULT_MODELINDEX), req(KW_DEFAULT_FRAME), req(KW_DEFAULT_COLORMAP),
    req(KW_DEFAULT_SKIN), req(KW_DEFAULT_ORIGIN), req(KW_DEFAULT_ANGLES),
};
inline constexpr template_entry damage_template[] = {req(KW_SAVE), req(KW_TAKE), req(KW_ORIGIN)};
inline constexpr template_entry spawnstaticsound_template[] = {
    req(KW_ORIGIN), req(KW_SOUNDNUM), req(KW_VOL), req(KW_ATTENUATION),
};
// An unknown message read from the last byte of a block has no bytes
// after its id, and so no `data`.
inline constexpr template_entry unknown_pair[] = {req(KW_ID), opt(KW_DATA)};

inline constexpr template_entry lightstyle_pair[] = {req(KW_STYLE), req(KW_STRING)};
inline constexpr template_entry updatefrags_pair[] = {req(KW_PLAYER), req(KW_FRAGS)};
inline constexpr template_entry print_pair[] = {req(KW_LEVEL), req(KW_STRING)};
// The temporary entity types 14 to 255 (of DEM and of QWD) carry no field
// after their type byte: such a `temp_entity` holds its `entitytype` alone.
constexpr int TEMP_ENTITY_BARE_FIRST = 14;
constexpr int TEMP_ENTITY_BARE_LAST = 255;

// --- Table checks, for each format's grammar ------------------------------------------

constexpr bool has_field_form(int keyword) {
    return keyword >= KEYWORD_FIRST_ID && keyword <= KEYWORD_LAST_ID &&
           field_form_index[static_cast<std::size_t>(keyword - KEYWORD_FIRST_ID)] >= 0;
}

constexpr bool entries_resolve(std::span<const template_entry> entries) {
    for (const template_entry& entry : entries)
        if (!has_field_form(entry.keyword)) return false;
    return true;
}

constexpr bool has_child_form(const statement_form& form) {
    return form.content == CONTENT_LIST || form.content == CONTENT_FIELD_AND_LIST;
}

constexpr std::span<const template_entry> entries_of(const statement_form& form) {
    return {form.entries, static_cast<std::size_t>(form.entry_count)};
}

// Every field a template names has a form to parse it with.
constexpr bool forms_resolve(std::span<const statement_form> forms) {
    for (const statement_form& form : forms) {
        if (!entries_resolve(entries_of(form))) return false;
        if (has_child_form(form) && !entries_resolve(entries_of(*form.child))) return false;
    }
    return true;
}

// No template names a keyword twice, so a field of the text has one entry:
// the parser and check_statement may find it from any place in the template.
constexpr bool entries_distinct(std::span<const template_entry> entries) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        for (std::size_t j = i + 1; j < entries.size(); ++j)
            if (entries[i].keyword == entries[j].keyword) return false;
    return true;
}

constexpr bool forms_distinct(std::span<const statement_form> forms) {
    for (const statement_form& form : forms) {
        if (!entries_distinct(entries_of(form))) return false;
        if (has_child_form(form) && !entries_distinct(entries_of(*form.child))) return false;
    }
    return true;
}

// A format's message table is sound: every field resolves, no template repeats one.
constexpr bool forms_sound(std::span<const statement_form> forms) {
    return forms_resolve(forms) && forms_distinct(forms);
}
constexpr bool entries_sound(std::span<const template_entry> entries) {
    return entries_resolve(entries) && entries_distinct(entries);
}

}  // namespace grammar

struct token_reader;

// A format's text grammar as its row names it: the keywords its text may
// start with, and its top-level statements. The parser calls `statement`
// for each top-level statement (the token ahead is not the end of the
// input); it gives the statement's tree and sets `last` when nothing may
// follow it. `index` counts the statements from 0.
struct format_grammar {
    std::span<const int> leading;
    node_ptr (*statement)(token_reader& in, long index, bool& last);
};

