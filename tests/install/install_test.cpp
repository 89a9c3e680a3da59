// Installing from the build folder and uninstalling again, with a prefix and
// with DESTDIR: the programs, their manual pages, README and COPYING land
// where a Unix tool's do, the installed programs run, and the uninstall
// leaves nothing behind. The install is of the one component "zorv", so its
// manifest (install_manifest_zorv.txt) is not the one `make install` keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> installed_files = {
    "bin/zorv", "bin/kelvad", "share/man/man1/zorv.1", "share/man/man1/kelvad.1",
    "share/doc/zorv/README.md", "share/doc/zorv/COPYING",
};

process_result install(const std::string& prefix, const std::vector<std::string>& environment = {}) {
    return run_process(CMAKE_BIN, {"--install", BUILD_DIR, "--prefix", prefix, "--component", "zorv"}, "", "",
                       environment);
}

process_result uninstall() {
    return run_process(CMAKE_BIN, {"-DMANIFEST=" BUILD_DIR "/install_manifest_zorv.txt", "-P",
                                   SOURCE_DIR "/tools/uninstall.cmake"});
}

bool is_empty_dir(const std::string& path) { return fs::is_directory(path) && fs::is_empty(path); }

// CMake wraps its messages at a width, with an indent on every further
// line, so where a line breaks depends on the length of the paths in it
// (where the project is checked out). Every run of blanks and line ends
// becomes one blank, so a phrase is found wherever it was broken.
std::string with_single_blanks(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

}  // namespace

TEST(Install, PrefixAndDestdirThenUninstall) {
    temp_dir dir;

    // With a prefix.
    const std::string stage = dir.file("stage");
    process_result r = install(stage);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string& file : installed_files) EXPECT_TRUE(fs::is_regular_file(stage + "/" + file)) << file;
    EXPECT_EQ(read_file(stage + "/share/doc/zorv/COPYING"), read_file(SOURCE_DIR "/COPYING"));
    r = run_process(stage + "/bin/zorv", {"-V"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "zorv 3.3.0, 1/23/2000 (public release)\n");
    r = run_process(stage + "/bin/kelvad", {"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_NE(std::string(MAN_BIN).find("man"), std::string::npos) << "man not found: run tools/setup.sh";
    r = run_process(MAN_BIN, {"-l", stage + "/share/man/man1/zorv.1"}, "", "", {"MANPAGER=cat", "MANWIDTH=80"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("zorv - summarise, convert, edit and repair game demo recordings"), std::string::npos)
        << r.out;

    r = uninstall();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(stage)) << "the folders the install made are gone too";
    EXPECT_TRUE(is_empty_dir(dir.path));

    // With DESTDIR: everything below it, and a folder that was there before
    // stays while the ones the install made go.
    const std::string dest = dir.file("dest");
    fs::create_directories(dest + "/usr/local/bin");
    write_file(dest + "/usr/local/bin/other", "another program\n");
    r = install("/usr/local", {"DESTDIR=" + dest});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string& file : installed_files)
        EXPECT_TRUE(fs::is_regular_file(dest + "/usr/local/" + file)) << file;
    r = uninstall();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(dest + "/usr/local/share"));
    EXPECT_FALSE(fs::exists(dest + "/usr/local/bin/zorv"));
    EXPECT_EQ(read_file(dest + "/usr/local/bin/other"), "another program\n");

    // An uninstall without an install before it says so.
    r = uninstall();
    EXPECT_NE(r.status, 0);
    EXPECT_NE(with_single_blanks(r.err).find("install_manifest_zorv.txt does not exist: nothing was installed from this "
                                             "build folder"),
              std::string::npos)
        << r.err;
}
