// Dispatch: for every file, find its format by content (or by a forced game)
// and hand it to that format's action.
//
// Content tests run in a fixed order per action: DMO, DEM, QWD, DM2; what
// none of them claims is taken as LMP. Formats join this table as they are
// built; until then their files take the LMP path.
#include <string>
#include <vector>

#include "common/runtime.h"
#include "converter/options.h"
#include "dem/dem.h"
#include "lmp/lmp.h"

namespace {

bool game_forced(const command_options& options, std::uint32_t games) {
    return (options.flags & OPT_GAME) && (options.game & games);
}

// The DEM conversions and the multi-level repair are not built yet; their
// files are refused by name rather than misread as LMP.
[[noreturn]] void refuse_dem_action(const char* name) { fatal_error(ERR_NOT_SUPPORTED, "%s", name); }

void require_files(const std::vector<std::string>& files, std::size_t minimum_inputs_and_outputs) {
    if (files.empty()) fatal_error(ERR_MISSING_INPUT, "command line");
    if (minimum_inputs_and_outputs >= 2 && files.size() < 2) fatal_error(ERR_MISSING_OUTPUT, "command line");
}

void run_info(command_options& options, const std::vector<std::string>& files) {
    require_files(files, 1);
    for (const std::string& file : files) {
        const char* name = file.c_str();
        bool dem = (options.flags & OPT_GAME) ? game_forced(options, GAME_QUAKE)
                                              : dem_detect_text(name) || dem_detect_binary(name) > 0;
        if (dem)
            dem_info(name, options);
        else
            lmp_info(name, options);
    }
}

void run_to_text(command_options& options, const std::vector<std::string>& files) {
    require_files(files, 2);
    if (files.size() > 2) fatal_error(ERR_TOO_MANY_ARGUMENTS, "command line");
    const char* input = files[0].c_str();
    const char* output = files[1].c_str();
    bool dem = (options.flags & OPT_GAME) ? game_forced(options, GAME_QUAKE)
                                          : dem_detect_text(input) || dem_detect_binary(input) > 0;
    if (dem) refuse_dem_action(input);  // dem_txt_to_txt / dem_bin_to_txt
    lmp_to_text(input, output, options);
}

void run_to_binary(command_options& options, const std::vector<std::string>& files) {
    require_files(files, 2);
    const char* first = files[0].c_str();
    if (game_forced(options, GAME_QUAKE) || dem_detect_text(first) || dem_detect_binary(first) > 0) {
        if (files.size() > 2) fatal_error(ERR_TOO_MANY_ARGUMENTS, "command line");
        refuse_dem_action(first);  // dem_txt_to_bin / dem_bin_to_bin
    }
    // The LMP path: the last name is the output, every other name an input
    // text, joined in command-line order into one binary.
    const std::string& output = files.back();
    std::size_t inputs = files.size() - 1;
    for (std::size_t i = 0; i < inputs; ++i) {
        unsigned position = (i == 0 ? LMP_TEXT_FIRST : 0u) | (i + 1 == inputs ? LMP_TEXT_LAST : 0u);
        lmp_from_text(files[i].c_str(), output.c_str(), position);
    }
    (void)options;
}

void run_edit(command_options& options, const std::vector<std::string>& files) {
    if (files.empty()) fatal_error(ERR_MISSING_INPUT, "command line");
    if (files.size() > 2) fatal_error(ERR_TOO_MANY_ARGUMENTS, "command line");
    if ((options.flags & OPT_GAME) && (options.game & GAME_NON_LMP))
        fatal_error(ERR_NOT_SUPPORTED, "game type");
    if (dem_detect_text(files[0].c_str()) || dem_detect_binary(files[0].c_str()) > 0)
        fatal_error(ERR_NOT_SUPPORTED, "game type");
    const std::string& input = files[0];
    const std::string& output = files.size() == 2 ? files[1] : files[0];
    lmp_edit(input.c_str(), output.c_str(), options);
}

void run_fix_multi(command_options&, const std::vector<std::string>& files) {
    if (files.empty()) fatal_error(ERR_MISSING_INPUT, "command line");
    for (const std::string& file : files) {
        if (dem_detect_binary(file.c_str()) > 0) refuse_dem_action(file.c_str());  // dem_fix_multi
        fatal_error(ERR_NOT_SUPPORTED, "game type of %s", file.c_str());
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
