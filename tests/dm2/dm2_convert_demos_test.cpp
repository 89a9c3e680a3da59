// The four DM2 conversions on the real recordings of the shared demo
// folder, run in-process as the dispatcher runs them: a protocol 34
// recording comes back byte for byte from its text (bin -> txt -> bin) and
// from bin -> bin, and its text converted to text again is the same text
// apart from the source line and the comments. The protocol 56 recording
// is refused by the conversions from binary, naming its protocol, and
// nothing is written. The table of recordings
// (dm2_test_support.h) says what to expect; the test prints and asserts
// how much it checked. Skipped when the shared demo folder is absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dm2/dm2_convert.h"
#include "dm2/dm2_test_support.h"
#include "support/process.h"
#include "tree/text_parse.h"

namespace {

// The text without its first line (the source line) and without comments:
// "//" outside a string to the end of its line, with the blanks before it.
std::string without_source_and_comments(const std::string& text) {
    std::string out;
    std::size_t i = text.find('\n');
    i = i == std::string::npos ? text.size() : i + 1;
    bool in_string = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < text.size()) out += text[++i];
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (!out.empty() && out.back() == ' ') out.pop_back();
            while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
            --i;
            continue;
        }
        out += c;
    }
    return out;
}

struct conversion_run {
    int status = 0;  // of the fatal error that ended a conversion, 0 for none
    std::string error;
};

template <class Action>
conversion_run run_in_process(Action action) {
    conversion_run run;
    testing::internal::CaptureStderr();
    try {
        action();
    } catch (const fatal_exit& e) {
        run.status = e.status;
    }
    run.error = testing::internal::GetCapturedStderr();
    return run;
}

}  // namespace

TEST(Dm2ConvertDemos, RecordingsComeBackByteForByte) {
    const std::vector<std::string> paths = real_dm2_paths();
    if (paths.empty()) GTEST_SKIP() << "the shared demo folder is absent; no real DM2 recordings";
    install_throwing_fatal_hook();
    const command_options options;
    long files = 0, exact_from_text = 0, exact_bin_to_bin = 0, same_text = 0, bytes = 0;
    for (const std::string& path : paths) {
        const std::string name = std::filesystem::path(path).filename().string();
        const real_dm2_recording* known = real_dm2_recording_named(name);
        ASSERT_NE(known, nullptr) << name << " is not in the table of recordings";
        temp_dir dir;
        if (!dm2_protocol_supported(known->protocol)) {
            const std::string text = dir.file("a.txt"), copied = dir.file("d.dm2");
            const conversion_run runs[] = {
                run_in_process([&] { dm2_bin_to_txt(path.c_str(), text.c_str(), options); }),
                run_in_process([&] { dm2_bin_to_bin(path.c_str(), copied.c_str(), options); }),
            };
            for (const conversion_run& run : runs) {
                EXPECT_EQ(run.status, ERR_UNSUPPORTED_PROTOCOL) << name << ": " << run.error;
                EXPECT_NE(run.error.find("protocol " + std::to_string(known->protocol) + " is not supported"),
                          std::string::npos)
                    << run.error;
            }
            EXPECT_FALSE(std::filesystem::exists(text));
            EXPECT_FALSE(std::filesystem::exists(copied));
            std::printf("%s: protocol %d, refused\n", name.c_str(), known->protocol);
            ++files;
            continue;
        }
        const std::string text = dir.file("a.txt"), again = dir.file("b.txt");
        const std::string from_text = dir.file("c.dm2"), copied = dir.file("d.dm2");
        conversion_run runs[] = {
            run_in_process([&] { dm2_bin_to_txt(path.c_str(), text.c_str(), options); }),
            run_in_process([&] { dm2_txt_to_bin(text.c_str(), from_text.c_str(), options); }),
            run_in_process([&] { dm2_bin_to_bin(path.c_str(), copied.c_str(), options); }),
            run_in_process([&] { dm2_txt_to_txt(text.c_str(), again.c_str(), options); }),
        };
        for (const conversion_run& run : runs) EXPECT_EQ(run.status, 0) << name << ": " << run.error;
        const std::string original = read_file(path);
        const bool text_exact = read_file(from_text) == original;
        const bool bin_exact = read_file(copied) == original;
        const bool text_same =
            without_source_and_comments(read_file(text)) == without_source_and_comments(read_file(again));
        std::printf("%s: protocol %d, %zu bytes; bin->txt->bin %s, bin->bin %s, txt->txt %s\n", name.c_str(),
                    known->protocol, original.size(), text_exact ? "same bytes" : "differs",
                    bin_exact ? "same bytes" : "differs", text_same ? "same text" : "differs");
        EXPECT_TRUE(bin_exact) << name;
        EXPECT_TRUE(text_exact) << name;
        EXPECT_TRUE(text_same) << name;
        ++files;
        exact_from_text += text_exact;
        exact_bin_to_bin += bin_exact;
        same_text += text_same;
        bytes += static_cast<long>(original.size());
    }
    std::printf("%ld files, %ld bytes: %ld same from text, %ld same from bin->bin, %ld same text from text\n", files,
                bytes, exact_from_text, exact_bin_to_bin, same_text);
    EXPECT_EQ(files, static_cast<long>(std::size(real_dm2_recordings)));
}
