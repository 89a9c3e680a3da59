// The QWD text grammar: the messages of an `sblock`, the statement of a
// `connless` block, the block headers and the movement command of a
// `cblock`. The parser walks these tables; the decoder proves at compile
// time that it gives every message the hint the grammar gives it.
#pragma once

#include "qwd/qwd_hints.h"
#include "tree/text_grammar.h"

namespace grammar {

//
// The QWD templates give their fields the hints the QWD decoder gives, so
// that a parsed tree and a decoded one are alike.

// The packed fields: the channel (3 bits) with a 10-bit entity in sound,
// with a 13-bit entity in stopsound; the 9-bit entity number of an entity
// update; a nail's origin, 12 bits of 2 units from -4096.
inline constexpr value_limit bits10 = {0, 1023, "10-bit"};
inline constexpr value_limit bits9 = {0, 511, "9-bit"};
// With the extensions an entity number takes two more bits (512, 1024).
inline constexpr value_limit bits11 = {0, 2047, "11-bit"};
inline constexpr value_limit nail_axis = {-4096, 4095, "12-bit"};
inline constexpr template_entry qwd_packed_channel = {KW_CHANNEL, true, SHAPE_INT, HINT_NONE, bits3};

inline constexpr template_entry qwd_updatestat_pair[] = {req(KW_INDEX), req(KW_VALUE, SHAPE_INT, HINT_BYTE)};
inline constexpr template_entry updatestatlong_pair[] = {req(KW_INDEX), req(KW_VALUE)};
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
// Protocol 24 and older send no `uk_floats`. `extensions` holds the tag
// pairs before the protocol number; where their words hold a bit of unknown
// layouts, the bytes after `game` are kept as `data`.
inline constexpr template_entry qwd_serverdata_template[] = {
    req(KW_SERVERVERSION), opt(KW_EXTENSIONS), req(KW_AGE), req(KW_GAME),
    opt(KW_CLIENT, SHAPE_INT, HINT_BYTE), opt(KW_MAPNAME), opt(KW_UK_FLOATS),
    opt(KW_DATA, SHAPE_BYTES_OR_NONE, HINT_MESSAGE),
};
// setangle with the reason byte of the extensions.
inline constexpr template_entry qwd_setangle_template[] = {req(KW_REASON), req(KW_ANGLES, SHAPE_REAL3, HINT_ANGLE)};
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
    opt(KW_SCALE), opt(KW_ALPHA), opt(KW_FATNESS), opt(KW_HULLSIZE), opt(KW_COLORMOD),
};
inline constexpr template_entry nail_template[] = {
    {KW_ORIGIN, true, SHAPE_INT3, HINT_SHORT, nail_axis}, req(KW_ANGLES_1, SHAPE_REAL, HINT_FLOAT), req(KW_ANGLES_2),
};
inline constexpr statement_form nail_form = templ(KW_NAIL, nail_template, HINT_NONE);
// Every field of an entity update but the coordinates and angles is one
// byte (the model a short with the extensions); the extension fields
// follow; `mask` keeps the bit field as recorded where its fields would
// give another.
inline constexpr template_entry qwd_entity_template[] = {
    {KW_ENTITY, true, SHAPE_INT, HINT_BYTE, bits11}, opt(KW_REMOVE), opt(KW_MODELINDEX, SHAPE_INT, HINT_SHORT),
    opt(KW_FRAME, SHAPE_INT, HINT_BYTE), opt(KW_COLORMAP), opt(KW_SKIN), opt(KW_EFFECTS, SHAPE_INT, HINT_BYTE),
    opt(KW_ORIGIN_X), opt(KW_ORIGIN_Y), opt(KW_ORIGIN_Z), opt(KW_ANGLES_1), opt(KW_ANGLES_2), opt(KW_ANGLES_3),
    opt(KW_SCALE), opt(KW_ALPHA), opt(KW_FATNESS), opt(KW_DRAWFLAGS), opt(KW_ABSLIGHT), opt(KW_COLORMOD),
    opt(KW_DPFLAGS), opt(KW_TAGINFO), opt(KW_LIGHT), opt(KW_EFFECTS16), opt(KW_MASK),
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
    templ(KW_SETANGLE, qwd_setangle_template),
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
    field_and_list(KW_DELTAPACKETENTITIES, qwd_delta_frame, qwd_deltapacketentity_form, HINT_QWD_DELTAPACKETENTITIES),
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
    opt(KW_FIRE), opt(KW_JUMP), opt(KW_FLAG), opt(KW_IMPULSE), opt(KW_IMPULSE_PRED), req(KW_UK_ANGLES),
};
// The type of the temporary node the header is checked on: no keyword has it.
constexpr int QWD_HEADER_NODE_TYPE = 24;

}  // namespace grammar

// The QWD text's top-level statements, for the QWD row.
extern const format_grammar qwd_grammar;
