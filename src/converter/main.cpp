// zorv: converts, summarises, edits and repairs game demo recordings.
#include "common/runtime.h"
#include "converter/options.h"

int main(int argc, char** argv) {
    set_program_name(argv[0]);
    // The option parser's own diagnostics begin with argv[0]: the same
    // name as the program's error lines, without its folder.
    argv[0] = program_name.data();
    command_options options;
    std::vector<std::string> files = read_command_line(argc, argv, options);
    run_action(options, files);
    return run_exit_status();
}
