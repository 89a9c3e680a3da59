// Shared pieces of the fuzz targets: fatal errors become a return to the
// fuzzer, and inputs reach the readers through a real file, as they do in
// the programs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

// Installs the unwinding fatal hook once per process.
void fuzz_setup();

// Writes the input to this process's scratch file and returns its path.
// fuzz_output_file names a second scratch file, for outputs.
const std::string& fuzz_input_file(const std::uint8_t* data, std::size_t size);
const std::string& fuzz_output_file();
const std::string& fuzz_second_output_file();

// A scratch directory of this process (made at the first call, removed with
// its contents at exit), for targets whose input names files.
const std::string& fuzz_scratch_dir();
// Removes every entry of the scratch directory but those named in `keep`
// (a null-ended list; null keeps nothing).
void fuzz_clean_scratch_dir(const char* const* keep);

// The bytes of the file `name`; empty if it cannot be read.
std::string fuzz_file_bytes(const std::string& name);

// The bytes of the text file `name` after its first line (a converter's
// text names its input there, so two texts of one content differ in it);
// empty if the file cannot be read or has a single line.
std::string fuzz_text_after_first_line(const std::string& name);

// Caps the size of every file the process writes: a write past it fails
// with EFBIG. For inputs that rightly ask for huge outputs (repeat and loop
// counts), so that they end in a write error instead of filling the disk.
// Keep it well above the size of the fuzzer's own log.
void fuzz_limit_file_size(long bytes);

// Runs `body`; a fatal error inside it ends the run of this input only.
template <typename Body>
void fuzz_run(Body&& body) {
    try {
        body();
    } catch (int) {  // the exit status thrown by the fatal hook
    }
}

// Runs `body`; a fatal error whose exit status is one of `expected` (the
// errors a damaged file may rightly cause) ends the run of this input only.
// Any other status is a finding: an internal error or a failure that the
// reader should not meet on an ordinary file. It aborts, so that the fuzzer
// keeps the input.
template <typename Body>
void fuzz_run_expecting(std::initializer_list<int> expected, Body&& body) {
    try {
        body();
    } catch (int status) {
        if (std::find(expected.begin(), expected.end(), status) != expected.end()) return;
        std::fprintf(stderr, "fuzz: unexpected exit status %d\n", status);
        std::abort();
    }
}

// The part every recording target shares once its walk counted `blocks`:
// `decode_all` (reading and decoding every block; it gives the number
// read) may end only with one of the two errors a damaged file may rightly
// cause, and must read exactly the blocks counted; every fourth input (by
// `size`) also goes through `convert`, which must complete when the file
// decoded.
template <class Decode, class Convert>
void fuzz_decode_and_convert(long blocks, std::size_t size, const int (&file_errors)[2], Decode&& decode_all,
                             Convert&& convert) {
    bool decoded = false;
    long read = 0;
    fuzz_run_expecting({file_errors[0], file_errors[1]}, [&] {
        read = decode_all();
        decoded = true;
    });
    if (decoded && read != blocks) {
        std::fprintf(stderr, "fuzz: the walk counted %ld blocks, the reader read %ld\n", blocks, read);
        std::abort();
    }
    if ((size & 6) == 2)
        fuzz_run_expecting({decoded ? 0 : file_errors[0], decoded ? 0 : file_errors[1]}, convert);
}
