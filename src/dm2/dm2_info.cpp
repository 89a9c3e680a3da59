// The one-line summary of a DM2 file. Text is tested first: a file that is
// both a DM2 text and a fitting block chain is reported as text. The frame
// count includes the end marker. A recording cut short inside its last
// block is summarised by its complete blocks and where the cut is, and the
// run's exit status tells that the file is damaged. A recording of a
// protocol the conversions refuse says so.
#include "common/summary.h"
#include "dm2/dm2.h"
#include "tree/demo_file.h"

void dm2_info(const char* name, const command_options& options) {
    demo_summary summary = quake_family_summary(name, "DM2", "Quake II", dm2_detect_text, dm2_detect_binary, ERR_BAD_DM2);
    recording_cut cut;
    const bool damaged = summary.error_code != 0 && dm2_find_cut(name, cut);
    if (damaged) summary_set_cut(summary, cut.complete_blocks, cut.offset, cut.present, cut.declared);
    // Only a protocol the conversions refuse is named: the summary of every
    // recording they read stays one line of form and frames.
    if (summary.error_code == 0 && summary.form == "bin") {
        const int protocol = dm2_file_protocol(name);
        if (protocol != 0 && !dm2_protocol_supported(protocol)) {
            summary.protocol = protocol;
            summary.protocol_supported = false;
        }
    }
    summary_print(summary, options);
    if (damaged) run_exit_status_note(ERR_DM2_DAMAGED);
}
