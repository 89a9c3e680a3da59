// The DEM text grammar: the messages of a `block`, their templates and the
// packed fields a DEM writer holds fewer values in than the hint says. The
// parser walks these tables; the decoder proves at compile time that it
// gives every message the hint the grammar gives it.
#pragma once

#include "dem/dem_hints.h"
#include "tree/text_grammar.h"

namespace grammar {

// The packed DEM fields.
inline constexpr value_limit bits4 = {0, 15, "4-bit"};
// A clientdata view value (the punch angles too) is one signed byte.
inline constexpr value_limit signed_byte = {-128, 127, "signed byte"};
// clientdata item numbers: weapons 1 to 9, ammo types 1 to 4, armour types
// 1 to 3, keys 1 and 2, power-ups 1 to 4, runes 1 to 4.
inline constexpr value_limit weapon_items = {1, 9, "item bit"};
inline constexpr value_limit four_items = {1, 4, "item bit"};
inline constexpr value_limit three_items = {1, 3, "item bit"};
inline constexpr value_limit two_items = {1, 2, "item bit"};


// The channel (3 bits) and the entity (13 bits) of sound and stopsound
// share one short, which their writers pack; the entity has no hint.
inline constexpr template_entry dem_packed_channel = req(KW_CHANNEL, bits3);
inline constexpr template_entry dem_packed_entity = {KW_ENTITY, true, SHAPE_INT, HINT_NONE, bits13};
inline constexpr template_entry dem_stopsound_pair[] = {dem_packed_channel, dem_packed_entity};
inline constexpr template_entry dem_updatestat_pair[] = {req(KW_INDEX), req(KW_VALUE)};
inline constexpr template_entry updatename_pair[] = {req(KW_PLAYER), req(KW_NETNAME)};
// The two colours share one byte, four bits each.
inline constexpr template_entry updatecolors_pair[] = {req(KW_PLAYER), req(KW_COLORS, bits4)};
inline constexpr template_entry cdtrack_pair[] = {req(KW_FROMTRACK), req(KW_TOTRACK)};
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
inline constexpr template_entry spawnstaticsound2_template[] = {
    req(KW_ORIGIN), req(KW_SOUNDNUM, SHAPE_INT, HINT_SHORT), req(KW_VOL), req(KW_ATTENUATION),
};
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
// `frame` and `effects` are one byte each in a DEM entity update.
inline constexpr template_entry updateentity_template[] = {
    req(KW_ENTITY), opt(KW_MODELINDEX), opt(KW_FRAME, SHAPE_INT, HINT_BYTE), opt(KW_COLORMAP), opt(KW_SKIN),
    opt(KW_EFFECTS, SHAPE_INT, HINT_BYTE), opt(KW_ORIGIN_X), opt(KW_ORIGIN_Y), opt(KW_ORIGIN_Z), opt(KW_ANGLES_1),
    opt(KW_ANGLES_2), opt(KW_ANGLES_3), opt(KW_ALPHA), opt(KW_SCALE), opt(KW_FRAME2), opt(KW_MODELINDEX2),
    opt(KW_LERPFINISH), opt(KW_NEW), opt(KW_MASK),
};

// The one `camera` of a DEM `block`, among its messages.
inline constexpr template_entry dem_camera = req(KW_CAMERA);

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

}  // namespace grammar

// The DEM text's top-level statements, for the DEM row.
extern const format_grammar dem_grammar;
