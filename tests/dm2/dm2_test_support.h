// Helpers of the DM2 tests: the real recordings of the shared demo folder,
// and blocks built from bytes. The byte builders and dump_tree come from
// the DEM test helpers.
#pragma once

#include <memory>
#include <string>

#include "dem/dem_test_support.h"
#include "dm2/dm2.h"

// The real recordings of the shared demo folder, checked by hand over each
// file's length fields and serverdata. The real-demo tests take what they
// expect from here and assert how much they checked.
struct real_dm2_recording {
    const char* name;
    int protocol;  // of its serverdata
    long frames;   // blocks, the end marker included
};
inline constexpr real_dm2_recording real_dm2_recordings[] = {
    {"3zb2ctf.dm2", 34, 1264},
    {"libq2_test.dm2", 34, 30},
    {"mission64_demo1_kmq2proto56.dm2", 56, 341},
    {"q2demo_myr.dm2", 34, 9829},
};
// The row of a file name (without its folder); null for a file not in it.
const real_dm2_recording* real_dm2_recording_named(const std::string& name);
// The paths of the .dm2 files of the shared demo folder, sorted; empty when
// the folder is absent.
std::vector<std::string> real_dm2_paths();

// A record ready for decoding (no file behind it), standing at protocol
// `protocol` as after a serverdata of it.
std::unique_ptr<dm2_record> dm2_test_record(int protocol = 34, const char* name = "test.dm2");

// A buffer holding one block: the length of `messages`, then `messages`.
std::unique_ptr<message_buffer> dm2_block_buffer(const std::string& messages, long offset = 0);

// Decodes `messages` as one block and dumps the block's children.
std::string dm2_decode_messages(dm2_record& record, const std::string& messages);
