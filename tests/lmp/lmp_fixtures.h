// Builders of small LMP demos and texts for the LMP tests: a fixture is
// made in a temporary folder by the test that needs it, from bytes that
// the test spells out.
#pragma once

#include <sys/types.h>
#include <utime.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "support/process.h"

#include <gtest/gtest.h>

inline std::string hex_of(const std::string& bytes);

using byte_list = std::vector<int>;

// True when the bytes also fit the block layout of a Quake DEM file (a CD
// track text of 0 to 9 bytes, then blocks of a 4-byte length, 12 bytes of
// angles and the messages, ending exactly at the end). The dispatcher tests
// for DEM before it takes a file as LMP, so such a fixture would not reach
// the LMP code at all.
inline bool fits_dem_layout(const std::string& bytes) {
    for (std::size_t track = 0; track <= 9; ++track) {
        std::size_t at = track;
        int blocks = 0;
        while (at < bytes.size()) {
            if (at + 4 > bytes.size()) break;
            std::uint32_t length = 0;
            for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<std::uint8_t>(bytes[at + i]);
            if (length > 65536) break;
            at += 16 + length;
            ++blocks;
        }
        if (at == bytes.size() && blocks > 0) return true;
    }
    return false;
}

// Header bytes, then the tic records, then the end marker 0x80. A fixture
// that fits the DEM layout fails the test that builds it: zorv would take
// it as a DEM file, and the test would not check what it means to.
inline std::string lmp_bytes(const byte_list& header, const std::vector<byte_list>& tics) {
    std::string bytes;
    for (int b : header) bytes += static_cast<char>(b);
    for (const byte_list& tic : tics)
        for (int b : tic) bytes += static_cast<char>(b);
    bytes += '\x80';
    if (fits_dem_layout(bytes)) ADD_FAILURE() << "LMP fixture fits the DEM block layout: " << hex_of(bytes);
    return bytes;
}

// Lines joined with CR LF, the last one ended too.
inline std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The lines of a CR LF text, without their ends.
inline std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The data lines of an LMP text, between DataStart and DataEnd.
inline std::vector<std::string> data_lines(const std::string& text) {
    std::vector<std::string> all = text_lines(text), data;
    bool inside = false;
    for (const std::string& line : all) {
        if (line == "DataEnd") break;
        if (inside) data.push_back(line);
        if (line == "DataStart") inside = true;
    }
    return data;
}

// Header layouts of the fixtures. Each is chosen so that detection is
// unambiguous whatever the number of records.
// DOOM 1.9, episode 2 (so DOOM, not DOOM II), one player.
inline byte_list doom_header(int players = 1, int view = 0) {
    return {109, 2, 2, 3, 0, 0, 0, 0, view, 1, players > 1 ? 1 : 0, players > 2 ? 1 : 0, players > 3 ? 1 : 0};
}
// Heretic, episode 2 (never Hexen); the tests force the game with -g.
inline byte_list heretic_header() { return {2, 2, 4, 1, 0, 0, 0}; }
// Hexen 1.1, map 12 (never DOOM before 1.4 or Heretic).
inline byte_list hexen11_header(const std::vector<std::pair<int, int>>& players) {
    byte_list header = {2, 1, 12};
    for (int i = 0; i < 8; ++i) {
        header.push_back(0);
        header.push_back(0);
    }
    for (auto [number, player_class] : players) {
        header[3 + 2 * number] = 1;
        header[4 + 2 * number] = player_class;
    }
    return header;
}
inline byte_list strife_header() { return {101, 2, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}; }

// A Boom/MBF family header: version, signature, compatibility byte (not
// for LxDoom's 203 and MBF21), skill, episode, map, deathmatch, view player,
// the option block (respawn at 6, or at 3 for MBF21, whose block ends in
// the count of its 25 compatibility bytes), and 32 present flags.
inline byte_list extended_header(int version, int players = 1, int view = 0, bool lxdoom = false) {
    byte_list h = {version};
    byte_list boom = {0x1D, 'B', 'o', 'o', 'm', 0xE6}, mbf = {0x1D, 'M', 'B', 'F', 0xE6, 0};
    const byte_list& signature = version <= 202 || lxdoom ? boom : mbf;
    h.insert(h.end(), signature.begin(), signature.end());
    if (version != 221 && !lxdoom) h.push_back(0);
    h.insert(h.end(), {2, 2, 3, 0, view});
    byte_list options(version == 221 ? 46 : version == 200 ? 256 : 64, 0);
    if (version == 221) options[20] = 25;
    options[0] = 1;  // monsters remember
    h.insert(h.end(), options.begin(), options.end());
    for (int i = 0; i < 32; ++i) h.push_back(i < players ? 1 : 0);
    return h;
}

inline std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
        text += ' ';
    }
    return text;
}

// Sets the file's modification time to mid-June of `year`: where nothing
// else decides between Heretic and Hexen 1.1, the year does.
inline void set_year(const std::string& path, int year) {
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = 5;
    when.tm_mday = 15;
    utimbuf times{};
    times.actime = times.modtime = std::mktime(&when);
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}
