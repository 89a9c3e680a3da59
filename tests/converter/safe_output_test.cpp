// End-to-end tests of how zorv treats the files it writes: an output is
// replaced only by a complete conversion, temporary files never stay
// behind, and files the user may not change are refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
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
        {"-l into a closed directory",
         {"-l", "in.txt", "closed/new.dem"},
         "closed: cannot create a temporary file there to write closed/new.dem"},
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
        const std::string line = std::string("zorv") + ": " + c.refused_name + ": Permission denied\n";
        EXPECT_TRUE(r.err.size() >= line.size() && r.err.compare(r.err.size() - line.size(), line.size(), line) == 0)
            << c.what << ": " << r.err;
        EXPECT_EQ(read_file(dir.file("ro.lmp")), lmp) << c.what;
        EXPECT_EQ(read_file(dir.file("ro.dem")), "the old output\n") << c.what;
        EXPECT_EQ(entries(dir), before) << c.what;
    }
}

// A file the user may write in a directory they may not: no temporary file
// can be made beside it, and writing it in place would truncate it before
// the new content is complete (and empty an edited demo before it is
// read). Conversions and edits refuse it, naming the directory and the
// system's reason, and leave it as it was.
TEST(SafeOutput, AWritableFileInAClosedDirectoryIsRefusedAndKept) {
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root without setpriv";
    const std::string lmp = read_file(test_data("lmp/doom2_dm.lmp"));
    struct refusal {
        const char* what;
        std::vector<std::string> args;
        std::string file;  // the file in the closed directory
    } cases[] = {
        {"-l into an existing output", {"-l", "in.txt", "closed/out.dem"}, "closed/out.dem"},
        {"-s into an existing output", {"-s", "in.txt", "closed/out.dem"}, "closed/out.dem"},
        {"-w 1 in place", {"-w", "1", "closed/d.lmp"}, "closed/d.lmp"},
        {"-r in place", {"-r", "closed/d.lmp"}, "closed/d.lmp"},
        {"-c in place", {"-c", "closed/d.lmp"}, "closed/d.lmp"},
        {"-w 1 into an existing output", {"-w", "1", "in.lmp", "closed/d.lmp"}, "closed/d.lmp"},
    };
    for (const refusal& c : cases) {
        temp_dir dir;
        std::filesystem::permissions(dir.path, std::filesystem::perms::all);
        std::filesystem::create_directory(dir.file("closed"));
        write_file(dir.file("in.txt"), read_file(test_data("dem/sample.txt")));
        write_file(dir.file("in.lmp"), lmp);
        write_file(dir.file("closed/out.dem"), "the old output\n");
        write_file(dir.file("closed/d.lmp"), lmp);
        for (const char* name : {"closed/out.dem", "closed/d.lmp"})
            std::filesystem::permissions(dir.file(name), std::filesystem::perms(0666));
        std::filesystem::permissions(dir.file("closed"), std::filesystem::perms(0555));
        const std::string before = read_file(dir.file(c.file));
        process_result r = run_zorv_unprivileged(c.args, dir.path);
        EXPECT_EQ(r.status, EACCES) << c.what << ": " << r.err;
        const std::string line = std::string("zorv") + ": closed: cannot create a temporary file there to write " +
                                 c.file + " (left as it is): Permission denied\n";
        EXPECT_NE(r.err.find(line), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(read_file(dir.file(c.file)), before) << c.what;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("closed")), {}), 2) << c.what;
    }
}

namespace {

struct file_identity {
    ino_t inode;
    nlink_t links;
    uid_t owner;
    gid_t group;
    mode_t mode;
};

file_identity identity_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return {status.st_ino, status.st_nlink, status.st_uid, status.st_gid, status.st_mode & 07777};
}

}  // namespace

// A rewritten file keeps its other names: every name shows the new
// content, and it stays one file. Conversions and edits alike.
TEST(SafeOutput, ARewrittenFileKeepsItsOtherNames) {
    const std::string lmp = read_file(test_data("lmp/doom2_dm.lmp"));
    struct linked_case {
        const char* what;
        std::vector<std::string> args;
        std::string target, old_content;
    } cases[] = {
        {"-l over a linked output", {"-l", "in.txt", "out.dem"}, "out.dem", "the old output, longer than nothing\n"},
        {"-s over a linked output", {"-s", "in.txt", "out.dem"}, "out.dem", std::string(200000, 'x')},
        {"-w 1 in place", {"-w", "1", "d.lmp"}, "d.lmp", lmp},
        {"-c into a linked output", {"-c", "in.lmp", "d.lmp"}, "d.lmp", "old"},
    };
    for (const linked_case& c : cases) {
        temp_dir dir;
        write_file(dir.file("in.txt"), read_file(test_data("dem/sample.txt")));
        write_file(dir.file("in.lmp"), lmp);
        write_file(dir.file(c.target), c.old_content);
        std::filesystem::create_directory(dir.file("elsewhere"));
        std::filesystem::create_hard_link(dir.file(c.target), dir.file("elsewhere/other"));
        const file_identity before = identity_of(dir.file(c.target));
        process_result r = run_zorv(c.args, dir.path);
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        const std::string written = read_file(dir.file(c.target));
        EXPECT_NE(written, c.old_content) << c.what;
        EXPECT_EQ(read_file(dir.file("elsewhere/other")), written) << c.what;
        const file_identity after = identity_of(dir.file(c.target));
        EXPECT_EQ(after.inode, before.inode) << c.what;
        EXPECT_EQ(after.links, 2u) << c.what;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path))
            EXPECT_NE(entry.path().filename().string().rfind(".zorv-", 0), 0u) << c.what << ": temporary file left";
    }
    // The same demo edited without links: what the links saw is what a
    // plain edit writes.
    temp_dir dir;
    write_file(dir.file("d.lmp"), lmp);
    std::filesystem::create_hard_link(dir.file("d.lmp"), dir.file("e.lmp"));
    write_file(dir.file("plain.lmp"), lmp);
    ASSERT_EQ(run_zorv({"-w", "1", "plain.lmp"}, dir.path).status, 0);
    ASSERT_EQ(run_zorv({"-w", "1", "d.lmp"}, dir.path).status, 0);
    EXPECT_EQ(read_file(dir.file("e.lmp")), read_file(dir.file("plain.lmp")));
}

