// End-to-end tests of inputs that can be read only once (pipes, FIFOs,
// standard input) and of "-" as an input and output name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

// The summary lines of a file with its name replaced by `name`.
std::string summary_named(const std::string& file, const std::string& name) {
    process_result r = run_zorv({"-i", file});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = r.err;
    std::size_t at;
    while ((at = text.find(file)) != std::string::npos) text.replace(at, file.size(), name);
    return text;
}

const char* const summarised_files[] = {"lmp/sample_doom2.lmp", "dem/sample.dem", "dem/sample.txt", "dmo/duke10.dmo"};

}  // namespace

// A process substitution, a named FIFO and standard input give the summary
// the file gives, each read once.
TEST(StandardStreams, InputsReadOnlyOnceAreSummarised) {
    for (const char* relative : summarised_files) {
        const std::string file = test_data(relative);
        process_result substituted =
            run_process("/bin/bash", {"-c", "exec \"$0\" -i <(cat \"$1\")", ZORV_BIN, file});
        EXPECT_EQ(substituted.status, 0) << relative << ": " << substituted.err;
        const std::string name = substituted.err.substr(0, substituted.err.find(':'));
        EXPECT_EQ(name.rfind("/dev/fd/", 0), 0u) << substituted.err;
        EXPECT_EQ(substituted.err, summary_named(file, name)) << relative;

        temp_dir dir;
        process_result fifo = run_process(
            "/bin/bash", {"-c", "mkfifo fifo && { cat \"$1\" > fifo & } && exec \"$0\" -i fifo", ZORV_BIN, file}, "",
            dir.path);
        EXPECT_EQ(fifo.status, 0) << relative << ": " << fifo.err;
        EXPECT_EQ(fifo.err, summary_named(file, "fifo")) << relative;

        process_result piped = run_process(ZORV_BIN, {"-i", "-"}, read_file(file));
        EXPECT_EQ(piped.status, 0) << relative << ": " << piped.err;
        EXPECT_EQ(piped.err, summary_named(file, "-")) << relative;
    }
}

// "-" as the output of any conversion is standard output, and "-" as its
// input standard input: the pipe carries exactly the bytes a file would
// hold, and the status lines stay on standard error.
TEST(StandardStreams, DashIsStandardOutputAndInput) {
    struct conversion {
        std::vector<std::string> options;
        const char* input;
    } conversions[] = {
        {{"-s"}, "lmp/sample_doom2.lmp"}, {{"-s"}, "dmo/duke10.dmo"}, {{"-s"}, "dem/sample.dem"},
        {{"-s"}, "dem/sample.txt"},       {{"-l"}, "dem/sample.txt"}, {{"-l"}, "dem/sample.dem"},
    };
    for (const conversion& c : conversions) {
        temp_dir dir;
        const std::string input = test_data(c.input);
        std::vector<std::string> to_file = c.options, to_stdout = c.options, from_stdin = c.options;
        to_file.insert(to_file.end(), {input, "out"});
        to_stdout.insert(to_stdout.end(), {input, "-"});
        from_stdin.insert(from_stdin.end(), {"-", "-"});
        process_result file = run_zorv(to_file, dir.path);
        ASSERT_EQ(file.status, 0) << c.input << ": " << file.err;
        const std::string expected = read_file(dir.file("out"));
        std::filesystem::remove(dir.file("out"));

        process_result piped = run_process(ZORV_BIN, to_stdout, "", dir.path);
        EXPECT_EQ(piped.status, 0) << c.input << ": " << piped.err;
        EXPECT_EQ(piped.out, expected) << c.input;
        EXPECT_EQ(piped.err.find(" -> - ("), file.err.find(" -> out (")) << piped.err;

        // Read from standard input, a text names "-" as its source.
        process_result streamed = run_process(ZORV_BIN, from_stdin, read_file(input), dir.path);
        EXPECT_EQ(streamed.status, 0) << c.input << ": " << streamed.err;
        std::string expected_streamed = expected;
        const std::size_t source = expected_streamed.find(input);
        if (source != std::string::npos) expected_streamed.replace(source, input.size(), "-");
        EXPECT_EQ(streamed.out, expected_streamed) << c.input;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << c.input << ": nothing is written to a file";
    }
    // Several LMP texts joined into standard output.
    temp_dir dir;
    process_result text = run_zorv({"-s", test_data("lmp/sample_doom2.lmp"), dir.file("a.txt")});
    ASSERT_EQ(text.status, 0) << text.err;
    process_result joined = run_zorv({"-l", dir.file("a.txt"), "-"});
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(joined.out, read_file(test_data("lmp/sample_doom2.lmp")));
}
