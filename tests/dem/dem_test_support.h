// Helpers of the DEM tests: the table of real recordings and blocks built
// from bytes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dem/dem.h"
#include "support/tree_dump.h"

// The real recordings of the shared demo folder, checked by hand over each
// file's serverinfo and length fields. The real-demo tests take what they
// expect from here and assert how much they checked, so that a decoder that
// misreads a file cannot leave them green by checking nothing.
struct real_dem_recording {
    const char* name;
    int protocol;    // of its first serverinfo
    long blocks;     // of its binary layout (its complete blocks when cut short)
    long decodable;  // blocks the decoder reads before the first it cannot (or the cut)
    long cut_offset = -1;  // cut short: where its cut last block starts
};
// The protocol 999 recording uses message layouts of its own from its fourth
// block on (wider coords and angles); the protocol 666 one happens to stay
// within protocol 15's; the truncated one is cut inside its last block.
inline constexpr real_dem_recording real_dem_recordings[] = {
    {"amiga_camper_2levels.dem", 15, 8281, 8281}, {"librequake_demo3_rmq999.dem", 999, 1238, 1238},
    {"mikebot9_truncated.dem", 15, 2819, 2819, 890160},        {"obots_dm1sk2.dem", 15, 18668, 18668},
    {"quake101_demo1.dem", 15, 1324, 1324},       {"vgio_fitz666_test.dem", 666, 168, 168},
};
// The row of a file name (without its folder); null for a file not in it.
const real_dem_recording* real_dem_recording_named(const std::string& name);
// The recordings of the shared demo folder that the table names, sorted;
// other files there are noted in the test's log and left out.
std::vector<std::filesystem::path> real_dem_files();

// A record ready for decoding (no file behind it).
std::unique_ptr<dem_record> test_record(const char* name = "test.dem");

// A buffer holding one block: length, angles 0 0 0, then `messages`.
std::unique_ptr<message_buffer> block_buffer(dem_record& record, const std::string& messages, long offset = 0);

// Decodes every message of `messages` as one block and dumps the block's
// children after the camera.
std::string decode_messages(dem_record& record, const std::string& messages);

