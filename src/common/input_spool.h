// Inputs that can be read only once: a pipe, a FIFO, a terminal, or "-"
// for standard input. The format tests and then the action each open an
// input from its start, so such an input is read once into a temporary
// file, and every later opening of its name for reading opens that copy.
// Messages keep the name as given.
//
// A device other than a terminal is refused: /dev/zero or /dev/urandom
// would be copied until the disk is full, and no demo is kept on one. A
// pipe is copied up to a limit (input_spool_limit) and only while the
// copy leaves room on the disk that holds it.
#pragma once

#include <cstdint>

// Reads `name` into a temporary file when it is "-" or exists and is
// neither a regular file nor a directory; any other name is left alone
// (its opening reports what is wrong with it). Fatal when the input is a
// device other than a terminal, is longer than the limit, cannot be read,
// or its copy cannot be written or would leave the disk (nearly) full.
void input_spool(const char* name);

// The path to open for reading `name`: its copy when it was spooled, else
// `name` itself.
const char* input_path(const char* name);

// The most bytes a pipe or terminal input is copied (1 GiB; no demo comes
// near it). Returns the limit before; tests set a small one.
std::int64_t input_spool_limit(std::int64_t bytes);

// An edit's input. Changed in place (`output` is the same name), it must be
// a file that can be rewritten: standard input, a pipe or a device is
// refused with a line that says so. Written to another output, it is read
// as a conversion's input is (a pipe once, into a temporary file).
void edit_input_prepare(const char* input, const char* output);
