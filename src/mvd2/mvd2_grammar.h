// The MVD2 text grammar: the operations of an `mvd2block` and their
// templates. The payloads of `unicast` and `multicast` are DM2 messages,
// parsed with the DM2 message forms (dm2_grammar.h).
#pragma once

#include "dm2/dm2_grammar.h"
#include "mvd2/mvd2_hints.h"
#include "tree/text_grammar.h"

namespace grammar {

// A player of a frame: its slot, `remove` when it leaves, and the fields
// that changed. The origin and the view angles are split as in the stream:
// x and y, then z; pitch and yaw, then roll (`angles_3`).
inline constexpr template_entry mvd2_player_template[] = {
    req(KW_CLIENT, SHAPE_INT, HINT_BYTE),
    opt(KW_REMOVE),
    opt(KW_PM_TYPE),
    opt(KW_ORIGIN, SHAPE_REALS, HINT_COORD),
    opt(KW_ORIGIN_Z),
    opt(KW_VIEWOFFSET),
    opt(KW_VIEWANGLES, SHAPE_REALS, HINT_ANGLE16),
    opt(KW_ANGLES_3, SHAPE_REAL, HINT_ANGLE16),
    opt(KW_KICK_ANGLES),
    opt(KW_GUNINDEX),
    opt(KW_GUNFRAME),
    opt(KW_GUNOFFSET),
    opt(KW_GUNANGLES),
    opt(KW_BLEND),
    opt(KW_FOV),
    opt(KW_RDFLAGS),
    opt(KW_STATS),
};
inline constexpr statement_form mvd2_player_form = templ(KW_PLAYER, mvd2_player_template, HINT_NONE);

// A sound: its recorded flags where they differ from its fields', the
// operation's extra bits, then the fields; the channel and the entity
// share a word.
inline constexpr template_entry mvd2_sound_template[] = {
    opt(KW_MASK, SHAPE_INT, HINT_BYTE),
    {KW_FLAG, false, SHAPE_INT, HINT_NONE, bits3},
    req(KW_SOUNDNUM),
    opt(KW_VOL),
    opt(KW_ATTENUATION),
    opt(KW_TIMEOFS),
    req(KW_CHANNEL, bits3),
    {KW_ENTITY, true, SHAPE_INT, HINT_NONE, bits13},
};

// The fields that open a `serverdata`, in their order; `protocolflags`
// may be left out where it is 0 before version 2012.
inline constexpr template_entry mvd2_serverdata_fields[] = {
    req(KW_SERVERVERSION),
    req(KW_VERSION, SHAPE_INT, HINT_SHORT),
    opt(KW_PROTOCOLFLAGS, SHAPE_INT, HINT_SHORT),
    req(KW_KEY),
    req(KW_GAME),
    req(KW_CLIENT),
};
inline constexpr template_entry mvd2_unicast_client = req(KW_CLIENT, SHAPE_INT, HINT_BYTE);
inline constexpr template_entry mvd2_reliable = opt(KW_RELIABLE, SHAPE_NONE, HINT_NONE);
inline constexpr value_limit mvd2_multicast_types = {0, 2, "0-to-2"};
inline constexpr template_entry mvd2_multicast_type = {KW_TYPE, true, SHAPE_INT, HINT_NONE, mvd2_multicast_types};
inline constexpr template_entry mvd2_leaf = req(KW_LEAF, SHAPE_INT, HINT_SHORT);
inline constexpr template_entry mvd2_areas = req(KW_AREAS);

inline constexpr statement_form mvd2_configstring_form = pair(KW_CONFIGSTRING, configstring_pair, HINT_NONE);

// The operations of an `mvd2block` that have a form of the engine;
// `serverdata`, `frame`, `unicast` and `multicast` are parsed by
// mvd2_parse.cpp.
inline constexpr statement_form mvd2_messages[] = {
    message(KW_NOP, SHAPE_NONE, HINT_NONE, HINT_MVD2_NOP),
    pair(KW_CONFIGSTRING, configstring_pair, HINT_MVD2_CONFIGSTRING),
    pair(KW_PRINT, print_pair, HINT_MVD2_PRINT),
    templ(KW_SOUND, mvd2_sound_template, HINT_MVD2_SOUND),
};
// The entity list of a frame: empty, or its `packetentity` blocks.
inline constexpr statement_form mvd2_entity_lists[] = {
    message(KW_PACKETENTITIES, SHAPE_NONE, HINT_NONE, HINT_NONE),
    list_of(KW_PACKETENTITIES, dm2_packetentity_form, HINT_NONE),
};

}  // namespace grammar

// The MVD2 text's top-level statements, for the MVD2 row.
extern const format_grammar mvd2_grammar;
