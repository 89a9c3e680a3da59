// The fixed texts of kelvad: banner, option help, version line, command
// help and the warranty text.
#pragma once

#include <cstdio>

extern const char* const KELVAD_VERSION;
extern const char* const KELVAD_DATE;
extern const char* const KELVAD_RELEASE_KIND;

// Start-up banner on standard output.
void print_banner(std::FILE* out);
// The -h text and the -V line, both on standard error.
void print_kelvad_help(std::FILE* out);
void print_kelvad_version(std::FILE* out);
// What the commands h and w print before their status lines.
void print_command_help(std::FILE* out);
void print_warranty(std::FILE* out);
