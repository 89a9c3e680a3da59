// The real recordings of the shared demo folder through the four QWD
// conversions, run in this process as the dispatcher runs them:
//   binary to text, then that text to binary: the recording's own bytes;
//   binary to binary: the recording's own bytes;
//   text to text: the text again, apart from its source line and the
//     comments the decoder adds (a parsed text keeps none).
// Both shared demo folders are read; bps.qwd and qw-ctf_dm4jump.qwd carry
// protocol extensions (float coords and origins, extension bytes of
// playerinfo). Prints how many files and blocks were checked. Skipped when
// the folders are absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/runtime.h"
#include "qwd/qwd.h"
#include "qwd/qwd_convert.h"
#include "qwd/qwd_test_support.h"
#include "support/process.h"
#include "support/text_compare.h"
#include "tree/text_parse.h"

namespace {

// Runs one conversion; a fatal error fails the test with its line.
template <typename Conversion>
bool convert(Conversion conversion, const std::string& input, const std::string& output) {
    command_options options;
    testing::internal::CaptureStderr();
    int status = 0;
    try {
        conversion(input.c_str(), output.c_str(), options);
    } catch (const fatal_exit& e) {
        status = e.status;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    if (status != 0) ADD_FAILURE() << input << " -> " << output << " ended with " << status << ": " << err;
    return status == 0;
}

// Where two byte strings first differ, for the failure message.
std::string first_difference(const std::string& expected, const std::string& got) {
    if (expected == got) return "";
    const auto at = std::mismatch(expected.begin(), expected.end(), got.begin(), got.end());
    return "differs from byte " + std::to_string(at.first - expected.begin()) + " on (" +
           std::to_string(expected.size()) + " bytes expected, " + std::to_string(got.size()) + " written)";
}

}  // namespace

TEST(QwdConvertDemos, RealRecordingsComeBackByteForByte) {
    std::vector<std::filesystem::path> files;
    for (const std::string& folder : {shared_demos_dir(), shared_demos2_dir()}) {
        std::error_code ignored;
        if (folder.empty() || !std::filesystem::is_directory(folder + "/qwd", ignored)) continue;
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder + "/qwd"))
            if (entry.path().extension() == ".qwd") found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    if (files.empty()) GTEST_SKIP() << "the shared QWD demo folders are absent; no real recordings to convert";

    install_throwing_fatal_hook();
    temp_dir dir;
    const std::string text = dir.file("a.txt"), back = dir.file("b.qwd"), copy = dir.file("c.qwd"),
                      text_again = dir.file("d.txt");
    long blocks = 0;
    for (const auto& file : files) {
        const std::string path = file.string();
        const long count = qwd_detect_binary(path.c_str());
        if (const real_qwd_recording* known = real_qwd_recording_named(file.filename().string())) {
            EXPECT_EQ(count, known->blocks) << path;
        }
        const std::string original = read_file(path);
        if (convert(qwd_bin_to_txt, path, text) && convert(qwd_txt_to_bin, text, back)) {
            EXPECT_EQ(first_difference(original, read_file(back)), "") << path << ": binary, text, binary";
        }
        if (convert(qwd_bin_to_bin, path, copy)) {
            EXPECT_EQ(first_difference(original, read_file(copy)), "") << path << ": binary to binary";
        }
        if (convert(qwd_txt_to_txt, text, text_again)) {
            EXPECT_EQ(text_again_difference(read_file(text), read_file(text_again)), "") << path << ": text to text";
        }
        blocks += count;
    }
    std::printf("%zu QWD files, %ld blocks checked through the four conversions\n", files.size(), blocks);
}
