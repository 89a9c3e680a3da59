// LMP detection, header reading and the summary over arbitrary files.
#include "common/runtime.h"
#include "common/command_options.h"
#include "lmp/lmp.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_setup();
    const std::string& path = fuzz_input_file(data, size);
    // The first byte, when present, forces a game now and then so that the
    // forced-game paths of the header reader are reached too.
    command_options options;
    // A file with a 255 prefix takes its last byte for this, so that its
    // own recognition is reached as well.
    const std::uint8_t selector = size > 0 && data[0] == 255 ? data[size - 1] : size > 0 ? data[0] : 0;
    if ((selector & 0x80) && (selector & 0x40)) {
        static constexpr std::uint32_t games[] = {GAME_DOOM_OLD | GAME_DOOM, GAME_DOOM2, GAME_HERETIC,
                                                  GAME_HEXEN_10 | GAME_HEXEN_11, GAME_STRIFE};
        options.flags |= OPT_GAME;
        options.game = games[selector % 5];
    }
    fuzz_run([&] { lmp_info(path.c_str(), options); });
    return 0;
}
