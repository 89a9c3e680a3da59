// End-to-end tests of how zorv treats the files it writes: an output is
// replaced only by a complete conversion, temporary files never stay
// behind, and files the user may not change are refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include <filesystem>

#include "support/process.h"

namespace {

std::set<std::string> entries(const temp_dir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) names.insert(entry.path().filename());
    return names;
}

std::string le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    return bytes;
}

// A DEM file whose one block holds a `print` message without the zero that
// ends its text: its layout is sound, its decoding fails.
std::string damaged_dem() {
    const std::string messages = std::string("\x08", 1) + "no end";
    return "2\n" + le32(static_cast<std::uint32_t>(messages.size())) + std::string(12, '\0') + messages;
}

// The sample DEM text with a statement no DEM text has at its end.
std::string dem_text_failing_late() { return read_file(test_data("dem/sample.txt")) + "garbage here;\r\n"; }

std::string lmp_text_failing_late() {
    return "HeaderStart\r\nGame: DOOM2\r\nVersion: 1.9\r\nSkill: 3\r\nEpisode: 1\r\nMap: 1\r\nMultiplayer Rule: 0\r\n"
           "Respawn: 0\r\nFast: 0\r\nNomonsters: 0\r\nViewpoint: 0\r\nPlayer0: 1\r\nHeaderEnd\r\nDataStart\r\n"
           "WT\r\nWT\r\nthis is no tic\r\n";
}

}  // namespace

