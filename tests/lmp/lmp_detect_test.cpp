// Recognition of version-less LMP files (old DOOM, Heretic, Hexen) on real
// tic data: pieces of real recordings whose sizes fit several layouts must
// be read as their own game or refused as undecided, never as another game
// and never as a Quake-family file that happens to fit.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <utime.h>

#include <bit>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "dem/dem.h"
#include "dm2/dm2.h"
#include "lmp/lmp.h"
#include "lmp/lmp_fixtures.h"
#include "qwd/qwd.h"
#include "support/process.h"

namespace {

// How many of the version-less layouts (old DOOM, Heretic, Hexen 1.0 and
// 1.1) fit a file of `size` bytes.
int fitting_layouts(std::size_t size) {
    const std::uint32_t games =
        lmp_games_by_size(static_cast<std::int64_t>(size)) & (GAME_DOOM_OLD | GAME_HERETIC | GAME_HEXEN_10 | GAME_HEXEN_11);
    return std::popcount(games);
}

// The header and whole tic records of a recording, without its end marker.
struct source {
    std::string name;
    std::uint32_t game;
    std::size_t record;
    std::string head;   // the version-less header
    std::string tics;   // whole records up to the end marker
};

// A DOOM 1.9 recording becomes an old DOOM one: the 13-byte header loses
// its version and options, the tics stay as they are.
bool read_source(const std::filesystem::path& path, const std::string& folder, source& out) {
    const std::string bytes = read_file(path.string());
    out.name = path.filename().string();
    std::size_t header = 0;
    if (folder == "lmp-doom") {
        // The old layout knows DOOM's maps only: none of DOOM II beyond 9.
        if (bytes.size() < 14 || static_cast<unsigned char>(bytes[0]) != 109 || bytes[3] >= 10) return false;
        out.game = GAME_DOOM_OLD;
        out.record = 4;
        out.head = bytes.substr(1, 3) + bytes.substr(9, 4);
        header = 13;
    } else {
        out.game = folder == "lmp-heretic" ? GAME_HERETIC : GAME_HEXEN_11;
        out.record = 6;
        header = out.game == GAME_HERETIC ? 7 : 19;
        if (bytes.size() < header || (static_cast<unsigned char>(bytes[3]) & LMP_RAVEN_LONG_TICS)) return false;
        out.head = bytes.substr(0, header);
    }
    std::size_t at = header;
    while (at + out.record <= bytes.size() && static_cast<unsigned char>(bytes[at]) != 0x80) at += out.record;
    out.tics = bytes.substr(header, at - header);
    return true;
}


}  // namespace

TEST(LmpDetect, PiecesOfRealRecordingsAreTheirGameOrUndecided) {
    const std::string root = shared_demos_dir();
    if (root.empty()) GTEST_SKIP() << "no real demo folder beside the repository";
    install_throwing_fatal_hook();
    std::vector<source> sources;
    for (const char* folder : {"lmp-doom", "lmp-heretic", "lmp-hexen"}) {
        const std::filesystem::path dir = std::filesystem::path(root) / folder;
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            source s;
            if (entry.path().extension() == ".lmp" && read_source(entry.path(), folder, s)) sources.push_back(s);
        }
    }
    if (sources.empty()) GTEST_SKIP() << "no version-less real recordings";

    temp_dir dir;
    const std::string path = dir.file("piece.lmp");
    long pieces = 0, recognised = 0, undecided = 0;
    for (const source& s : sources) {
        const std::size_t records = s.tics.size() / s.record;
        // Every short piece, then about sixty spread over the whole demo.
        std::vector<std::size_t> counts;
        for (std::size_t k = 1; k < records && k < 40; ++k) counts.push_back(k);
        for (std::size_t k = 40; k <= records; k += records / 60 + 1) counts.push_back(k);
        for (std::size_t k : counts) {
            const std::string bytes = s.head + s.tics.substr(0, k * s.record) + "\x80";
            if (fitting_layouts(bytes.size()) < 2) continue;
            write_file(path, bytes);
            // A late year: the last resort between Heretic and Hexen favours Hexen.
            set_year(path, 2020);
            ++pieces;
            SCOPED_TRACE(s.name + " cut to " + std::to_string(bytes.size()) + " bytes");
            EXPECT_EQ(dem_detect_binary(path.c_str()), 0);
            EXPECT_EQ(qwd_detect_binary(path.c_str()), 0);
            EXPECT_EQ(dm2_detect_binary(path.c_str()), 0);
            lmp_file file;
            lmp_open(file, path.c_str(), "rb");
            int error = 0;
            const std::uint32_t game = lmp_try_detect_game(file, error);
            lmp_close(file);
            if (game == s.game) {
                ++recognised;
            } else {
                EXPECT_EQ(game, 0u) << "read as another game";
                EXPECT_EQ(error, ERR_UNKNOWN_GAME_TYPE);
                // Long pieces carry enough evidence to decide.
                EXPECT_LT(bytes.size(), 2000u) << "left undecided";
                ++undecided;
            }
        }
    }
    std::printf("[ checked  ] %ld pieces of %zu real recordings that fit several layouts: %ld read as their game, "
                "%ld undecided, none as another game or a Quake file\n",
                pieces, sources.size(), recognised, undecided);
}
