// The one-line summary of a QWD file. A recording cut short inside its last
// block is summarised by its complete blocks and where the cut is, and the
// run's exit status tells that the file is damaged.
#include <memory>

#include "qwd/qwd.h"
#include "common/summary.h"
#include "tree/demo_file.h"

namespace {

// The extensions of the first serverdata among the first blocks, found
// where a server packet starts with one: its tag pairs before the protocol
// number.
constexpr long BLOCKS_LOOKED_AT = 64;
constexpr int SERVERDATA_ID = 11;

void add_extensions(demo_summary& summary, const char* name) {
    qwd_record record;
    qwd_open(record, name, "rb");
    auto buffer = std::make_unique<message_buffer>();
    for (long block = 0; block < BLOCKS_LOOKED_AT && qwd_more_blocks(record); ++block) {
        qwd_read_block(record, *buffer);
        constexpr std::size_t first_message = QWD_SERVER_HEADER_SIZE + 8;
        if (buffer->data[4] != QWD_SERVER_BLOCK || buffer->size <= first_message ||
            buffer->data[first_message] != SERVERDATA_ID)
            continue;
        buffer->position = first_message + 1;
        std::uint32_t words[3] = {};
        bool announced[3] = {};
        std::uint32_t tag = read_u32(*buffer);
        for (int word = qwd_tag_word(tag); word >= 0 && !buffer->overrun; word = qwd_tag_word(tag)) {
            words[word] = read_u32(*buffer);
            announced[word] = true;
            tag = read_u32(*buffer);
        }
        for (int word = 0; word < 3; ++word) {
            if (!announced[word]) continue;
            const bool one[3] = {word == 0, word == 1, word == 2};
            summary.extensions.push_back(qwd_extension_names(words, one));
        }
        summary.extended_protocol = static_cast<std::int32_t>(tag);
        break;
    }
    qwd_close(record);
}

}  // namespace

void qwd_info(const char* name, const command_options& options) {
    demo_summary summary =
        quake_family_summary(name, "QWD", "QuakeWorld", qwd_detect_text, qwd_detect_binary, ERR_BAD_QWD);
    recording_cut cut;
    const bool damaged = summary.error_code != 0 && qwd_find_cut(name, cut);
    if (damaged) summary_set_cut(summary, cut.complete_blocks, cut.offset, cut.present, cut.declared);
    if (summary.error_code == 0 && summary.form == "bin" && !damaged) add_extensions(summary, name);
    summary_print(summary, options);
    if (damaged) run_exit_status_note(ERR_QWD_DAMAGED);
}
