// The DM2 text grammar: the messages of a `block` and their templates. The
// parser walks these tables; the decoder proves at compile time that it
// gives every message the hint the grammar gives it.
#pragma once

#include "dm2/dm2_hints.h"
#include "tree/text_grammar.h"

namespace grammar {

inline constexpr template_entry download_template[] = {req(KW_SIZE), req(KW_PERCENT), opt(KW_DATA)};

inline constexpr template_entry muzzleflash_pair[] = {req(KW_ENTITY), req(KW_VALUE, SHAPE_INT, HINT_BYTE)};
inline constexpr template_entry configstring_pair[] = {req(KW_INDEX, SHAPE_INT, HINT_SHORT), req(KW_STRING)};
// A `frame` block holds `connected` (its last entry) or not.
inline constexpr template_entry dm2_frame_template[] = {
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

// The statement a message of a DM2 `block` may follow.
inline constexpr template_entry dm2_unicast = req(KW_UNICAST);

// The messages of a DM2 `block` (each may follow a `unicast` statement).
inline constexpr statement_form dm2_messages[] = {
    message(KW_BAD),
    message(KW_NOP),
    message(KW_DISCONNECT),
    message(KW_RECONNECT),
    message(KW_STUFFTEXT, SHAPE_STRING, HINT_STRING),
    message(KW_CENTERPRINT, SHAPE_STRING, HINT_STRING),
    message(KW_LAYOUT, SHAPE_STRING, HINT_STRING),
    message_of_count(KW_INVENTORY, SHAPE_INTS, HINT_SHORT, DM2_INVENTORY_SIZE),
    message(KW_FRAME, SHAPE_INT, HINT_LONG),
    with_last(KW_FRAME, dm2_frame_template, HINT_DM2_FRAME),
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

// The DM2 text's top-level statements, for the DM2 row.
extern const format_grammar dm2_grammar;
