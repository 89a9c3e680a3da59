// The LMP text reader (text to binary) over arbitrary texts. An input of odd
// length is read twice and joined into one binary, as several texts on one
// command line are; an even one is read once.
#include <cerrno>

#include "common/runtime.h"
#include "lmp/lmp.h"
#include "support/fuzz_support.h"

namespace {

// Syntax errors (status 1), a version value that is neither a version name
// nor a number (EINVAL, as for -v), a Duke Nukem 3D header, texts of two
// games joined, and the write error of an output past the size cap.
constexpr int lmp_text_errors[] = {1, EINVAL, ERR_NOT_SUPPORTED, ERR_WRONG_GAME_TYPE, ERR_WRITE};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool limited = (fuzz_limit_file_size(16L << 20), true);
    (void)limited;
    fuzz_setup();
    const std::string& path = fuzz_input_file(data, size);
    const char* output = fuzz_output_file().c_str();
    fuzz_run_expecting({lmp_text_errors[0], lmp_text_errors[1], lmp_text_errors[2], lmp_text_errors[3],
                        lmp_text_errors[4]},
                       [&] {
        lmp_join join;
        if (size % 2 == 0) {
            lmp_from_text(join, path.c_str(), output, LMP_TEXT_FIRST | LMP_TEXT_LAST);
        } else {
            lmp_from_text(join, path.c_str(), output, LMP_TEXT_FIRST);
            lmp_from_text(join, path.c_str(), output, LMP_TEXT_LAST);
        }
    });
    return 0;
}
