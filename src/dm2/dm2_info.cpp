// The one-line summary of a DM2 file. Text is tested first: a file that is
// both a DM2 text and a fitting block chain is reported as text. The frame
// count includes the end marker.
#include "common/summary.h"
#include "dm2/dm2.h"

void dm2_info(const char* name, const command_options& options) {
    quake_family_info(name, options, "DM2", "Quake II", dm2_detect_text, dm2_detect_binary, ERR_BAD_DM2);
}
