// The manual pages: they render without a single warning, and each lists
// exactly the options its program's help text lists.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

struct program_page {
    std::string program;  // the built program
    std::string page;     // its manual page in the source tree
};

const std::vector<program_page> pages = {
    {ZORV_BIN, MAN_DIR "/zorv.1"},
    {KELVAD_BIN, MAN_DIR "/kelvad.1"},
};

// Every -x and --long-name in `text` that starts a word.
std::set<std::string> option_names(const std::string& text) {
    static const std::regex option(R"((?:^|[\s,\[])(--?[A-Za-z][A-Za-z-]*))");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

// The options of the help text: those in the option column (the first 29
// characters) of each line.
std::set<std::string> help_options(const std::string& help) {
    std::set<std::string> names;
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line)) {
        const std::set<std::string> found = option_names(line.substr(0, 29));
        names.insert(found.begin(), found.end());
    }
    return names;
}

// The options of a manual page: the tag lines (after .TP) of its OPTIONS
// section, with the font escapes and \- taken out.
std::set<std::string> page_options(const std::string& page) {
    std::set<std::string> names;
    std::istringstream lines(page);
    std::string line;
    bool in_options = false, tag_next = false;
    while (std::getline(lines, line)) {
        if (line.rfind(".SH", 0) == 0) {
            in_options = line == ".SH OPTIONS";
            continue;
        }
        if (!in_options) continue;
        if (line == ".TP") {
            tag_next = true;
            continue;
        }
        if (!tag_next) continue;
        tag_next = false;
        std::string plain = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
        plain = std::regex_replace(plain, std::regex(R"(\\-)"), "-");
        plain = std::regex_replace(plain, std::regex(R"(^\.[A-Z]+ |")"), " ");
        const std::set<std::string> found = option_names(plain);
        names.insert(found.begin(), found.end());
    }
    return names;
}

}  // namespace

// groff with every warning on, and mandoc's checker; any message fails.
TEST(ManPage, RendersWithoutWarnings) {
    for (const program_page& p : pages) {
        ASSERT_NE(std::string(GROFF_BIN).find("groff"), std::string::npos) << "groff not found: run tools/setup.sh";
        ASSERT_NE(std::string(MANDOC_BIN).find("mandoc"), std::string::npos) << "mandoc not found: run tools/setup.sh";
        process_result groff = run_process(GROFF_BIN, {"-man", "-ww", "-z", p.page});
        EXPECT_EQ(groff.status, 0) << p.page;
        EXPECT_EQ(groff.err, "") << p.page;
        process_result mandoc = run_process(MANDOC_BIN, {"-T", "lint", "-W", "all", p.page});
        EXPECT_EQ(mandoc.status, 0) << p.page;
        EXPECT_EQ(mandoc.out + mandoc.err, "") << p.page;
    }
}

TEST(ManPage, ListsTheOptionsOfTheHelpText) {
    for (const program_page& p : pages) {
        process_result help = run_process(p.program, {"-h"});
        ASSERT_EQ(help.status, 1) << p.program;
        const std::set<std::string> in_help = help_options(help.err);
        const std::set<std::string> in_page = page_options(read_file(p.page));
        EXPECT_GE(in_help.size(), 2u) << help.err;
        EXPECT_EQ(in_page, in_help) << p.page;
    }
}

// The extraction itself: a tag line with fonts and an argument, and a help
// line whose description names other options.
TEST(ManPage, OptionExtraction) {
    EXPECT_EQ(page_options(".SH OPTIONS\n.TP\n.BR \\-t \", \" \\-\\-tic \" \\fIfrom\\fP:\\fIto\\fP\"\nWith\n"
                           ".B \\-s\n.SH EXIT STATUS\n.TP\n.B \\-x\n"),
              (std::set<std::string>{"-t", "--tic"}));
    EXPECT_EQ(help_options("-m, --mark-step STEP         marks every STEPth tic in the LS file (-s only)\n"
                           "                             short: D2HXSNRQWq (only with -(i|s|v|p|w|r|c)).\n"
                           "    --json                   with -i: one JSON object\n"),
              (std::set<std::string>{"-m", "--mark-step", "--json"}));
}
