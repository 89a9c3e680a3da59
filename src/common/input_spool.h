// Inputs that can be read only once: a pipe, a FIFO, a terminal, or "-"
// for standard input. The format tests and then the action each open an
// input from its start, so such an input is read once into a temporary
// file, and every later opening of its name for reading opens that copy.
// Messages keep the name as given.
#pragma once

// Reads `name` into a temporary file when it is "-" or exists and is
// neither a regular file nor a directory; any other name is left alone
// (its opening reports what is wrong with it). Fatal when the input cannot
// be read or the copy cannot be written.
void input_spool(const char* name);

// The path to open for reading `name`: its copy when it was spooled, else
// `name` itself.
const char* input_path(const char* name);
