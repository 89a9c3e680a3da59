// The statement language of the DEM, QWD and DM2 texts as data: which
// arguments every keyword takes and which hints its nodes get, which
// messages each format knows, and the templates that the sub-statements of
// a message block are checked against and reordered into.
//
// The parser (text_parse.cpp) walks these tables; a new message is a new
// row here, not new code there.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "tree/hints.h"
#include "tree/keywords.h"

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
    SHAPE_BLOCK,            // keyword { sub-statements }
};

// How the sub-statements of a block form are arranged.
enum content_kind : std::uint8_t {
    CONTENT_NONE,             // not a block
    CONTENT_PAIR,             // the two entries in either order, kept in entry order; an
                              // optional second entry may be left out
    CONTENT_TEMPLATE,         // one or more of the entries in any order, then check_statement
    CONTENT_LIST,             // one or more child blocks of the form `child`
    CONTENT_DM2_FRAME,        // the frame template, with or without one `connected`
    CONTENT_QWD_DELTA,        // one `frame` and any number of `deltapacketentity` blocks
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

// The packed DEM fields.
inline constexpr value_limit bits3 = {0, 7, "3-bit"};
inline constexpr value_limit bits4 = {0, 15, "4-bit"};
inline constexpr value_limit bits13 = {0, 8191, "13-bit"};
// A clientdata view value (the punch angles too) is one signed byte.
inline constexpr value_limit signed_byte = {-128, 127, "signed byte"};
// clientdata item numbers: weapons 1 to 9, ammo types 1 to 4, armour types
// 1 to 3, keys 1 and 2, power-ups 1 to 4, runes 1 to 4.
inline constexpr value_limit weapon_items = {1, 9, "item bit"};
inline constexpr value_limit four_items = {1, 4, "item bit"};
inline constexpr value_limit three_items = {1, 3, "item bit"};
inline constexpr value_limit two_items = {1, 2, "item bit"};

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
// spawnstatic2 and spawnbaseline2 (DEM protocols 666 and 999): the model
// and frame may be shorts, and an alpha and a scale may follow; `mask`
// keeps a recorded bits byte its fields do not give.
inline constexpr template_entry spawnstatic2_template[] = {
    req(KW_DEFAULT_MODELINDEX, SHAPE_INT, HINT_SHORT), req(KW_DEFAULT_FRAME, SHAPE_INT, HINT_SHORT),
    req(KW_DEFAULT_COLORMAP), req(KW_DEFAULT_SKIN), req(KW_DEFAULT_ORIGIN), req(KW_DEFAULT_ANGLES),
    opt(KW_ALPHA), opt(KW_SCALE), opt(KW_MASK, SHAPE_INT, HINT_BYTE),
};
inline constexpr template_entry spawnbaseline2_template[] = {
    req(KW_ENTITY), req(KW_DEFAULT_MODELINDEX, SHAPE_INT, HINT_SHORT), req(KW_DEFAULT_FRAME, SHAPE_INT, HINT_SHORT),
    req(KW_DEFAULT_COLORMAP), req(KW_DEFAULT_SKIN), req(KW_DEFAULT_ORIGIN), req(KW_DEFAULT_ANGLES),
    opt(KW_ALPHA), opt(KW_SCALE), opt(KW_MASK, SHAPE_INT, HINT_BYTE),
};
inline constexpr template_entry damage_template[] = {req(KW_SAVE), req(KW_TAKE), req(KW_ORIGIN)};
inline constexpr template_entry spawnstaticsound_template[] = {
    req(KW_ORIGIN), req(KW_SOUNDNUM), req(KW_VOL), req(KW_ATTENUATION),
};
inline constexpr template_entry spawnstaticsound2_template[] = {
    req(KW_ORIGIN), req(KW_SOUNDNUM, SHAPE_INT, HINT_SHORT), req(KW_VOL), req(KW_ATTENUATION),
};
// An unknown message read from the last byte of a block has no bytes
// after its id, and so no `data`.
inline constexpr template_entry unknown_pair[] = {req(KW_ID), opt(KW_DATA)};
inline constexpr template_entry download_template[] = {req(KW_SIZE), req(KW_PERCENT), opt(KW_DATA)};

// --- DEM ---------------------------------------------------------------------------

// The channel (3 bits) and the entity (13 bits) of sound and stopsound
// share one short, which their writers pack; the entity has no hint.
inline constexpr template_entry dem_packed_channel = req(KW_CHANNEL, bits3);
inline constexpr template_entry dem_packed_entity = {KW_ENTITY, true, SHAPE_INT, HINT_NONE, bits13};
inline constexpr template_entry dem_stopsound_pair[] = {dem_packed_channel, dem_packed_entity};
inline constexpr template_entry dem_updatestat_pair[] = {req(KW_INDEX), req(KW_VALUE)};
inline constexpr template_entry lightstyle_pair[] = {req(KW_STYLE), req(KW_STRING)};
inline constexpr template_entry updatename_pair[] = {req(KW_PLAYER), req(KW_NETNAME)};
inline constexpr template_entry updatefrags_pair[] = {req(KW_PLAYER), req(KW_FRAGS)};
// The two colours share one byte, four bits each.
inline constexpr template_entry updatecolors_pair[] = {req(KW_PLAYER), req(KW_COLORS, bits4)};
inline constexpr template_entry cdtrack_pair[] = {req(KW_FROMTRACK), req(KW_TOTRACK)};
// A sound's channel above 7 or entity above 8191 takes a byte and a short
// of their own, a sound number above 255 a short (protocols 666 and 999;
// the engines read the bits in any).
inline constexpr value_limit sound_channel_limit = {0, 255, "byte"};
inline constexpr value_limit sound_short_limit = {0, 65535, "short"};
inline constexpr template_entry dem_sound_template[] = {
    opt(KW_VOL),
    opt(KW_ATTENUATION),
    req(KW_CHANNEL, sound_channel_limit),
    {KW_ENTITY, true, SHAPE_INT, HINT_NONE, sound_short_limit},
    req(KW_SOUNDNUM, sound_short_limit),
    req(KW_ORIGIN),
    opt(KW_MASK),
};
// A server may announce no model or no sound: the list is then written as
// `models;` or `sounds;`.
inline constexpr template_entry serverinfo_template[] = {
    req(KW_SERVERVERSION), opt(KW_PROTOCOLFLAGS), req(KW_MAXCLIENTS), req(KW_MULTI), req(KW_MAPNAME),
    req(KW_MODELS, SHAPE_STRINGS_OR_NONE), req(KW_SOUNDS, SHAPE_STRINGS_OR_NONE),
};
// The view values are one signed byte each (the punch angles unscaled);
// the item numbers each set one bit of the item set or the weapon byte.
inline constexpr template_entry clientdata_template[] = {
    opt(KW_VIEW_OFS_Z), opt(KW_PUNCHANGLE_X), opt(KW_ANGLES_1, signed_byte), opt(KW_ANGLES_2, signed_byte),
    opt(KW_ANGLES_3, signed_byte), opt(KW_VEL_X), opt(KW_VEL_Y), opt(KW_VEL_Z), opt(KW_WEAPONS, weapon_items),
    opt(KW_AMMOTYPE, four_items), opt(KW_ARMORTYPE, three_items), opt(KW_MEGAHEALTH), opt(KW_KEYS, two_items),
    opt(KW_POWER_UPS, four_items), opt(KW_UK_ITEMS_B23), opt(KW_UK_ITEMS_B24), opt(KW_UK_ITEMS_B25),
    opt(KW_UK_ITEMS_B26), opt(KW_UK_ITEMS_B27), opt(KW_RUNES, four_items), opt(KW_UK_BIT_B10),
    opt(KW_UK_BIT_B11), opt(KW_WEAPONFRAME), opt(KW_ARMORVALUE), opt(KW_WEAPONMODEL), req(KW_HEALTH),
    req(KW_CURRENTAMMO), req(KW_AMMO_SHELLS), req(KW_AMMO_NAILS), req(KW_AMMO_ROCKETS),
    req(KW_AMMO_CELLS), req(KW_WEAPON, weapon_items), opt(KW_WEAPONMODEL2), opt(KW_ARMORVALUE2),
    opt(KW_CURRENTAMMO2), opt(KW_AMMO_SHELLS2), opt(KW_AMMO_NAILS2), opt(KW_AMMO_ROCKETS2), opt(KW_AMMO_CELLS2),
    opt(KW_WEAPONFRAME2), opt(KW_WEAPONALPHA), opt(KW_MASK),
};
// fog (DEM protocols 666 and 999): density and colour bytes, and the fade
// time in hundredths of a second.
inline constexpr template_entry fog_template[] = {
    req(KW_DENSITY), req(KW_RED), req(KW_GREEN), req(KW_BLUE), req(KW_FADETIME),
};
inline constexpr template_entry particle_template[] = {
    req(KW_ORIGIN), req(KW_VEL), req(KW_COUNT), req(KW_COLOR),
};
inline constexpr template_entry dem_temp_entity_template[] = {
    req(KW_ENTITYTYPE), opt(KW_ENTITY), req(KW_ORIGIN), opt(KW_TRACE_ENDPOS), opt(KW_COLOR), opt(KW_RANGE),
};
// The temporary entity types 14 to 255 (of DEM and of QWD) carry no field
// after their type byte: such a `temp_entity` holds its `entitytype` alone.
constexpr int TEMP_ENTITY_BARE_FIRST = 14;
constexpr int TEMP_ENTITY_BARE_LAST = 255;
// `frame` and `effects` are one byte each in a DEM entity update.
inline constexpr template_entry updateentity_template[] = {
    req(KW_ENTITY), opt(KW_MODELINDEX), opt(KW_FRAME, SHAPE_INT, HINT_BYTE), opt(KW_COLORMAP), opt(KW_SKIN),
    opt(KW_EFFECTS, SHAPE_INT, HINT_BYTE), opt(KW_ORIGIN_X), opt(KW_ORIGIN_Y), opt(KW_ORIGIN_Z), opt(KW_ANGLES_1),
    opt(KW_ANGLES_2), opt(KW_ANGLES_3), opt(KW_ALPHA), opt(KW_SCALE), opt(KW_FRAME2), opt(KW_MODELINDEX2),
    opt(KW_LERPFINISH), opt(KW_NEW), opt(KW_MASK),
};

// The messages of a DEM `block`.
inline constexpr statement_form dem_messages[] = {
    message(KW_BAD),
    message(KW_NOP),
    message(KW_DISCONNECT),
    message(KW_SPAWNBINARY),
    message(KW_KILLEDMONSTER),
    message(KW_FOUNDSECRET),
    message(KW_INTERMISSION),
    message(KW_SELLSCREEN),
    message(KW_VERSION, SHAPE_INT, HINT_LONG),
    message(KW_SETVIEW, SHAPE_INT, HINT_SHORT),
    message(KW_SETPAUSE, SHAPE_INT, HINT_BYTE),
    message(KW_SIGNONNUM, SHAPE_INT, HINT_BYTE),
    message(KW_TIME, SHAPE_TIME),
    message(KW_PRINT, SHAPE_STRING, HINT_STRING),
    message(KW_STUFFTEXT, SHAPE_STRING, HINT_STRING),
    message(KW_CENTERPRINT, SHAPE_STRING, HINT_STRING),
    message(KW_FINALE, SHAPE_STRING, HINT_STRING),
    message(KW_CUTSCENE, SHAPE_STRING, HINT_STRING),
    message(KW_SETANGLE, SHAPE_REAL3, HINT_ANGLE),
    message(KW_STOPSOUND, SHAPE_INT, HINT_SHORT),
    pair(KW_STOPSOUND, dem_stopsound_pair, HINT_DEM_STOPSOUND),
    pair(KW_UPDATESTAT, dem_updatestat_pair),
    pair(KW_LIGHTSTYLE, lightstyle_pair),
    pair(KW_UPDATENAME, updatename_pair),
    pair(KW_UPDATEFRAGS, updatefrags_pair),
    pair(KW_UPDATECOLORS, updatecolors_pair, HINT_DEM_UPDATECOLORS),
    pair(KW_CDTRACK, cdtrack_pair),
    pair(KW_UNKNOWN, unknown_pair, HINT_UNKNOWN_MESSAGE),
    templ(KW_SOUND, dem_sound_template, HINT_DEM_SOUND),
    templ(KW_SERVERINFO, serverinfo_template),
    templ(KW_CLIENTDATA, clientdata_template, HINT_DEM_CLIENTDATA),
    templ(KW_PARTICLE, particle_template),
    templ(KW_DAMAGE, damage_template),
    templ(KW_SPAWNSTATIC, spawnstatic_template, HINT_DEM_SPAWNSTATIC),
    templ(KW_SPAWNBASELINE, spawnbaseline_template, HINT_DEM_SPAWNBASELINE),
    block(KW_TEMP_ENTITY, CONTENT_TEMP_ENTITY, dem_temp_entity_template),
    templ(KW_SPAWNSTATICSOUND, spawnstaticsound_template),
    templ(KW_UPDATEENTITY, updateentity_template, HINT_DEM_UPDATEENTITY),
    message(KW_SKYBOX, SHAPE_STRING, HINT_STRING),
    message(KW_BF),
    templ(KW_FOG, fog_template),
    templ(KW_SPAWNBASELINE2, spawnbaseline2_template, HINT_DEM_SPAWNBASELINE),
    templ(KW_SPAWNSTATIC2, spawnstatic2_template, HINT_DEM_SPAWNSTATIC),
    templ(KW_SPAWNSTATICSOUND2, spawnstaticsound2_template),
    message(KW_ACHIEVEMENT, SHAPE_STRING, HINT_STRING),
    message(KW_LOCALSOUND, SHAPE_INT1OR2, HINT_BYTESHORT),
};

// --- QWD ---------------------------------------------------------------------------
//
// The QWD templates give their fields the hints the QWD decoder gives, so
// that a parsed tree and a decoded one are alike.

// The packed fields: the channel (3 bits) with a 10-bit entity in sound,
// with a 13-bit entity in stopsound; the 9-bit entity number of an entity
// update; a nail's origin, 12 bits of 2 units from -4096.
inline constexpr value_limit bits10 = {0, 1023, "10-bit"};
inline constexpr value_limit bits9 = {0, 511, "9-bit"};
inline constexpr value_limit nail_axis = {-4096, 4095, "12-bit"};
inline constexpr template_entry qwd_packed_channel = {KW_CHANNEL, true, SHAPE_INT, HINT_NONE, bits3};

inline constexpr template_entry qwd_updatestat_pair[] = {req(KW_INDEX), req(KW_VALUE, SHAPE_INT, HINT_BYTE)};
inline constexpr template_entry updatestatlong_pair[] = {req(KW_INDEX), req(KW_VALUE)};
inline constexpr template_entry print_pair[] = {req(KW_LEVEL), req(KW_STRING)};
inline constexpr template_entry updateping_pair[] = {req(KW_PLAYER), req(KW_PING)};
inline constexpr template_entry updateentertime_pair[] = {req(KW_PLAYER), req(KW_ENTERTIME)};
inline constexpr template_entry updatepl_pair[] = {req(KW_PLAYER), req(KW_LOSS)};
inline constexpr template_entry qwd_serverinfo_pair[] = {req(KW_NAME), req(KW_STRING)};
inline constexpr template_entry intermission_pair[] = {req(KW_ORIGIN), req(KW_ANGLES, SHAPE_REAL3, HINT_ANGLE)};
inline constexpr template_entry qwd_stopsound_pair[] = {
    qwd_packed_channel, {KW_ENTITY, true, SHAPE_INT, HINT_NONE, bits13},
};
// The id and the bytes of a message the decoder does not know, as it
// keeps them: byte values, written back as they were read.
inline constexpr template_entry qwd_unknown_pair[] = {
    req(KW_ID, SHAPE_BYTE, HINT_MESSAGE), opt(KW_DATA, SHAPE_BYTES_OR_NONE, HINT_MESSAGE),
};
inline constexpr template_entry qwd_sound_template[] = {
    qwd_packed_channel, {KW_ENTITY, true, SHAPE_INT, HINT_NONE, bits10},
    opt(KW_VOL), opt(KW_ATTENUATION), req(KW_SOUNDNUM), req(KW_ORIGIN),
};
// Protocol 24 and older send no `uk_floats`.
inline constexpr template_entry qwd_serverdata_template[] = {
    req(KW_SERVERVERSION), req(KW_AGE), req(KW_GAME),
    req(KW_CLIENT, SHAPE_INT, HINT_BYTE), req(KW_MAPNAME), opt(KW_UK_FLOATS),
};
inline constexpr template_entry qwd_temp_entity_template[] = {
    req(KW_ENTITYTYPE), opt(KW_ENTITY), opt(KW_COUNT), req(KW_ORIGIN), opt(KW_TRACE_ENDPOS),
};
inline constexpr template_entry updateuserinfo_template[] = {req(KW_PLAYER), req(KW_USER), req(KW_STRING)};
inline constexpr template_entry setinfo_template[] = {req(KW_PLAYER), req(KW_NAME), req(KW_STRING)};
// A file of size 0 or -1 comes without bytes: `data;`.
inline constexpr template_entry qwd_download_template[] = {
    req(KW_SIZE), req(KW_PERCENT), opt(KW_DATA, SHAPE_BYTES_OR_NONE, HINT_MESSAGE),
};
// A chunk of a name list may hold no name (the empty string at once).
inline constexpr template_entry modellist_template[] = {
    req(KW_FIRST), req(KW_MODELS, SHAPE_STRINGS_OR_NONE, HINT_STRING_LIST), opt(KW_NEXT),
};
inline constexpr template_entry soundlist_template[] = {
    req(KW_FIRST), req(KW_SOUNDS, SHAPE_STRINGS_OR_NONE, HINT_STRING_LIST), req(KW_NEXT),
};
// The speeds are bytes before protocol 27 and shorts from then on: the
// writer gives them the hint of the protocol it writes, so the text may
// hold either.
inline constexpr template_entry qwd_playerinfo_template[] = {
    opt(KW_UNKNOWN_MASK_BITS, SHAPE_INTS, HINT_NONE), req(KW_PLAYER), req(KW_ORIGIN),
    req(KW_FRAME, SHAPE_INT, HINT_BYTE), opt(KW_PING, SHAPE_REAL, HINT_NONE),
    opt(KW_ANGLES_1, SHAPE_REAL, HINT_ANGLE16), opt(KW_ANGLES_2, SHAPE_REAL, HINT_ANGLE16),
    opt(KW_ANGLES_3, SHAPE_REAL, HINT_ANGLE16), opt(KW_SPEED_X, SHAPE_INT, HINT_SHORT),
    opt(KW_SPEED_Y, SHAPE_INT, HINT_SHORT), opt(KW_SPEED_Z, SHAPE_INT, HINT_SHORT), opt(KW_FIRE), opt(KW_JUMP),
    opt(KW_FLAG), opt(KW_IMPULSE), opt(KW_LOAD), opt(KW_CSPEED_X), opt(KW_CSPEED_Y), opt(KW_CSPEED_Z),
    opt(KW_MODELINDEX), opt(KW_UK_BYTE6), opt(KW_WEAPON), opt(KW_WEAPONFRAME),
};
inline constexpr template_entry nail_template[] = {
    {KW_ORIGIN, true, SHAPE_INT3, HINT_SHORT, nail_axis}, req(KW_ANGLES_1, SHAPE_REAL, HINT_FLOAT), req(KW_ANGLES_2),
};
inline constexpr statement_form nail_form = templ(KW_NAIL, nail_template, HINT_NONE);
// Every field of an entity update but the coordinates and angles is one
// byte; `mask` keeps the bit field as recorded where its fields would give
// another.
inline constexpr template_entry qwd_entity_template[] = {
    {KW_ENTITY, true, SHAPE_INT, HINT_BYTE, bits9}, opt(KW_REMOVE), opt(KW_MODELINDEX),
    opt(KW_FRAME, SHAPE_INT, HINT_BYTE), opt(KW_COLORMAP), opt(KW_SKIN), opt(KW_EFFECTS, SHAPE_INT, HINT_BYTE),
    opt(KW_ORIGIN_X), opt(KW_ORIGIN_Y), opt(KW_ORIGIN_Z), opt(KW_ANGLES_1), opt(KW_ANGLES_2), opt(KW_ANGLES_3),
    opt(KW_MASK),
};
inline constexpr statement_form qwd_packetentity_form = templ(KW_PACKETENTITY, qwd_entity_template, HINT_NONE);
inline constexpr statement_form qwd_deltapacketentity_form =
    templ(KW_DELTAPACKETENTITY, qwd_entity_template, HINT_NONE);
// The `frame` a deltapacketentities starts from.
inline constexpr template_entry qwd_delta_frame = req(KW_FRAME, SHAPE_INT, HINT_BYTE);

// The server messages of an `sblock`.
inline constexpr statement_form qwd_messages[] = {
    message(KW_BAD),
    message(KW_DISCONNECT),
    message(KW_KILLEDMONSTER),
    message(KW_FOUNDSECRET),
    message(KW_SELLSCREEN),
    message(KW_SMALLKICK),
    message(KW_BIGKICK),
    message(KW_SETPAUSE, SHAPE_INT, HINT_BYTE),
    message(KW_CDTRACK, SHAPE_INT, HINT_BYTE),
    message(KW_CHOKE, SHAPE_INT, HINT_BYTE),
    message(KW_MUZZLEFLASH, SHAPE_INT, HINT_SHORT),
    message(KW_MAXSPEED, SHAPE_REAL, HINT_FLOAT),
    message(KW_ENTGRAVITY, SHAPE_REAL, HINT_FLOAT),
    message(KW_STUFFTEXT, SHAPE_STRING, HINT_STRING),
    message(KW_CENTERPRINT, SHAPE_STRING, HINT_STRING),
    message(KW_FINALE, SHAPE_STRING, HINT_STRING),
    message(KW_SETANGLE, SHAPE_REAL3, HINT_ANGLE),
    // The older layout: the whole list, which may be empty.
    message(KW_MODELLIST, SHAPE_STRINGS_OR_NONE, HINT_STRING_LIST),
    message(KW_SOUNDLIST, SHAPE_STRINGS_OR_NONE, HINT_STRING_LIST),
    pair(KW_UPDATESTAT, qwd_updatestat_pair),
    pair(KW_UPDATESTATLONG, updatestatlong_pair),
    pair(KW_PRINT, print_pair),
    pair(KW_LIGHTSTYLE, lightstyle_pair),
    pair(KW_UPDATEFRAGS, updatefrags_pair),
    pair(KW_UPDATEPING, updateping_pair),
    pair(KW_UPDATEENTERTIME, updateentertime_pair),
    pair(KW_UPDATEPL, updatepl_pair),
    pair(KW_SERVERINFO, qwd_serverinfo_pair),
    pair(KW_INTERMISSION, intermission_pair),
    pair(KW_STOPSOUND, qwd_stopsound_pair, HINT_QWD_STOPSOUND),
    pair(KW_UNKNOWN, qwd_unknown_pair, HINT_UNKNOWN_MESSAGE),
    templ(KW_SOUND, qwd_sound_template, HINT_QWD_SOUND),
    templ(KW_SERVERDATA, qwd_serverdata_template),
    templ(KW_DAMAGE, damage_template),
    templ(KW_SPAWNSTATIC, spawnstatic_template, HINT_QWD_SPAWNSTATIC),
    templ(KW_SPAWNBASELINE, spawnbaseline_template, HINT_QWD_SPAWNBASELINE),
    block(KW_TEMP_ENTITY, CONTENT_TEMP_ENTITY, qwd_temp_entity_template),
    templ(KW_SPAWNSTATICSOUND, spawnstaticsound_template),
    templ(KW_UPDATEUSERINFO, updateuserinfo_template),
    templ(KW_SETINFO, setinfo_template),
    templ(KW_DOWNLOAD, qwd_download_template),
    templ(KW_MODELLIST, modellist_template),
    templ(KW_SOUNDLIST, soundlist_template),
    templ(KW_PLAYERINFO, qwd_playerinfo_template, HINT_QWD_PLAYERINFO),
    message(KW_NAILS, SHAPE_NONE, HINT_NONE, HINT_QWD_NAILS),
    list_of(KW_NAILS, nail_form, HINT_QWD_NAILS),
    message(KW_PACKETENTITIES, SHAPE_NONE, HINT_NONE, HINT_QWD_PACKETENTITIES),
    list_of(KW_PACKETENTITIES, qwd_packetentity_form, HINT_QWD_PACKETENTITIES),
    special(KW_DELTAPACKETENTITIES, CONTENT_QWD_DELTA, HINT_QWD_DELTAPACKETENTITIES),
};

// The one statement of a `connless` block.
inline constexpr statement_form qwd_connectionless[] = {
    message(KW_CONNECT),
    message(KW_PING),
    message(KW_DISCONNECT, SHAPE_STRING, HINT_STRING),
    message(KW_CLIENT_COMMAND, SHAPE_STRING, HINT_STRING),
    message(KW_CHALLENGE, SHAPE_STRING, HINT_STRING),
    message(KW_CONSOLE, SHAPE_STRING, HINT_STRING),
    pair(KW_UNKNOWN, qwd_unknown_pair, HINT_UNKNOWN_MESSAGE),
};

// The header of an `sblock` or `fblock`, checked on a node without keyword.
inline constexpr template_entry qwd_header_template[] = {
    req(KW_TIME), req(KW_SEQ1), req(KW_SEQ2), opt(KW_RELIABLE),
};
// The movement command of a `cblock`.
inline constexpr template_entry cblock_template[] = {
    req(KW_TIME), req(KW_LOAD, SHAPE_INT, HINT_LONG), req(KW_ANGLES), req(KW_SPEED),
    opt(KW_FIRE), opt(KW_JUMP), opt(KW_FLAG), opt(KW_IMPULSE), req(KW_UK_ANGLES),
};
// The type of the temporary node the header is checked on: no keyword has it.
constexpr int QWD_HEADER_NODE_TYPE = 24;

// --- DM2 ---------------------------------------------------------------------------

inline constexpr template_entry muzzleflash_pair[] = {req(KW_ENTITY), req(KW_VALUE, SHAPE_INT, HINT_BYTE)};
inline constexpr template_entry configstring_pair[] = {req(KW_INDEX, SHAPE_INT, HINT_SHORT), req(KW_STRING)};
inline constexpr template_entry dm2_frame_template[] = {
    req(KW_SEQ1), req(KW_SEQ2), opt(KW_UK_B1), req(KW_AREAS),
};
inline constexpr template_entry dm2_frame_connected_template[] = {
    req(KW_SEQ1), req(KW_SEQ2), opt(KW_UK_B1), req(KW_AREAS), req(KW_CONNECTED),
};
// The channel and entity of a sound share one short: 3 bits and 13 (read
// back signed, so an entity from -4096 on).
inline constexpr value_limit dm2_sound_entity_bits = {-4096, 8191, "13-bit"};
inline constexpr template_entry dm2_sound_template[] = {
    opt(KW_UNKNOWN_MASK_BITS), req(KW_SOUNDNUM), opt(KW_VOL), opt(KW_ATTENUATION),
    opt(KW_TIMEOFS), opt(KW_CHANNEL, bits3), {KW_ENTITY, false, SHAPE_INT, HINT_NONE, dm2_sound_entity_bits},
    opt(KW_ORIGIN),
};
inline constexpr template_entry dm2_serverdata_template[] = {
    req(KW_SERVERVERSION), req(KW_KEY), req(KW_ISDEMO), req(KW_GAME), req(KW_CLIENT), req(KW_MAPNAME),
};
inline constexpr template_entry dm2_temp_entity_template[] = {
    req(KW_ENTITYTYPE), opt(KW_DEST_ENTITY), opt(KW_ENTITY), opt(KW_NEXTID), opt(KW_COUNT),
    opt(KW_START), opt(KW_DEST_ORIGIN), opt(KW_TYPE), req(KW_ORIGIN), opt(KW_FLASH_ENTITY),
    opt(KW_TRACE_ENDPOS), opt(KW_POS1), opt(KW_POS2), opt(KW_POS3), opt(KW_POS4),
    opt(KW_MOVEDIR), opt(KW_STYLE), opt(KW_PLAT2FLAGS), opt(KW_WAIT),
};
// `skin`, `effects` and `renderfx` may name the byte width the file gave
// them as a second value, where it is not the one their value needs; `mask`
// keeps the bit field as recorded where its fields would give another.
inline constexpr template_entry dm2_entity_template[] = {
    opt(KW_UNKNOWN_MASK_BITS), req(KW_ENTITY, SHAPE_INT, HINT_BYTESHORT), opt(KW_REMOVE),
    opt(KW_MODELINDEX), opt(KW_MODELINDEX2), opt(KW_MODELINDEX3), opt(KW_MODELINDEX4),
    opt(KW_FRAME), opt(KW_SKIN, SHAPE_INT1OR2, HINT_BYTE), opt(KW_VWEP),
    opt(KW_EFFECTS, SHAPE_INT1OR2, HINT_VARINT), opt(KW_RENDERFX, SHAPE_INT1OR2, HINT_VARINT),
    opt(KW_ORIGIN_X), opt(KW_ORIGIN_Y), opt(KW_ORIGIN_Z), opt(KW_ANGLES_1), opt(KW_ANGLES_2),
    opt(KW_ANGLES_3), opt(KW_OLD_ORIGIN), opt(KW_SOUND), opt(KW_EVENT), opt(KW_SOLID), opt(KW_MASK),
};
// `unknown_mask_bits` keeps mask bit 15, which no field answers to.
inline constexpr value_limit playerinfo_unused_bit = {15, 15, "bit-15"};
inline constexpr template_entry dm2_playerinfo_template[] = {
    opt(KW_UNKNOWN_MASK_BITS, playerinfo_unused_bit), opt(KW_PM_TYPE), opt(KW_ORIGIN), opt(KW_VELOCITY), opt(KW_PM_TIME), opt(KW_PM_FLAGS),
    opt(KW_GRAVITY), opt(KW_DELTA_ANGLES), opt(KW_VIEWOFFSET), opt(KW_VIEWANGLES),
    opt(KW_KICK_ANGLES), opt(KW_GUNINDEX), opt(KW_GUNFRAME), opt(KW_GUNOFFSET),
    opt(KW_GUNANGLES), opt(KW_BLEND), opt(KW_FOV), opt(KW_RDFLAGS), opt(KW_STATS),
};
// The packetentities writer writes every child as an entity delta; the
// child itself carries no writer hint (as the decoder gives it).
inline constexpr statement_form dm2_packetentity_form = templ(KW_PACKETENTITY, dm2_entity_template, HINT_NONE);
// The number of values an `inventory` statement must hold.
constexpr int DM2_INVENTORY_SIZE = 256;

// The messages of a DM2 `block` (each may follow a `unicast` statement).
inline constexpr statement_form dm2_messages[] = {
    message(KW_BAD),
    message(KW_NOP),
    message(KW_DISCONNECT),
    message(KW_RECONNECT),
    message(KW_STUFFTEXT, SHAPE_STRING, HINT_STRING),
    message(KW_CENTERPRINT, SHAPE_STRING, HINT_STRING),
    message(KW_LAYOUT, SHAPE_STRING, HINT_STRING),
    message(KW_INVENTORY, SHAPE_INTS, HINT_SHORT),
    message(KW_FRAME, SHAPE_INT, HINT_LONG),
    special(KW_FRAME, CONTENT_DM2_FRAME, HINT_DM2_FRAME),
    pair(KW_MUZZLEFLASH, muzzleflash_pair),
    pair(KW_MUZZLFLASH2, muzzleflash_pair),
    pair(KW_PRINT, print_pair),
    pair(KW_CONFIGSTRING, configstring_pair),
    pair(KW_UNKNOWN, unknown_pair, HINT_UNKNOWN_MESSAGE),
    templ(KW_SOUND, dm2_sound_template, HINT_DM2_SOUND),
    templ(KW_SERVERDATA, dm2_serverdata_template),
    templ(KW_TEMP_ENTITY, dm2_temp_entity_template),
    templ(KW_SPAWNBASELINE, dm2_entity_template, HINT_DM2_ENTITY),
    templ(KW_DOWNLOAD, download_template),
    message(KW_PLAYERINFO, SHAPE_NONE, HINT_NONE, HINT_DM2_PLAYERINFO),
    templ(KW_PLAYERINFO, dm2_playerinfo_template, HINT_DM2_PLAYERINFO),
    message(KW_PACKETENTITIES, SHAPE_NONE, HINT_NONE, HINT_DM2_PACKETENTITIES),
    list_of(KW_PACKETENTITIES, dm2_packetentity_form, HINT_DM2_PACKETENTITIES),
    message(KW_DELTAPACKETENTITIES),
    special(KW_DELTAPACKETENTITIES, CONTENT_ONE_DATA, HINT_MESSAGE),
};

}  // namespace grammar
