// The demo headers of later DOOM engines: the Boom, MBF and PrBoom family
// (version bytes 200 to 214), MBF21 (221), and the two-byte turns of
// version 111 and of those that carry them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lmp/lmp.h"

// The bytes every extended header starts with after its version byte.
constexpr std::size_t LMP_SIGNATURE_SIZE = 6;
// Present flags in an extended header: 32 bytes, of which DOOM uses 4.
constexpr int LMP_EXTENDED_PLAYER_AREA = 32;

// True for a version byte with an extended header of a known layout.
bool lmp_is_extended_version(std::uint8_t version);
// True for a version byte whose records carry two-byte turns.
bool lmp_has_long_tics(std::uint8_t version);

// The size of the extended header starting at `h` (of `available` bytes),
// or 0 when its layout is not known or it does not fit.
int lmp_extended_header_size(const std::uint8_t* h, std::size_t available);

// The offset of the skill byte: after the version, the signature and, for
// most versions, a compatibility byte.
int lmp_extended_fields_offset(const std::uint8_t* h);

// Offset of the respawn byte in the option block (fast and nomonsters
// follow it).
int lmp_extended_respawn_offset(const std::uint8_t* h);

// The name of the engine family and compatibility level of an extended
// header or of version 111.
const char* lmp_extended_name(const std::uint8_t* h);

// Fills the signature (and MBF21's option count) of an extended header
// whose bytes were not given, so that its layout is known.
void lmp_complete_extended_header(std::uint8_t* h);
