// The one-line summary of a QWD file.
#include "qwd/qwd.h"
#include "tree/demo_file.h"

void qwd_info(const char* name, const command_options&) {
    print_demo_summary(name, "QuakeWorld", "QWD", qwd_detect_text, qwd_detect_binary, ERR_BAD_QWD);
}
