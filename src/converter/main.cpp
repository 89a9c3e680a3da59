// zorv: converts, summarises, edits and repairs game demo recordings.
#include "common/runtime.h"
#include "converter/options.h"

int main(int argc, char** argv) {
    set_program_name(argv[0]);
    command_options options;
    std::vector<std::string> files = read_command_line(argc, argv, options);
    run_action(options, files);
    return run_exit_status();
}
