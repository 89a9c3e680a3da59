// Reading one command line from the cutter's input and checking it.
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "cutter/command_arguments.h"
#include "cutter/cutter_state.h"
#include "cutter/demfile.h"
#include "dem/dem.h"

namespace {

// The error texts of the two-frame commands r and m.
struct frame_pair_texts {
    const char* no_file;
    const char* start_out_of_range;
    const char* end_out_of_range;
};

constexpr frame_pair_texts range_texts = {
    "ERROR: no DEM file opened for reading range\n",
    "ERROR: range start %i out of range\n",
    "ERROR: range end %i out of range\n",
};

constexpr frame_pair_texts multi_texts = {
    "ERROR: no DEM file opened for reading multi range\n",
    "ERROR: multi start %i out of range\n",
    "ERROR: multi end %i out of range\n",
};

void refuse_interpretation(const state& s, std::string_view argument) {
    std::string text(argument);
    print_line(s, "ERROR: can't interpret \"%s\"\n", text.c_str());
}

// The argument at `index`; a missing one reads as empty, which no check
// accepts where a number is needed.
std::string_view argument_at(const std::vector<std::string_view>& arguments, std::size_t index) {
    return index < arguments.size() ? arguments[index] : std::string_view();
}

bool read_frame_number(const state& s, std::string_view argument, int& number, const char* out_of_range) {
    if (!read_integer_argument(argument, number)) {
        refuse_interpretation(s, argument);
        return false;
    }
    if (number < 0 || number >= demfile_frame_count(*current_demfile(s))) {
        print_line(s, out_of_range, number);
        return false;
    }
    return true;
}

bool check_frame(const state& s, const std::vector<std::string_view>& arguments, command& c) {
    if (!current_demfile(s)) {
        print_line(s, "ERROR: no DEM file opened for reading frame\n");
        return false;
    }
    return read_frame_number(s, argument_at(arguments, 0), c.number, "ERROR: frame %i out of range\n");
}

bool check_frame_pair(const state& s, const std::vector<std::string_view>& arguments, command& c,
                      const frame_pair_texts& texts) {
    if (!current_demfile(s)) {
        print_line(s, "%s", texts.no_file);
        return false;
    }
    return read_frame_number(s, argument_at(arguments, 0), c.number, texts.start_out_of_range) &&
           read_frame_number(s, argument_at(arguments, 1), c.end_number, texts.end_out_of_range);
}

bool check_string(const state& s, std::string_view argument) {
    if (argument.empty()) {
        print_line(s, "ERROR: can't read string\n");
        return false;
    }
    return true;
}

// The CD track text stands before the first block of a DEM file and is
// found again by its length, which is at most DEM_MAX_TRACK_LENGTH bytes:
// a text written after a block, or one making the file's text longer,
// would give a file no reader takes.
// The text is one line: readers take the track text up to its first line
// feed, so a second text, or one ending in another control character,
// would be read as the start of the first block.
bool check_cd_track(const state& s, const std::string& text) {
    const bool open = static_cast<bool>(s.output_dem);
    if (open && s.output_has_blocks) {
        print_line(s, "ERROR: cd track string only before the first frame\n");
        return false;
    }
    if (open && s.output_track_bytes > 0) {
        print_line(s, "ERROR: cd track string already written\n");
        return false;
    }
    bool one_line = !text.empty() && text.back() == '\n';
    for (std::size_t i = 0; one_line && i + 1 < text.size(); ++i)
        one_line = static_cast<unsigned char>(text[i]) >= 0x20 && static_cast<unsigned char>(text[i]) <= 0x7E;
    if (!one_line) {
        print_line(s, "ERROR: cd track string is not one line of printable characters\n");
        return false;
    }
    if (text.size() > static_cast<std::size_t>(DEM_MAX_TRACK_LENGTH)) {
        print_line(s, "ERROR: cd track string too long\n");
        return false;
    }
    return true;
}

// Standard output carries the status lines: DEM bytes there would be mixed
// into them.
bool check_output_name(const state& s, const std::string& name) {
    if (name == "-" || names_status_stream(s, name.c_str())) {
        print_line(s, "ERROR: can't write the output to standard output\n");
        return false;
    }
    return true;
}

bool check_loop(const state& s, std::string_view argument, int& value) {
    if (!read_integer_argument(argument, value)) {
        refuse_interpretation(s, argument);
        return false;
    }
    if (value <= 0) {
        print_line(s, "ERROR: loop %i out of range\n", value);
        return false;
    }
    return true;
}

bool check_flag(const state& s, std::string_view argument, int& value) {
    if (!read_integer_argument(argument, value)) {
        refuse_interpretation(s, argument);
        return false;
    }
    if (value != 0 && value != 1) {
        print_line(s, "ERROR: %i should be 0 or 1\n", value);
        return false;
    }
    return true;
}

bool check_positive_real(const state& s, std::string_view argument, float& value, const char* out_of_range) {
    if (!read_real_argument(argument, value)) {
        refuse_interpretation(s, argument);
        return false;
    }
    if (!(value > 0.0f)) {
        print_line(s, "%s", out_of_range);
        return false;
    }
    return true;
}

bool check_speed(const state& s, std::string_view argument, float& value) {
    if (!check_positive_real(s, argument, value, "ERROR: speed out of range\n")) return false;
    // A speed so small that its inverse is no float would stamp every later
    // frame with an infinite time.
    if (!std::isfinite(1.0f / value)) {
        print_line(s, "ERROR: speed out of range\n");
        return false;
    }
    return true;
}

// Checks the arguments of a command that has some; true when it passed.
bool check_arguments(const state& s, std::string_view argument_text, command& c) {
    std::vector<std::string_view> arguments = split_arguments(argument_text);
    std::string_view first = arguments.front();
    switch (c.letter) {
    case 'c':
        if (!check_string(s, first)) return false;
        c.text = unescape_cd_track(first);
        return check_cd_track(s, c.text);
    // A file name is the whole rest of the line, blanks included.
    case 'd':
        c.text = argument_text;
        return true;
    case 'o':
        if (!check_string(s, argument_text)) return false;
        c.text = argument_text;
        return check_output_name(s, c.text);
    case 'f':
        return check_frame(s, arguments, c);
    case 'r':
        return check_frame_pair(s, arguments, c, range_texts);
    case 'm':
        return check_frame_pair(s, arguments, c, multi_texts);
    case 'l':
        return check_loop(s, first, c.number);
    case 'p':
        return check_flag(s, first, c.number);
    case 's':
        return check_speed(s, first, c.value);
    case 't':
        return check_positive_real(s, first, c.value, "ERROR: time out of range\n");
    default:
        return false;
    }
}

bool takes_arguments(char letter) { return letter && std::strchr("cdflmoprst", letter); }

}  // namespace

std::optional<command> read_command(state& s) {
    char line[COMMAND_LINE_MAX + 1];
    if (!std::fgets(line, sizeof line, s.input)) return std::nullopt;
    std::size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n')) line[--length] = '\0';

    command c;
    c.letter = line[0];
    if (c.letter == 'h' || c.letter == 'q' || c.letter == 'w') {
        c.done = false;
        return c;
    }
    if (!takes_arguments(c.letter)) return c;

    if (length == 1) {
        if (c.letter != 'd')
            print_status(s, c.letter);
        else if (current_demfile(s))
            print_status(s, 'd');
        else
            print_line(s, "ERROR: no DEM file opened yet\n");
        return c;
    }
    // The second character is skipped whatever it is.
    std::string_view argument_text = length > 2 ? std::string_view(line + 2, length - 2) : std::string_view();
    if (check_arguments(s, argument_text, c)) c.done = false;
    return c;
}
