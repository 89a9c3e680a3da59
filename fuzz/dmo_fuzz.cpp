// DMO content test, summary and text form over arbitrary files, as the
// dispatcher runs them: the content test first, then both actions.
#include "common/runtime.h"
#include "common/command_options.h"
#include "dmo/dmo.h"
#include "support/fuzz_support.h"

namespace {

// The errors a damaged or foreign file may rightly end a DMO action with.
constexpr int dmo_file_errors[] = {ERR_READ, ERR_BAD_DMO, ERR_DECOMPRESSION};

// The options of one run. The first byte, when its two top bits are set,
// forces a layout (as --game does), so that the header and chunk readers
// also meet files the content test turns down. The last byte picks the
// mark step and, now and then, a range of game tics.
command_options options_for(const std::uint8_t* data, std::size_t size) {
    command_options options;
    if (size == 0) return options;
    if ((data[0] & 0xC0) == 0xC0) {
        static constexpr std::uint32_t games[] = {GAME_DUKE_10, GAME_DUKE_13D, GAME_REDNECK,
                                                  GAME_DUKE_10 | GAME_DUKE_13D};
        options.flags |= OPT_GAME;
        options.game = games[data[0] & 3];
    }
    static constexpr std::int32_t mark_steps[] = {1, 0, 30, 7};
    const std::uint8_t last = data[size - 1];
    options.mark_step = mark_steps[last & 3];
    if (last & 4) {
        options.flags |= OPT_TIC_RANGE;
        options.tic_from = 2;
        options.tic_to = 5;
    }
    return options;
}

template <typename Body>
void run_dmo(Body&& body) {
    fuzz_run_expecting({dmo_file_errors[0], dmo_file_errors[1], dmo_file_errors[2]}, body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_setup();
    const std::string& path = fuzz_input_file(data, size);
    command_options options = options_for(data, size);
    if (!(options.flags & OPT_GAME)) {
        options.dmo_game = dmo_detect(path.c_str());
        if (options.dmo_game == 0) return 0;
    }
    run_dmo([&] { dmo_info(path.c_str(), options); });
    command_options text_options = options;
    run_dmo([&] { dmo_to_text(path.c_str(), fuzz_output_file().c_str(), text_options); });
    return 0;
}
