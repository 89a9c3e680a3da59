// Builds DEM file bytes for the cutter tests: blocks of a few simple
// messages whose binary form the DEM block writer reproduces exactly, so
// that an expected output file can be built the same way.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dem_bytes {

inline std::string long_bytes(std::int32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
    return out;
}

inline std::string float_bytes(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return long_bytes(static_cast<std::int32_t>(bits));
}

inline std::string byte(int v) { return std::string(1, static_cast<char>(v & 0xFF)); }

// Messages (id byte first).
inline std::string time(float seconds) { return byte(7) + float_bytes(seconds); }
inline std::string nop() { return byte(1); }
inline std::string print(const std::string& text) { return byte(8) + text + byte(0); }
inline std::string updatename(int player, const std::string& name) { return byte(13) + byte(player) + name + byte(0); }
inline std::string updatecolors(int player, int colors) { return byte(17) + byte(player) + byte(colors); }

struct angles {
    float a = 0.0f, b = 0.0f, c = 0.0f;
};

// One block: message length, three view angles, the messages.
inline std::string block(const std::string& messages, angles view = {}) {
    return long_bytes(static_cast<std::int32_t>(messages.size())) + float_bytes(view.a) + float_bytes(view.b) +
           float_bytes(view.c) + messages;
}

// A frame of the test file described by its parts, so that the same frame
// can be written again with other time stamps.
struct frame {
    angles view;
    std::vector<float> times;   // the time messages, in order, before `rest`
    std::string rest;           // the other messages
    std::string bytes_with_time(float stamp) const {
        std::string messages;
        for (std::size_t i = 0; i < times.size(); ++i) messages += time(stamp);
        return block(messages + rest, view);
    }
    std::string bytes() const {
        std::string messages;
        for (float t : times) messages += time(t);
        return block(messages + rest, view);
    }
    bool empty() const { return times.empty() && rest.empty(); }
};

}  // namespace dem_bytes
