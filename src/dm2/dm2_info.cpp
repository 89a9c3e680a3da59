// The one-line summary of a DM2 file. Text is tested first: a file that is
// both a DM2 text and a fitting block chain is reported as text. The frame
// count includes the end marker.
#include "dm2/dm2.h"

void dm2_info(const char* name, const command_options&) {
    if (dm2_detect_text(name)) {
        std::fprintf(stderr, "%s: Quake II (DM2 txt)\n", name);
        return;
    }
    long frames = dm2_detect_binary(name);
    if (frames > 0) {
        std::fprintf(stderr, "%s: Quake II (DM2 bin), %li frames\n", name, frames);
        return;
    }
    report_error(ERR_BAD_DM2, "%s", name);
}
