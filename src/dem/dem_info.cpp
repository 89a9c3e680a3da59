// The one-line summary of a DEM file. A recording cut short inside its last
// block is summarised by its complete blocks and where the cut is, and the
// run's exit status tells that the file is damaged.
#include "common/runtime.h"
#include "common/summary.h"
#include "dem/dem.h"

void dem_info(const char* name, const command_options& options) {
    demo_summary summary = quake_family_summary(name, "DEM", "Quake", dem_detect_text, dem_detect_binary, ERR_BAD_DEM);
    dem_layout layout;
    const bool cut = summary.form == "bin" && dem_find_layout(name, layout) && layout.cut.damaged();
    if (cut) {
        summary.cut_offset = layout.cut.offset;
        summary.cut_present = layout.cut.present;
        summary.cut_declared = layout.cut.declared;
    }
    summary_print(summary, options);
    if (cut) run_exit_status_note(ERR_DEM_DAMAGED);
}
