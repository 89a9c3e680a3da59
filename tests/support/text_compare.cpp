#include "support/text_compare.h"

#include <string_view>

namespace {

// Where the " // " comment the writer added after a statement starts in a
// text line, outside any string; npos for a line without one.
std::size_t comment_start(std::string_view line) {
    bool in_string = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (in_string && line[i] == '\\') {
            ++i;
        } else if (line[i] == '"') {
            in_string = !in_string;
        } else if (!in_string && line.compare(i, 4, " // ") == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

// A line of the first text against the same line of the text of the text:
// equal once the comment is cut from the first (the line then ends with
// its CR at the cut).
bool same_without_comment(std::string_view first, std::string_view again) {
    const std::size_t cut = comment_start(first);
    if (cut == std::string_view::npos) return first == again;
    return again.size() == cut + 1 && again.back() == '\r' && first.substr(0, cut) == again.substr(0, cut);
}

// The lines of a text one after another, without copying them.
struct line_reader {
    std::string_view text;
    std::size_t start = 0;
    bool next(std::string_view& line) {
        if (start >= text.size()) return false;
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        line = text.substr(start, end - start);
        start = end + 1;
        return true;
    }
};

}  // namespace

std::string text_again_difference(const std::string& first, const std::string& again) {
    line_reader a{first}, b{again};
    std::string_view line_a, line_b;
    long number = 0;
    for (;;) {
        const bool more_a = a.next(line_a), more_b = b.next(line_b);
        ++number;
        if (!more_a || !more_b) {
            if (more_a == more_b) return "";
            return std::string("the text of the text has ") + (more_b ? "more" : "fewer") +
                   " lines than the text (line " + std::to_string(number) + ")";
        }
        // The first line is the source line, which names the input.
        if (number > 1 && !same_without_comment(line_a, line_b))
            return "the text of the text differs in line " + std::to_string(number) + ": " + std::string(line_b);
    }
}
