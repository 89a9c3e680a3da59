// The scanner of the Quake-family text notation over arbitrary text, token
// by token to the end, releasing every value node. Bytes that match no rule
// pass through to standard output (run with -close_fd_mask=1 or 3 to keep
// them off the terminal).
#include <cstdio>
#include <memory>

#include "common/runtime.h"
#include "support/fuzz_support.h"
#include "tree/node.h"
#include "tree/text_scan.h"

namespace {

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void scan_to_end(std::FILE* input) {
    text_input_select(input);
    int previous_line = text_scan_line();
    for (;;) {
        node* value = nullptr;
        const int token = text_scan(value);
        node_ptr owner(value);
        if (token == TOKEN_END) break;
        // Lines only go forwards, and each value carries the current line.
        if (text_scan_line() < previous_line) std::abort();
        if (value != nullptr && value->line != text_scan_line()) std::abort();
        previous_line = text_scan_line();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_setup();
    const std::string& path = fuzz_input_file(data, size);
    std::unique_ptr<std::FILE, file_closer> input(std::fopen(path.c_str(), "rb"));
    if (!input) std::abort();
    fuzz_run_expecting({ERR_DEM_UNTERMINATED_STRING, ERR_DEM_OUT_OF_BOUNDS, ERR_DEM_UNRECOGNIZED_TOKEN},
                       [&] { scan_to_end(input.get()); });
    // The scanner must not keep reading a closed stream.
    text_input_select(nullptr);
    return 0;
}
