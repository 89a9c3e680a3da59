// Dispatch: for every file, find its format by content (or by a forced game)
// and hand it to that format's action.
//
// Content tests run in a fixed order per action: DMO, then the Quake-family
// formats in the order of their rows, and what none of them claims is taken
// as LMP. A Quake-family format is one row of quake_formats.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "common/input_spool.h"
#include "common/runtime.h"
#include "common/summary.h"
#include "converter/options.h"
#include "dem/dem.h"
#include "dem/dem_convert.h"
#include "dm2/dm2.h"
#include "dm2/dm2_convert.h"
#include "dmo/dmo.h"
#include "lmp/lmp.h"
#include "mvd/mvd.h"
#include "mvd/mvd_convert.h"
#include "mvd2/mvd2.h"
#include "qwd/qwd.h"
#include "qwd/qwd_convert.h"
#include "tree/demo_file.h"

namespace {

using file_action = void (*)(const char* name, const command_options& options);
using conversion = void (*)(const char* input, const char* output, const command_options& options);

// What the dispatcher knows of one Quake-family format.
struct format_row {
    std::uint32_t game;  // the --game bit that forces the format
    bool (*is_text)(const char* name);
    long (*binary_blocks)(const char* name);  // above 0: a binary file of the format
    file_action info;
    conversion bin_to_bin, bin_to_txt, txt_to_txt, txt_to_bin;
    file_action fix_multi;  // null: no in-place repair
    // With the game forced, -s asks the binary test first (DEM) or the text
    // test first (the others).
    bool forced_to_text_tries_binary_first;
    // A recording cut short inside its last block, which the binary test
    // does not take (null: the binary test takes it), and the status that
    // names it.
    bool (*find_cut)(const char* name, recording_cut& cut);
    int damaged_code;
};

constexpr format_row quake_formats[] = {
    {GAME_QUAKE, dem_detect_text, dem_detect_binary, dem_info, dem_bin_to_bin, dem_bin_to_txt, dem_txt_to_txt,
     dem_txt_to_bin, dem_fix_multi, true, nullptr, ERR_DEM_DAMAGED},
    // Before QWD: a file both walk is taken by the name (mvd_detect_binary).
    {GAME_QUAKEWORLD_MVD, mvd_detect_text, mvd_detect_binary, mvd_info, mvd_bin_to_bin, mvd_bin_to_txt,
     mvd_txt_to_txt, mvd_txt_to_bin, nullptr, false, mvd_find_cut, ERR_MVD_DAMAGED},
    {GAME_QUAKEWORLD, qwd_detect_text, qwd_detect_binary, qwd_info, qwd_bin_to_bin, qwd_bin_to_txt, qwd_txt_to_txt,
     qwd_txt_to_bin, nullptr, false, qwd_find_cut, ERR_QWD_DAMAGED},
    {GAME_QUAKE2, dm2_detect_text, dm2_detect_binary, dm2_info, dm2_bin_to_bin, dm2_bin_to_txt, dm2_txt_to_txt,
     dm2_txt_to_bin, dm2_fix_multi, false, dm2_find_cut, ERR_DM2_DAMAGED},
    // Server recordings: no --game forces them (their magic names them).
    {0, mvd2_detect_text, mvd2_detect_binary, mvd2_info, mvd2_bin_to_bin, mvd2_bin_to_txt, mvd2_txt_to_txt,
     mvd2_txt_to_bin, nullptr, false, nullptr, ERR_BAD_MVD2},
};

bool game_forced(const command_options& options, std::uint32_t games) {
    return (options.flags & OPT_GAME) && (options.game & games);
}

bool is_binary(const format_row& row, const char* name) { return row.binary_blocks(name) > 0; }
bool is_format(const format_row& row, const char* name) { return row.is_text(name) || is_binary(row, name); }
bool is_cut(const format_row& row, const char* name) {
    recording_cut cut;
    return row.find_cut != nullptr && row.find_cut(name, cut);
}

// Whether a format other than LMP takes the file, whole or cut short.
bool taken_by_other_format(const char* name) {
    if (dmo_detect(name) != 0) return true;
    for (const format_row& row : quake_formats)
        if (is_format(row, name) || is_cut(row, name)) return true;
    return false;
}

// A recording of the format cut short, for an action that cannot use one:
// refused with the cut named, before anything is written.
void refuse_cut(const format_row& row, const char* name) {
    recording_cut cut;
    if (row.find_cut != nullptr && row.find_cut(name, cut))
        fatal_error(row.damaged_code, "%s", recording_cut_detail(name, cut).c_str());
}

// The row whose game is forced, or null.
const format_row* forced_row(const command_options& options) {
    for (const format_row& row : quake_formats)
        if (game_forced(options, row.game)) return &row;
    return nullptr;
}

void require_files(const std::vector<std::string>& files, std::size_t minimum_inputs_and_outputs) {
    if (files.empty()) fatal_error(ERR_MISSING_INPUT, "command line");
    if (minimum_inputs_and_outputs >= 2 && files.size() < 2) fatal_error(ERR_MISSING_OUTPUT, "command line");
}

// A conversion whose output is one of its inputs would empty the input
// before reading it; refuse it before anything is opened for writing.
void refuse_output_over_input(const std::vector<std::string>& inputs, const std::string& output) {
    struct stat out_status;
    if (output == "-" || stat(output.c_str(), &out_status) != 0) return;
    for (const std::string& input : inputs) {
        struct stat in_status;
        if (stat(input.c_str(), &in_status) == 0 && in_status.st_dev == out_status.st_dev &&
            in_status.st_ino == out_status.st_ino)
            fatal_message(EINVAL, "%s: output is the same file as input %s", output.c_str(), input.c_str());
    }
}

// Without a forced game: the DMO content test, whose result is kept in
// dmo_game.
bool detect_dmo(command_options& options, const char* name) {
    options.dmo_game = dmo_detect(name);
    return options.dmo_game != 0;
}

// The summary of one file, by a forced game or by content.
void summarise(command_options& options, const char* name) {
    input_spool(name);
    if (options.flags & OPT_GAME) {
        if (game_forced(options, GAME_DMO_ANY))
            dmo_info(name, options);
        else if (const format_row* row = forced_row(options))
            row->info(name, options);
        else
            lmp_info(name, options);
        return;
    }
    if (detect_dmo(options, name)) {
        dmo_info(name, options);
        return;
    }
    // Whole files of every format first: a cut is the weaker evidence.
    for (const format_row& row : quake_formats) {
        if (is_format(row, name)) {
            row.info(name, options);
            return;
        }
    }
    for (const format_row& row : quake_formats) {
        if (is_cut(row, name)) {
            row.info(name, options);
            return;
        }
    }
    lmp_info(name, options);
}

// Every file is tried: a file that cannot be summarised is reported (with
// --json also as an object with its error) and the run goes on, ending with
// the first such error's code as its status.
void run_info(command_options& options, const std::vector<std::string>& files) {
    require_files(files, 1);
    struct step {
        command_options& options;
        const char* name;
    };
    for (const std::string& file : files) {
        const step one{options, file.c_str()};
        const int status = run_surviving_fatal_errors(
            [](const void* context) {
                const step& s = *static_cast<const step*>(context);
                summarise(s.options, s.name);
            },
            &one);
        if (status != 0 && (options.flags & OPT_JSON)) {
            demo_summary failed;
            failed.file = file;
            failed.error_code = status;
            summary_print_json(failed);
        }
    }
    if (!(options.flags & OPT_JSON)) return;
    errno = 0;
    const bool flush_failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    if (summary_json_write_error() != 0) fatal_error(summary_json_write_error(), "standard output");
    if (flush_failed) fatal_error(write_error_code(), "standard output");
}

void run_to_text(command_options& options, const std::vector<std::string>& files) {
    require_files(files, 2);
    if (files.size() > 2) fatal_error(ERR_TOO_MANY_ARGUMENTS, "command line");
    refuse_output_over_input({files[0]}, files[1]);
    input_spool(files[0].c_str());
    const char* input = files[0].c_str();
    const char* output = files[1].c_str();
    if (options.flags & OPT_GAME) {
        const format_row* row = forced_row(options);
        if (game_forced(options, GAME_DMO_ANY)) {
            dmo_to_text(input, output, options);
        } else if (row == nullptr) {
            lmp_to_text(input, output, options);
        } else {
            const bool binary = row->forced_to_text_tries_binary_first ? is_binary(*row, input) : !row->is_text(input);
            (binary ? row->bin_to_txt : row->txt_to_txt)(input, output, options);
        }
        return;
    }
    if (detect_dmo(options, input)) {
        dmo_to_text(input, output, options);
        return;
    }
    for (const format_row& row : quake_formats) {
        if (row.is_text(input)) {
            row.txt_to_txt(input, output, options);
            return;
        }
        if (is_binary(row, input)) {
            row.bin_to_txt(input, output, options);
            return;
        }
    }
    for (const format_row& row : quake_formats) refuse_cut(row, input);
    lmp_to_text(input, output, options);
}

void run_to_binary(command_options& options, const std::vector<std::string>& files) {
    require_files(files, 2);
    refuse_output_over_input({files.begin(), files.end() - 1}, files.back());
    for (std::size_t i = 0; i + 1 < files.size(); ++i) input_spool(files[i].c_str());
    const char* first = files[0].c_str();
    for (const format_row& row : quake_formats) {
        const bool text = game_forced(options, row.game) || row.is_text(first);
        if (!text && !is_binary(row, first)) continue;
        if (files.size() > 2) fatal_error(ERR_TOO_MANY_ARGUMENTS, "command line");
        (text ? row.txt_to_bin : row.bin_to_bin)(first, files[1].c_str(), options);
        return;
    }
    for (const format_row& row : quake_formats) refuse_cut(row, first);
    // The LMP path: the last name is the output, every other name an input
    // text, joined in command-line order into one binary.
    const std::string& output = files.back();
    std::size_t inputs = files.size() - 1;
    lmp_join join;
    for (std::size_t i = 0; i < inputs; ++i) {
        unsigned position = (i == 0 ? LMP_TEXT_FIRST : 0u) | (i + 1 == inputs ? LMP_TEXT_LAST : 0u);
        lmp_from_text(join, files[i].c_str(), output.c_str(), position);
    }
}

void run_edit(command_options& options, const std::vector<std::string>& files) {
    if (files.empty()) fatal_error(ERR_MISSING_INPUT, "command line");
    if (files.size() > 2) fatal_error(ERR_TOO_MANY_ARGUMENTS, "command line");
    const char* first = files[0].c_str();
    edit_input_prepare(first, files.back().c_str());
    // An edit rewrites the file as an LMP demo: every file that another
    // format's test takes, whole or cut short, is refused, and so is an
    // edited demo that one of them would take.
    if (game_forced(options, GAME_NON_LMP) || taken_by_other_format(first))
        fatal_error(ERR_NOT_SUPPORTED, "game type");
    const char* output = files.size() == 2 ? files[1].c_str() : first;
    lmp_edit(first, output, options, taken_by_other_format);
}

void run_fix_multi(command_options& options, const std::vector<std::string>& files) {
    if (files.empty()) fatal_error(ERR_MISSING_INPUT, "command line");
    for (const std::string& file : files) {
        const char* name = file.c_str();
        const format_row* found = nullptr;
        for (const format_row& row : quake_formats)
            if (found == nullptr && row.fix_multi != nullptr && is_binary(row, name)) found = &row;
        if (found == nullptr) {
            for (const format_row& row : quake_formats)
                if (row.fix_multi != nullptr) refuse_cut(row, name);
            fatal_error(ERR_NOT_SUPPORTED, "game type of %s", name);
        }
        found->fix_multi(name, options);
    }
}

}  // namespace

void run_action(command_options& options, const std::vector<std::string>& files) {
    switch (options.action) {
    case ACTION_INFO:
        run_info(options, files);
        break;
    case ACTION_TO_TEXT:
        run_to_text(options, files);
        break;
    case ACTION_TO_BINARY:
        run_to_binary(options, files);
        break;
    case ACTION_EDIT:
        run_edit(options, files);
        break;
    case ACTION_FIX_MULTI:
        run_fix_multi(options, files);
        break;
    default:
        break;
    }
}
