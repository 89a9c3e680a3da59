// The temporary file that replaces an output only when it is complete.
#include "common/replacing_output.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.h"

namespace {

// Counts the entries of the directory (std::distance from a directory_iterator to the end
// iterator), so the tests can see whether a temporary file sits beside the target (2 entries) or
// is gone (1).
std::size_t entries(const temp_dir& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path), {}));
}

}  // namespace

// Until commit, the target keeps its old bytes and the written temporary file sits beside it in
// the same directory. After commit the target holds the new bytes and is the only entry left.
TEST(ReplacingOutput, ReplacesTheTargetOnlyOnCommit) {
    temp_dir dir;
    std::string target = dir.file("out.bin");
    write_file(target, "old");
    {
        replacing_output output;
        std::FILE* file = replacing_output_open(output, target.c_str());
        std::fputs("new", file);
        std::fclose(file);
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(entries(dir), 2u);
        replacing_output_commit(output);
    }
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(entries(dir), 1u);
}

// With no commit, the target keeps "old" and the temporary file is gone once `output` leaves its
// block.
TEST(ReplacingOutput, RemovesAnUncommittedTemporaryFile) {
    temp_dir dir;
    std::string target = dir.file("out.bin");
    write_file(target, "old");
    {
        replacing_output output;
        std::FILE* file = replacing_output_open(output, target.c_str());
        std::fputs("half", file);
        std::fclose(file);
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(entries(dir), 1u);
}

// Writing through a symbolic link: after commit the link is still a link and the file it points to
// holds the new bytes.
TEST(ReplacingOutput, WritesThroughALinkToItsFile) {
    temp_dir dir;
    write_file(dir.file("real.bin"), "old");
    std::filesystem::create_symlink("real.bin", dir.file("link.bin"));
    replacing_output output;
    std::FILE* file = replacing_output_open(output, dir.file("link.bin").c_str());
    std::fputs("new", file);
    std::fclose(file);
    replacing_output_commit(output);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.bin")));
    EXPECT_EQ(read_file(dir.file("real.bin")), "new");
}
