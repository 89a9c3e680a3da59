// Whether the built kelvad can write DEM blocks: until the DEM block writer
// is in the library, kelvad links a stand-in that refuses every write with
// "not supported yet", and the tests that need written output skip.
#pragma once

#include <string>

#include "support/process.h"

inline bool kelvad_can_write() {
    static const bool can_write = [] {
        temp_dir dir;
        process_result result = run_process(KELVAD_BIN, {}, "c -1\nq\n", dir.path);
        return result.status == 0;
    }();
    return can_write;
}

constexpr const char* writer_pending_note = "the DEM block writer is not in the library yet";
