// Inputs and outputs that are not regular files: pipes, FIFOs, standard
// input, devices with no end and devices that are full.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/input_spool.h"
#include "common/runtime.h"
#include "support/process.h"

namespace {

std::string zorv_command(const std::string& arguments) { return std::string(ZORV_BIN) + " " + arguments; }

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// An edit in place needs a file it can rewrite: standard input, a FIFO and
// a device are refused at once with a line that says why (a FIFO without
// a writer used to keep the edit waiting for ever), and a FIFO is left as
// it was.
TEST(SpecialInputs, EditsInPlaceOfStreamsAndDevicesAreRefused) {
    temp_dir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct refusal {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"-p", "0", "fifo"},
         "fifo: not a regular file; a pipe or device cannot be changed in place (name an output file for the "
         "changed demo)"},
        {{"-w", "1", "fifo", "fifo"},
         "fifo: not a regular file; a pipe or device cannot be changed in place (name an output file for the "
         "changed demo)"},
        {{"-r", "/dev/null"},
         "/dev/null: not a regular file; a pipe or device cannot be changed in place (name an output file for the "
         "changed demo)"},
        {{"-c", "-"}, "-: standard input cannot be changed in place; name an output file for the changed demo"},
    };
    for (const refusal& c : cases) {
        process_result r = run_zorv(c.args, dir.path);
        EXPECT_EQ(r.status, EINVAL) << c.line << ": " << r.err;
        EXPECT_EQ(r.err, std::string("zorv") + ": " + c.line + "\n");
    }
    struct stat status {};
    ASSERT_EQ(stat(dir.file("fifo").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// An edit into another file reads a pipe as a conversion does, once: the
// demo from `<(cat ...)` or from standard input is edited as the file
// itself would be.
TEST(SpecialInputs, EditsReadAPipeInputOnce) {
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash for <(...)";
    temp_dir dir;
    const std::string demo = read_file(test_data("lmp/doom2_dm.lmp"));
    write_file(dir.file("d.lmp"), demo);
    ASSERT_EQ(run_zorv({"-w", "1", "-r", "d.lmp", "expected.lmp"}, dir.path).status, 0);
    const std::string expected = read_file(dir.file("expected.lmp"));

    process_result r = run_process("/bin/bash", {"-c", zorv_command("-w 1 -r <(cat d.lmp) from_pipe.lmp")}, "", dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("from_pipe.lmp")), expected);

    r = run_process(ZORV_BIN, {"-w", "1", "-r", "-", "from_stdin.lmp"}, demo, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("from_stdin.lmp")), expected);
    EXPECT_EQ(read_file(dir.file("d.lmp")), demo);
}

// A device with no end is refused before a byte is copied, by every
// action; a run of -i goes on with the next file.
TEST(SpecialInputs, EndlessDevicesAreRefusedBeforeTheyFillADisk) {
    if (access("/dev/zero", R_OK) != 0) GTEST_SKIP() << "no /dev/zero on this system";
    temp_dir dir;
    const std::string line = std::string("zorv") +
                             ": /dev/zero: a device is not read as a demo (only files, pipes and terminals are)\n";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-i", "/dev/zero"}, {"-s", "/dev/zero", "out.txt"}, {"-l", "/dev/zero", "out.lmp"},
             {"-w", "1", "/dev/zero", "out.lmp"}}) {
        process_result r = run_zorv(args, dir.path);
        EXPECT_EQ(r.status, EINVAL) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(line), std::string::npos) << args[0] << ": " << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << args[0];
    }
    // Standard input on such a device likewise.
    process_result r = run_process("/bin/sh", {"-c", zorv_command("-i - < /dev/zero")}, "", dir.path);
    EXPECT_EQ(r.status, EINVAL) << r.err;
    EXPECT_TRUE(ends_with(r.err, ": -: a device is not read as a demo (only files, pipes and terminals are)\n"))
        << r.err;
}

// A pipe is copied up to the limit and no further: longer, the input is
// refused and its copy removed.
TEST(SpecialInputs, APipeLongerThanTheLimitIsRefused) {
    install_throwing_fatal_hook();
    temp_dir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::int64_t limit_before = input_spool_limit(10000);
    std::thread writer([&fifo] { write_file(fifo, std::string(30000, 'x')); });
    int status = 0;
    testing::internal::CaptureStderr();
    try {
        input_spool(fifo.c_str());
    } catch (const fatal_exit& e) {
        status = e.status;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    writer.join();
    input_spool_limit(limit_before);
    EXPECT_EQ(status, EFBIG);
    EXPECT_NE(err.find(fifo + ": more than 10000 bytes; an input read once is copied to "), std::string::npos) << err;
    EXPECT_STREQ(input_path(fifo.c_str()), fifo.c_str()) << "no copy is kept";
}

// A full device gives the system's error, 28, as a full disk does: the
// text of an LMP demo, a text turned into an LMP demo, and JSON summaries.
TEST(SpecialInputs, AFullDeviceGivesNoSpaceLeft) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this system";
    temp_dir dir;
    write_file(dir.file("d.lmp"), read_file(test_data("lmp/doom2_dm.lmp")));
    ASSERT_EQ(run_zorv({"-s", "d.lmp", "d.txt"}, dir.path).status, 0);
    const std::string no_space = std::string(": ") + std::strerror(ENOSPC) + "\n";
    for (const std::string& command : {zorv_command("-s d.lmp /dev/full"), zorv_command("-l d.txt /dev/full"),
                                       zorv_command("-i --json d.lmp > /dev/full"),
                                       zorv_command("-s d.lmp - > /dev/full")}) {
        process_result r = run_process("/bin/sh", {"-c", command}, "", dir.path);
        EXPECT_EQ(r.status, ENOSPC) << command << ": " << r.err;
        EXPECT_TRUE(ends_with(r.err, no_space)) << command << ": " << r.err;
    }
}

// Texts joined into one demo: a syntax error names the text it is in; a
// single text keeps the line without a name.
TEST(SpecialInputs, ASyntaxErrorInJoinedTextsNamesTheText) {
    temp_dir dir;
    write_file(dir.file("d.lmp"), read_file(test_data("lmp/doom2_dm.lmp")));
    ASSERT_EQ(run_zorv({"-s", "d.lmp", "good.txt"}, dir.path).status, 0);
    write_file(dir.file("bad.txt"), "HeaderStart\r\nno colon here\r\n");
    const std::string text = "Syntax error in line 2. a colon separates token and value in the header.\n";
    process_result r = run_zorv({"-l", "good.txt", "bad.txt", "out.lmp"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ends_with(r.err, std::string("zorv") + ": bad.txt: " + text)) << r.err;
    r = run_zorv({"-l", "bad.txt", "good.txt", "out.lmp"}, dir.path);
    EXPECT_TRUE(ends_with(r.err, std::string("zorv") + ": bad.txt: " + text)) << r.err;
    r = run_zorv({"-l", "bad.txt", "out.lmp"}, dir.path);
    EXPECT_TRUE(ends_with(r.err, std::string("zorv") + ": " + text)) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.lmp")));
}
