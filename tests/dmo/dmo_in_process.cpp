/*
 * Runs one zorv action inside the test process. It installs the hook that turns fatal errors into
 * a fatal_exit exception, sets the program name used in messages and forces the game when one is
 * given. It then enters the folder and captures standard error around run_action. The status comes
 * from run_exit_status after a normal return, or from the exception.
 */
#include "dmo/dmo_in_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include "common/runtime.h"
#include "converter/options.h"
#include "support/process.h"

namespace {

// Enters a folder for the life of the object, so that file names in
// messages are as short as on a command line.
struct working_directory {
    std::string previous;
    explicit working_directory(const std::string& path) {
        char buffer[4096];
        // If the constructor throws, the destructor never runs, so no chdir back is tried.
        if (!getcwd(buffer, sizeof buffer) || chdir(path.c_str()) != 0) throw std::runtime_error("chdir");
        previous = buffer;
    }
    ~working_directory() {
        // A destructor cannot throw, so failing to return to the old folder aborts.
        if (chdir(previous.c_str()) != 0) std::abort();
    }
};

}  // namespace

action_outcome run_in_process(std::uint8_t action, const std::vector<std::string>& files,
                              const std::string& directory, std::uint32_t game) {
    install_throwing_fatal_hook();
    program_name = "zorv";
    command_options options;
    options.action = action;
    if (game) {
        options.flags |= OPT_GAME;
        options.game = game;
    }
    working_directory inside(directory);
    action_outcome outcome;
    testing::internal::CaptureStderr();
    // Clears the status, so an earlier run cannot leak into this outcome.
    run_exit_status_clear();
    try {
        run_action(options, files);
        outcome.status = run_exit_status();
    } catch (const fatal_exit& exit) {
        outcome.status = exit.status;
    } catch (...) {
        // Ends the capture before rethrowing, so the next capture starts fresh.
        testing::internal::GetCapturedStderr();
        throw;
    }
    outcome.err = testing::internal::GetCapturedStderr();
    return outcome;
}
