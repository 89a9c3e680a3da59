// The one reader of little-endian numbers in stored bytes: every file
// format here keeps its multi-byte numbers low byte first, whatever the
// machine.
#pragma once

#include <cstdint>

inline std::uint16_t load_le16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t load_le32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The two's-complement readings of the same bytes.
inline std::int16_t load_le16_signed(const std::uint8_t* bytes) { return static_cast<std::int16_t>(load_le16(bytes)); }
inline std::int32_t load_le32_signed(const std::uint8_t* bytes) { return static_cast<std::int32_t>(load_le32(bytes)); }
