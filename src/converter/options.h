// The zorv command line: reading the options, running the chosen action,
// the help and version texts. The shared types are in common/command_options.h.
#pragma once

#include <string>
#include <vector>

#include "common/command_options.h"

// Reads the options into `options` and returns the file names in order.
// Help, version and every refusal end the process.
std::vector<std::string> read_command_line(int argc, char** argv, command_options& options);

// Runs the chosen action over the files (the rules of the dispatcher).
void run_action(command_options& options, const std::vector<std::string>& files);

// The help text on standard error (-h, or no file name).
void print_help_text();
// --help: the help text and the formats, "-", --json and the manual, on
// standard output.
void print_long_help();
void print_version_line();
