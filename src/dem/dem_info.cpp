// The one-line summary of a DEM file.
#include "common/runtime.h"
#include "common/summary.h"
#include "dem/dem.h"

void dem_info(const char* name, const command_options& options) {
    quake_family_info(name, options, "DEM", "Quake", dem_detect_text, dem_detect_binary, ERR_BAD_DEM);
}
