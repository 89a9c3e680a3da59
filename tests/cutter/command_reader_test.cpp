// read_command driven from memory streams: the parsed fields, and what it
// prints for lines it does not pass on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cutter/cutter_state.h"

namespace {

// A state reading `input` and collecting what it prints.
struct scripted_state {
    state s;
    // fmemopen reads this buffer, which lives until the destructor body has closed s.input.
    std::string input;
    // open_memstream sets these two; they hold what was printed only after a flush or close.
    char* printed = nullptr;
    std::size_t printed_size = 0;

    explicit scripted_state(std::string text) : input(std::move(text)) {
        s.input = fmemopen(input.data(), input.size(), "r");
        s.output = open_memstream(&printed, &printed_size);
        // Announcing is on, so status answers are printed; SilentWhileNotAnnouncing turns it off.
        s.announce = 1;
    }
    ~scripted_state() {
        std::fclose(s.input);
        std::fclose(s.output);
        // The stream is closed before its buffer is freed.
        std::free(printed);
    }
    std::string output() {
        std::fflush(s.output);
        return std::string(printed, printed_size);
    }
};

}  // namespace

// l and p fill number and drop extra words; s and t fill value; o and d keep the rest of the line,
// spaces included; c keeps its line feed; a final line without a line feed still parses.
TEST(ReadCommand, ParsesTheArguments) {
    struct {
        const char* line;
        char letter;
        int number;
        std::string text;
        float value;
    } cases[] = {
        {"l 12\n", 'l', 12, "", 0.0f},
        {"p 1 junk\n", 'p', 1, "", 0.0f},
        {"s 0.25\n", 's', 0, "", 0.25f},
        {"t 7\r\n", 't', 0, "", 7.0f},
        {"o name.dem more\n", 'o', 0, "name.dem more", 0.0f},  // a name runs to the end of the line
        {"d in put.dem\n", 'd', 0, "in put.dem", 0.0f},
        {"c 5\n", 'c', 0, "5\n", 0.0f},
        {"h whatever\n", 'h', 0, "", 0.0f},
        {"q", 'q', 0, "", 0.0f},
    };
    for (auto& c : cases) {
        scripted_state run(c.line);
        std::optional<command> got = read_command(run.s);
        ASSERT_TRUE(got.has_value()) << c.line;
        EXPECT_FALSE(got->done) << c.line;
        EXPECT_EQ(got->letter, c.letter) << c.line;
        EXPECT_EQ(got->number, c.number) << c.line;
        EXPECT_EQ(got->text, c.text) << c.line;
        EXPECT_EQ(got->value, c.value) << c.line;
        // A command that is passed on prints nothing.
        EXPECT_EQ(run.output(), "") << c.line;
    }
}

TEST(ReadCommand, AnswersOrIgnoresWhatItDoesNotPassOn) {
    // The 99 z's fill one read, so the "l 3" after them on the same line comes back as a command
    // of its own.
    scripted_state run("l\nx 1\n\nl 0\n" + std::string(99, 'z') + "l 3\n");
    struct {
        char letter;
        bool done;
    } expected[] = {{'l', true}, {'x', true}, {'\0', true}, {'l', true}, {'z', true}, {'l', false}};
    for (auto& e : expected) {
        std::optional<command> got = read_command(run.s);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->letter, e.letter);
        EXPECT_EQ(got->done, e.done);
    }
    // At the end of the input no command is returned, and this repeats on a later call.
    EXPECT_FALSE(read_command(run.s).has_value());
    EXPECT_FALSE(read_command(run.s).has_value());
    // Only the bare l answers (LOOP 1) and l 0 reports its range; x, the empty line and the z's
    // print nothing.
    EXPECT_EQ(run.output(), "LOOP 1\nERROR: loop 0 out of range\n");
}

TEST(ReadCommand, SilentWhileNotAnnouncing) {
    scripted_state run("t\ns\nt 0\n");
    run.s.announce = 0;
    // Reads until the end of the input; the bare t and s would print status, and t 0 an error.
    while (read_command(run.s)) {
    }
    // Status lines wait for the announcement; error lines do not.
    EXPECT_EQ(run.output(), "ERROR: time out of range\n");
}