// Whatever the format and direction, a conversion that fails part way
// leaves the old output as it was and no temporary file beside it.
TEST(SafeOutput, AFailedConversionKeepsTheOldOutput) {
    std::string dmo = read_file(test_data("dmo/redneck_single.dmo")).substr(0, 500);
    struct failing_case {
        const char* what;
        std::vector<std::string> options;
        std::string input_name, input, output_name;
    } cases[] = {
        {"DEM text to binary", {"-l"}, "in.txt", dem_text_failing_late(), "out.dem"},
        {"DEM text to text", {"-s"}, "in.txt", dem_text_failing_late(), "out.txt"},
        {"DEM binary to text", {"-s"}, "in.dem", damaged_dem(), "out.txt"},
        {"DEM binary to binary", {"-l"}, "in.dem", damaged_dem(), "out.dem"},
        {"DMO to text", {"-g", "r", "-s"}, "in.dmo", dmo, "out.txt"},
        {"LMP text to binary", {"-l"}, "in.txt", lmp_text_failing_late(), "out.lmp"},
    };
    for (const failing_case& c : cases) {
        temp_dir dir;
        write_file(dir.file(c.input_name), c.input);
        write_file(dir.file(c.output_name), "the old output\n");
        std::vector<std::string> args = c.options;
        args.push_back(c.input_name);
        args.push_back(c.output_name);
        process_result r = run_zorv(args, dir.path);
        EXPECT_NE(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(read_file(dir.file(c.output_name)), "the old output\n") << c.what;
        EXPECT_EQ(entries(dir), (std::set<std::string>{c.input_name, c.output_name})) << c.what;
    }
}

// A new output that fails is not left half written either.
TEST(SafeOutput, AFailedConversionLeavesNoNewOutput) {
    temp_dir dir;
    write_file(dir.file("in.txt"), dem_text_failing_late());
    process_result r = run_zorv({"-l", "in.txt", "out.dem"}, dir.path);
    EXPECT_EQ(r.status, 20025 & 255) << r.err;
    EXPECT_EQ(entries(dir), std::set<std::string>{"in.txt"});
}

// A complete conversion replaces the old output, keeping its permissions.
TEST(SafeOutput, ACompleteConversionReplacesTheOutput) {
    temp_dir dir;
    write_file(dir.file("out.dem"), "the old output\n");
    std::filesystem::permissions(dir.file("out.dem"), std::filesystem::perms(0640));
    process_result r = run_zorv({"-l", test_data("dem/sample.txt"), "out.dem"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("out.dem")), read_file(test_data("dem/sample_back.dem")));
    EXPECT_EQ(std::filesystem::status(dir.file("out.dem")).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(entries(dir), std::set<std::string>{"out.dem"});
}

// A run ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE removes its temporary file and
// still dies of the signal. The text makes the scanner pass a long run of
// characters it does not know to standard output; once the test has read
// some of them the conversion is under way, its temporary file open, and
// it blocks when the pipe is full.
TEST(SafeOutput, ASignalRemovesTheTemporaryFile) {
    const std::string text = "track \"2\\n\";\r\n" + std::string(1 << 20, '@') + "\r\n";
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        temp_dir dir;
        write_file(dir.file("in.txt"), text);
        write_file(dir.file("out.dem"), "the old output\n");
        running_process zorv = start_process(ZORV_BIN, {"-l", "in.txt", "out.dem"}, dir.path);
        EXPECT_EQ(read_some_output(zorv).substr(0, 1), "@");
        EXPECT_EQ(entries(dir).size(), 3u) << "the temporary file is there while the conversion runs";
        EXPECT_EQ(signal_and_wait(zorv, signal_number), 128 + signal_number);
        EXPECT_EQ(entries(dir), (std::set<std::string>{"in.txt", "out.dem"})) << signal_number;
        EXPECT_EQ(read_file(dir.file("out.dem")), "the old output\n");
    }
}

namespace {

// Runs zorv as a user that owns nothing of the test (the root user may
// write every file, so a test run by root drops to `nobody`).
process_result run_zorv_unprivileged(const std::vector<std::string>& args, const std::string& directory) {
    if (geteuid() != 0) return run_zorv(args, directory);
    std::vector<std::string> command = {"--reuid=65534", "--regid=65534", "--clear-groups", ZORV_BIN};
    command.insert(command.end(), args.begin(), args.end());
    return run_process("/usr/bin/setpriv", command, "", directory);
}

}  // namespace

// An output the user may not write is refused as an in-place edit refuses
// it, and left as it was; a new output in a directory the user may not
// write names the directory.
TEST(SafeOutput, FilesTheUserMayNotWriteAreRefused) {
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root without setpriv";
    const std::string lmp = read_file(test_data("lmp/doom2_dm.lmp"));
    const std::string text = read_file(test_data("dem/sample.txt"));
    struct refusal {
        const char* what;
        std::vector<std::string> args;
        std::string refused_name;  // as the error line names it
    } cases[] = {
        {"-w on a read-only LMP", {"-w", "5", "ro.lmp"}, "ro.lmp"},
        {"-r on a read-only LMP", {"-r", "ro.lmp"}, "ro.lmp"},
        {"-v on a read-only LMP", {"-v", "1.9", "ro.lmp"}, "ro.lmp"},
        {"-l over a read-only DEM", {"-l", "in.txt", "ro.dem"}, "ro.dem"},
        {"-s over a read-only text", {"-s", "in.lmp", "ro.txt"}, "ro.txt"},
        {"-l into a closed directory", {"-l", "in.txt", "closed/new.dem"}, "closed"},
    };
    for (const refusal& c : cases) {
        temp_dir dir;
        std::filesystem::permissions(dir.path, std::filesystem::perms::all);
        for (const char* name : {"ro.lmp", "in.lmp"}) write_file(dir.file(name), lmp);
        for (const char* name : {"ro.dem", "ro.txt"}) write_file(dir.file(name), "the old output\n");
        write_file(dir.file("in.txt"), text);
        std::filesystem::create_directory(dir.file("closed"));
        for (const char* name : {"ro.lmp", "ro.dem", "ro.txt"})
            std::filesystem::permissions(dir.file(name), std::filesystem::perms(0444));
        std::filesystem::permissions(dir.file("closed"), std::filesystem::perms(0555));
        const auto before = entries(dir);
        process_result r = run_zorv_unprivileged(c.args, dir.path);
        EXPECT_EQ(r.status, EACCES) << c.what << ": " << r.err;
        const std::string line = std::string(ZORV_BIN) + ": " + c.refused_name + ": Permission denied\n";
        EXPECT_TRUE(r.err.size() >= line.size() && r.err.compare(r.err.size() - line.size(), line.size(), line) == 0)
            << c.what << ": " << r.err;
        EXPECT_EQ(read_file(dir.file("ro.lmp")), lmp) << c.what;
        EXPECT_EQ(read_file(dir.file("ro.dem")), "the old output\n") << c.what;
        EXPECT_EQ(entries(dir), before) << c.what;
    }
}

// A file the user may write in a directory they may not is written in
// place: no temporary file can be made beside it.
TEST(SafeOutput, AWritableFileInAClosedDirectoryIsWrittenInPlace) {
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root without setpriv";
    temp_dir dir;
    std::filesystem::permissions(dir.path, std::filesystem::perms::all);
    std::filesystem::create_directory(dir.file("closed"));
    write_file(dir.file("in.txt"), read_file(test_data("dem/sample.txt")));
    write_file(dir.file("closed/out.dem"), "the old output\n");
    std::filesystem::permissions(dir.file("closed/out.dem"), std::filesystem::perms(0666));
    std::filesystem::permissions(dir.file("closed"), std::filesystem::perms(0555));
    process_result r = run_zorv_unprivileged({"-l", "in.txt", "closed/out.dem"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("closed/out.dem")), read_file(test_data("dem/sample_back.dem")));
}
