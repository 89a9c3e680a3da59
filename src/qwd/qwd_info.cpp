// The one-line summary of a QWD file. A recording cut short inside its last
// block is summarised by its complete blocks and where the cut is, and the
// run's exit status tells that the file is damaged.
#include "qwd/qwd.h"
#include "common/summary.h"
#include "tree/demo_file.h"

void qwd_info(const char* name, const command_options& options) {
    demo_summary summary =
        quake_family_summary(name, "QWD", "QuakeWorld", qwd_detect_text, qwd_detect_binary, ERR_BAD_QWD);
    recording_cut cut;
    const bool damaged = summary.error_code != 0 && qwd_find_cut(name, cut);
    if (damaged) summary_set_cut(summary, cut.complete_blocks, cut.offset, cut.present, cut.declared);
    summary_print(summary, options);
    if (damaged) run_exit_status_note(ERR_QWD_DAMAGED);
}
