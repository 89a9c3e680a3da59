// Shared pieces of the fuzz targets: fatal errors become a return to the
// fuzzer, and inputs reach the readers through a real file, as they do in
// the programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Installs the unwinding fatal hook once per process.
void fuzz_setup();

// Writes the input to this process's scratch file and returns its path.
// fuzz_output_file names a second scratch file, for outputs.
const std::string& fuzz_input_file(const std::uint8_t* data, std::size_t size);
const std::string& fuzz_output_file();

// Runs `body`; a fatal error inside it ends the run of this input only.
template <typename Body>
void fuzz_run(Body&& body) {
    try {
        body();
    } catch (int) {  // the exit status thrown by the fatal hook
    }
}
