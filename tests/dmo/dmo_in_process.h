// Running zorv actions inside the test process: fatal errors unwind as
// fatal_exit, and what the action prints on standard error is captured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct action_outcome {
    int status = 0;
    std::string err;
};

// Runs the dispatcher with `action` over `files` in the folder `directory`
// (file names relative to it), with a forced game when `game` is not 0.
action_outcome run_in_process(std::uint8_t action, const std::vector<std::string>& files,
                              const std::string& directory, std::uint32_t game = 0);
