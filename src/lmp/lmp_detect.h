// Internals of LMP game detection, exposed for the tests.
#pragma once

#include <cstddef>
#include <cstdint>

// Content evidence between Heretic and Hexen 1.1, whose file sizes always
// agree: GAME_HERETIC, GAME_HEXEN_11, or 0 when the bytes give none.
// `data` holds the first `size` bytes of the file.
std::uint32_t lmp_heretic_hexen_evidence(const std::uint8_t* data, std::size_t size);

// True for a version byte of a later engine's extended header (a byte of
// 200 or more followed by 0x1D and a signature), which is not the 13-byte
// layout.
bool lmp_is_extended_format(const std::uint8_t* data, std::size_t size);

struct lmp_file;
// The games a prefixed demo may be when its bytes do not decide: those
// whose layout reads its records to the end marker.
std::uint32_t lmp_prefixed_candidates(lmp_file& file);
