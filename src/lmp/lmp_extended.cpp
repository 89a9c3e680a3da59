// Layouts of the extended demo headers: a version byte of 200 or more, six
// signature bytes (0x1D "Boom" 0xE6 or 0x1D "MBF" 0xE6 0), a compatibility
// byte for most versions, skill, episode, map, deathmatch and view player,
// an option block (respawn, fast and nomonsters among the game options),
// and a player area of 32 present flags.
#include "lmp/lmp_extended.h"

#include <cstring>

namespace {

constexpr std::uint8_t boom_signature[LMP_SIGNATURE_SIZE] = {0x1D, 'B', 'o', 'o', 'm', 0xE6};
constexpr std::uint8_t mbf_signature[LMP_SIGNATURE_SIZE] = {0x1D, 'M', 'B', 'F', 0xE6, 0};

// LxDoom's 203 is told from MBF's by the signature: "Boom", no
// compatibility byte.
bool is_lxdoom(const std::uint8_t* h) { return h[0] == 203 && h[2] == 'B'; }

int option_block_size(const std::uint8_t* h) {
    if (h[0] == 200) return 256;
    if (h[0] == 221) return 21 + h[7 + 5 + 20];  // the count of compatibility bytes that follow
    return 64;
}

}  // namespace

bool lmp_is_extended_version(std::uint8_t version) {
    return (version >= 200 && version <= 203) || (version >= 210 && version <= 214) || version == 221;
}

bool lmp_has_long_tics(std::uint8_t version) { return version == 111 || version == 214 || version == 221; }

int lmp_extended_fields_offset(const std::uint8_t* h) { return h[0] == 221 || is_lxdoom(h) ? 7 : 8; }

int lmp_extended_respawn_offset(const std::uint8_t* h) {
    return lmp_extended_fields_offset(h) + 5 + (h[0] == 221 ? 3 : 6);
}

int lmp_extended_header_size(const std::uint8_t* h, std::size_t available) {
    if (available < 1 || !lmp_is_extended_version(h[0])) return 0;
    // The option count of 221 lies at offset 32.
    if (available < 33) return 0;
    int size = lmp_extended_fields_offset(h) + 5 + option_block_size(h) + LMP_EXTENDED_PLAYER_AREA;
    return static_cast<std::size_t>(size) <= available && size <= LMP_MAX_HEADER ? size : 0;
}

const char* lmp_extended_name(const std::uint8_t* h) {
    bool compatibility = h[0] <= 202 && h[7] != 0;
    switch (h[0]) {
    case 111: return "1.91 longtics";
    case 200:
    case 201: return compatibility ? "boom compatibility" : "boom v2.01";
    case 202: return compatibility ? "boom compatibility" : "boom v2.02";
    case 203: return is_lxdoom(h) ? "lxdoom v1.3.2+" : "MBF";
    case 210: return "PrBoom v2.1.0-2.1.1";
    case 211: return "PrBoom v2.1.2-v2.2.6";
    case 212: return "PrBoom v2.3.x";
    case 213: return "PrBoom 2.4.0";
    case 214: return "Current PrBoom";
    case 221: return "MBF21";
    default: return "";
    }
}

void lmp_complete_extended_header(std::uint8_t* h) {
    static constexpr std::uint8_t blank[LMP_SIGNATURE_SIZE] = {};
    if (std::memcmp(h + 1, blank, LMP_SIGNATURE_SIZE) != 0) return;
    std::memcpy(h + 1, h[0] <= 202 ? boom_signature : mbf_signature, LMP_SIGNATURE_SIZE);
    if (h[0] == 221 && h[32] == 0) h[32] = 25;
}
