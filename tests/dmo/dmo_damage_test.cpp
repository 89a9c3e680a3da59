// Damaged DMO files: every truncation and a set of single-byte changes of
// the fixtures, read with the layout forced (so that the DMO reader meets
// every damage) and, where the content test still holds, as detected. Each
// run ends with a summary or text (status 0) or with one of the reader's
// error lines; never with a crash, a hang or an access outside a buffer
// (the sanitizer build runs this too).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "common/command_options.h"
#include "dmo/dmo.h"
#include "dmo/dmo_builder.h"
#include "dmo/dmo_in_process.h"
#include "support/process.h"

namespace {

const char* const cause_texts[] = {"malloc failed", "code size > 16 bits", "input buffer too small",
                                   "undefined code found", "output buffer too small", "decompression error code="};

// Checks one outcome and returns a short name for the tally.
std::string judge(const action_outcome& outcome, const std::string& what) {
    if (outcome.status == 0) return "passed";
    std::string text;
    if (outcome.status == 20002) text = "read error";
    if (outcome.status == 20017) text = "decompression error";
    if (outcome.status == 20019) text = "bad DMO file";
    EXPECT_FALSE(text.empty()) << what << ": status " << outcome.status << "\n" << outcome.err;
    std::string line = "zorv: t.dmo: " + text + "\n";
    const std::string& err = outcome.err;
    bool ends_with_line = err.size() >= line.size() && err.compare(err.size() - line.size(), line.size(), line) == 0;
    EXPECT_TRUE(ends_with_line) << what << "\n" << err;
    if (outcome.status == 20017 && ends_with_line) {
        std::string before = err.substr(0, err.size() - line.size());
        std::size_t start = before.rfind('\n', before.size() - 2);
        std::string cause = before.substr(start == std::string::npos ? 0 : start + 1);
        bool known = false;
        for (const char* text_of_cause : cause_texts) known = known || cause.rfind(text_of_cause, 0) == 0;
        EXPECT_TRUE(known) << what << ": cause " << cause;
    }
    return text;
}

// Positions from `skip_from` up to `skip_to` are left alone: the inside of
// the Redneck Rampage name area, which is only ever copied as text.
void sweep(const char* fixture_name, std::uint32_t layout, std::size_t skip_from = 0, std::size_t skip_to = 0) {
    byte_string original = read_bytes(test_data(std::string("dmo/") + fixture_name));
    ASSERT_FALSE(original.empty());
    std::vector<std::pair<std::string, byte_string>> variants;
    for (std::size_t length = 0; length < original.size(); ++length) {
        if (length >= skip_from && length < skip_to) continue;
        variants.push_back({"cut to " + std::to_string(length),
                            byte_string(original.begin(), original.begin() + static_cast<long>(length))});
    }
    for (std::size_t at = 0; at < original.size(); ++at) {
        if (at >= skip_from && at < skip_to) continue;
        for (std::uint8_t change : {0x01, 0x80, 0xFF}) {
            byte_string damaged = original;
            damaged[at] ^= change;
            variants.push_back({"byte " + std::to_string(at) + " xor " + std::to_string(change), damaged});
        }
    }

    temp_dir dir;
    std::map<std::string, int> tally;
    for (const auto& [what, bytes] : variants) {
        write_bytes(dir.file("t.dmo"), bytes);
        bool detected = dmo_detect(dir.file("t.dmo").c_str()) != 0;
        for (std::uint32_t game : {layout, 0u}) {
            if (game == 0 && !detected) continue;
            ++tally[judge(run_in_process(ACTION_INFO, {"t.dmo"}, dir.path, game), what + ", -i")];
            ++tally[judge(run_in_process(ACTION_TO_TEXT, {"t.dmo", "t.txt"}, dir.path, game), what + ", -s")];
        }
    }
    std::printf("%s: %zu damaged copies:", fixture_name, variants.size());
    for (const auto& [outcome, count] : tally) std::printf(" %s %d,", outcome.c_str(), count);
    std::printf("\n");
}

}  // namespace

TEST(DmoDamage, Duke10) { sweep("duke10.dmo", GAME_DUKE_10); }
TEST(DmoDamage, Duke13d) { sweep("duke13d_rule0.dmo", GAME_DUKE_13D); }
TEST(DmoDamage, Redneck) { sweep("redneck_coop.dmo", GAME_REDNECK, 31, 541); }
