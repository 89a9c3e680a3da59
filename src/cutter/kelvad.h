// The kelvad program: start-up, command loop and end.
#pragma once

#include <string>
#include <vector>

#include "cutter/cutter_state.h"

// Reads the options; -h and -V end the program. Gives the file names.
std::vector<std::string> read_kelvad_options(int argc, char** argv);

// Opens the command-line files silently, then announces the first one.
void open_command_line_files(state& s, const std::vector<std::string>& names);

// Reads and executes commands until q or the end of the input.
void run_command_loop(state& s);

// Closes the input files and the output.
void end_run(state& s);

// The whole program; gives the exit status.
int kelvad_main(int argc, char** argv);
