// kelvad: cuts frames out of Quake DEM files, driven by one-letter
// commands on standard input.
#include "cutter/kelvad.h"

int main(int argc, char** argv) { return kelvad_main(argc, argv); }
