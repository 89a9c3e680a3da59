// kelvad: cuts frames out of Quake DEM files, driven by one-letter
// commands on standard input. The command interpreter lands in a later step.
#include "common/runtime.h"

int main(int, char** argv) {
    set_program_name(argv[0]);
    fatal_error(ERR_NOT_SUPPORTED, "kelvad");
}
