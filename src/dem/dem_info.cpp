// The one-line summary of a DEM file.
#include "common/runtime.h"
#include "dem/dem.h"
#include "tree/demo_file.h"

void dem_info(const char* name, const command_options&) {
    print_demo_summary(name, "Quake", "DEM", dem_detect_text, dem_detect_binary, ERR_BAD_DEM);
}
