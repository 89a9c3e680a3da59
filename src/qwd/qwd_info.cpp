// The one-line summary of a QWD file.
#include "qwd/qwd.h"
#include "common/summary.h"

void qwd_info(const char* name, const command_options& options) {
    quake_family_info(name, options, "QWD", "QuakeWorld", qwd_detect_text, qwd_detect_binary, ERR_BAD_QWD);
}