// A file replaced by the root user keeps its owner, group and permissions
// (the renamed temporary file takes them); a file of another owner that a
// user may write is rewritten in place, so it stays that owner's.
TEST(SafeOutput, ARewrittenFileKeepsItsOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "only the root user can give a file to another owner";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root without setpriv";
    const std::string lmp = read_file(test_data("lmp/doom2_dm.lmp"));
    {
        temp_dir dir;
        write_file(dir.file("in.txt"), read_file(test_data("dem/sample.txt")));
        write_file(dir.file("out.dem"), "the old output\n");
        write_file(dir.file("d.lmp"), lmp);
        for (const char* name : {"out.dem", "d.lmp"}) {
            ASSERT_EQ(chown(dir.file(name).c_str(), 65534, 65534), 0);
            ASSERT_EQ(chmod(dir.file(name).c_str(), 0604), 0);
        }
        ASSERT_EQ(run_zorv({"-l", "in.txt", "out.dem"}, dir.path).status, 0);
        ASSERT_EQ(run_zorv({"-r", "-w", "1", "d.lmp"}, dir.path).status, 0);
        for (const char* name : {"out.dem", "d.lmp"}) {
            const file_identity after = identity_of(dir.file(name));
            EXPECT_EQ(after.owner, 65534u) << name;
            EXPECT_EQ(after.group, 65534u) << name;
            EXPECT_EQ(after.mode, 0604u) << name;
        }
        EXPECT_EQ(read_file(dir.file("out.dem")), read_file(test_data("dem/sample_back.dem")));
    }
    {
        temp_dir dir;
        std::filesystem::permissions(dir.path, std::filesystem::perms::all);
        write_file(dir.file("in.txt"), read_file(test_data("dem/sample.txt")));
        write_file(dir.file("out.dem"), "the old output\n");
        ASSERT_EQ(chmod(dir.file("out.dem").c_str(), 0666), 0);
        const file_identity before = identity_of(dir.file("out.dem"));
        process_result r = run_zorv_unprivileged({"-l", "in.txt", "out.dem"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        const file_identity after = identity_of(dir.file("out.dem"));
        EXPECT_EQ(after.inode, before.inode);
        EXPECT_EQ(after.owner, 0u);
        EXPECT_EQ(after.mode, 0666u);
        EXPECT_EQ(read_file(dir.file("out.dem")), read_file(test_data("dem/sample_back.dem")));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
    }
}

// An output that names standard output is written as "-" is: through the
// descriptor, so a shell's ">>" appends and the file is not replaced.
TEST(SafeOutput, OutputsNamingStandardOutputAreWrittenAsDash) {
    temp_dir dir;
    write_file(dir.file("in.lmp"), read_file(test_data("lmp/doom2_dm.lmp")));
    write_file(dir.file("in.txt"), read_file(test_data("dem/sample.txt")));
    struct naming {
        const char* what;
        std::string option, input, output;
    } cases[] = {
        {"-s to /dev/stdout", "-s", "in.lmp", "/dev/stdout"},
        {"-s to /dev/fd/1", "-s", "in.lmp", "/dev/fd/1"},
        {"-s to the log itself", "-s", "in.lmp", "log.txt"},
        {"-l to /dev/stdout", "-l", "in.txt", "/dev/stdout"},
        {"-w to /dev/stdout", "-w", "in.lmp", "/dev/stdout"},
    };
    for (const naming& c : cases) {
        const std::string option = c.option == "-w" ? "-w 1" : c.option;
        process_result dash = run_process("/bin/sh", {"-c", std::string(ZORV_BIN) + " " + option + " " + c.input + " -"},
                                          "", dir.path);
        ASSERT_EQ(dash.status, 0) << c.what << ": " << dash.err;
        write_file(dir.file("log.txt"), "an earlier line\n");
        const ino_t inode = identity_of(dir.file("log.txt")).inode;
        process_result r = run_process(
            "/bin/sh", {"-c", std::string(ZORV_BIN) + " " + option + " " + c.input + " " + c.output + " >> log.txt"}, "",
            dir.path);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(read_file(dir.file("log.txt")), "an earlier line\n" + dash.out) << c.what;
        EXPECT_EQ(identity_of(dir.file("log.txt")).inode, inode) << c.what;
    }
}
