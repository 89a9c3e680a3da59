// The one-line summary of a DEM file. Text is tested first: a file that is
// both a DEM text and a fitting block chain is reported as text.
#include "common/runtime.h"
#include "dem/dem.h"

void dem_info(const char* name, const command_options&) {
    if (dem_detect_text(name)) {
        std::fprintf(stderr, "%s: Quake (DEM txt)\n", name);
        return;
    }
    long frames = dem_detect_binary(name);
    if (frames > 0) {
        std::fprintf(stderr, "%s: Quake (DEM bin), %li frames\n", name, frames);
        return;
    }
    report_error(ERR_BAD_DEM, "%s", name);
}
