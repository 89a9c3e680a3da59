// lmp_from_text: LMP text back to a binary demo. The reader is line based,
// case-insensitive and strict: anything it does not know ends the run with
// a syntax error naming the line. Several texts join into one binary: the
// first creates the output and writes its header, every text adds its tic
// records, the last writes the end marker and puts the file in place.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "common/input_spool.h"
#include "common/replacing_output.h"
#include "common/runtime.h"
#include "lmp/lmp_extended.h"
#include "lmp/lmp_prefix.h"
#include "lmp/lmp_text.h"

namespace {

// ---- lines ------------------------------------------------------------

// Lines of at most LMP_TEXT_LINE_LIMIT characters, line feed included,
// taken from a 64 KiB block buffer.
struct line_source {
    std::FILE* file = nullptr;
    const char* name = nullptr;
    std::vector<char> buffer = std::vector<char>(1 << 16);
    std::size_t start = 0, end = 0;
    bool at_end = false;
    long line_number = 0;
};

// The next line without its line feed, or false at the end of the input.
// A line too long for the limit is a syntax error.
bool next_line(line_source& source, char*& line, std::size_t& length) {
    for (;;) {
        std::size_t available = source.end - source.start;
        std::size_t window = available < LMP_TEXT_LINE_LIMIT ? available : LMP_TEXT_LINE_LIMIT;
        char* begin = source.buffer.data() + source.start;
        if (char* feed = static_cast<char*>(std::memchr(begin, '\n', window))) {
            ++source.line_number;
            line = begin;
            length = static_cast<std::size_t>(feed - begin);
            source.start += length + 1;
            return true;
        }
        if (available >= LMP_TEXT_LINE_LIMIT) {
            ++source.line_number;
            syntax_error(source.line_number, "line too long");
        }
        if (source.at_end) {
            // A last line without its line feed is read as if it had one.
            if (available == 0) return false;
            ++source.line_number;
            line = begin;
            length = available;
            source.start += available;
            return true;
        }
        std::memmove(source.buffer.data(), begin, available);
        source.start = 0;
        source.end = available;
        std::size_t got = std::fread(source.buffer.data() + available, 1, source.buffer.size() - available, source.file);
        if (got == 0) {
            if (std::ferror(source.file)) fatal_error(ERR_READ, "%s", source.name);
            source.at_end = true;
        }
        source.end += got;
    }
}

// The part before "#", in upper case and trimmed, copied to `out` (room for
// the line limit). A NUL byte becomes a character no rule knows, so that it
// gives the syntax error of wherever it stands.
char* prepare_line(const char* line, std::size_t length, char* out) {
    std::size_t n = 0;
    for (; n < length && line[n] != '#'; ++n) {
        char c = line[n];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == '\0') c = '\x7F';
        out[n] = c;
    }
    out[n] = '\0';
    return trim_blanks(out);
}

// ---- the header -------------------------------------------------------

enum key_action : std::uint8_t {
    KEY_GAME, KEY_VERSION, KEY_SKILL, KEY_EPISODE, KEY_MAP, KEY_PLAYER, KEY_CLASS, KEY_MULTI_RULE,
    KEY_RESPAWN, KEY_FAST, KEY_NOMONSTERS, KEY_VIEW_PLAYER, KEY_PRESENT, KEY_HEADER_BYTES, KEY_PREFIX,
    KEY_KEY_FRAME,
};

struct header_key {
    const char* name;
    key_action action;
    int position;
    bool numeric;
};

constexpr header_key header_keys[] = {
    {"GAME", KEY_GAME, 0, false},         {"VERSION", KEY_VERSION, 0, false},
    {"SKILL", KEY_SKILL, 0, true},        {"EPISODE", KEY_EPISODE, 0, true},
    {"MAP", KEY_MAP, 0, true},            {"PLAYER0", KEY_PLAYER, 0, true},
    {"PLAYER1", KEY_PLAYER, 1, true},     {"PLAYER2", KEY_PLAYER, 2, true},
    {"PLAYER3", KEY_PLAYER, 3, true},     {"PLAYER4", KEY_PLAYER, 4, true},
    {"PLAYER5", KEY_PLAYER, 5, true},     {"PLAYER6", KEY_PLAYER, 6, true},
    {"PLAYER7", KEY_PLAYER, 7, true},     {"CLASS", KEY_CLASS, 0, true},
    {"CLASS0", KEY_CLASS, 0, true},       {"CLASS1", KEY_CLASS, 1, true},
    {"CLASS2", KEY_CLASS, 2, true},       {"CLASS3", KEY_CLASS, 3, true},
    {"CLASS4", KEY_CLASS, 4, true},       {"CLASS5", KEY_CLASS, 5, true},
    {"CLASS6", KEY_CLASS, 6, true},       {"CLASS7", KEY_CLASS, 7, true},
    {"MULTIRULE", KEY_MULTI_RULE, 0, false}, {"RESPAWN", KEY_RESPAWN, 0, true},
    {"FAST", KEY_FAST, 0, true},          {"NOMONSTERS", KEY_NOMONSTERS, 0, true},
    {"VIEWOFPLAYER", KEY_VIEW_PLAYER, 0, true},
    // The present-flag byte of a player position, written only when it
    // is not 1.
    {"PRESENT0", KEY_PRESENT, 0, true},   {"PRESENT1", KEY_PRESENT, 1, true},
    {"PRESENT2", KEY_PRESENT, 2, true},   {"PRESENT3", KEY_PRESENT, 3, true},
    {"PRESENT4", KEY_PRESENT, 4, true},   {"PRESENT5", KEY_PRESENT, 5, true},
    {"PRESENT6", KEY_PRESENT, 6, true},   {"PRESENT7", KEY_PRESENT, 7, true},
    // The raw bytes of an extended header, in hexadecimal, line after line.
    {"HEADERBYTES", KEY_HEADER_BYTES, 0, false},
    // A source port's prefix and a DSDA key frame, in hexadecimal.
    {"PREFIX", KEY_PREFIX, 0, false},
    {"KEYFRAME", KEY_KEY_FRAME, 0, false},
};

struct game_value {
    const char* name;
    std::uint32_t game;
};

constexpr game_value game_values[] = {
    {"DOOM", GAME_DOOM_OLD | GAME_DOOM},  {"DOOM ][", GAME_DOOM2},
    {"DOOM OR DOOM ][", GAME_DOOM | GAME_DOOM2}, {"HERETIC", GAME_HERETIC},
    {"HEXEN", GAME_HEXEN_10 | GAME_HEXEN_11}, {"STRIFE", GAME_STRIFE},
};

constexpr const char* multi_rule_names[] = {"COOPERATIVE", "DEATHMATCH", "ALTDEATH"};

// Pairs of hexadecimal digits (upper case, as the lines are), blanks
// allowed between them; each byte goes to `put`.
template <typename Put>
void read_hex(const char* text, long line_number, const char* error, Put put) {
    int high = -1;
    for (const char* c = text; *c; ++c) {
        if (*c == ' ' || *c == '\t') continue;
        int digit = *c >= '0' && *c <= '9' ? *c - '0' : *c >= 'A' && *c <= 'F' ? *c - 'A' + 10 : -1;
        if (digit < 0) syntax_error(line_number, error);
        if (high < 0) {
            high = digit;
        } else {
            put(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0) syntax_error(line_number, error);
}

// `given`: how many raw header bytes the HeaderBytes lines of the current
// header gave so far.
void read_header_bytes(const char* value, long line_number, lmp_file& file, std::size_t& given) {
    read_hex(value, line_number, "header bytes expected", [&file, &given, line_number](std::uint8_t byte) {
        if (given >= LMP_MAX_HEADER) syntax_error(line_number, "header too long");
        file.header[given++] = byte;
    });
}

void reset_header(lmp_file& file, std::size_t& header_bytes_given) {
    std::memset(file.header, 0, sizeof file.header);
    header_bytes_given = 0;
    file.prefix.clear();
    file.key_frame.clear();
    file.game = 0;
    file.version = file.skill = file.episode = file.map = 0;
    file.multi_rule = file.respawn = file.fast = file.nomonsters = file.view_player = 0;
    file.player_count = 1;
    for (int i = 0; i < LMP_MAX_PLAYERS; ++i) {
        file.players[i] = 0;
        file.classes[i] = 0;
        file.present[i] = 1;
    }
}

bool read_whole_number(const char* text, long& value) {
    if (*text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 0);
    // A number past the range of long is no number the header can hold.
    return end != text && *end == '\0' && errno != ERANGE;
}

void at_least_players(lmp_file& file, int count) {
    if (file.player_count < count) file.player_count = count;
}

void read_key_line(char* line, long line_number, lmp_file& file, std::size_t& header_bytes_given) {
    char* colon = std::strchr(line, ':');
    if (!colon) syntax_error(line_number, "a colon separates token and value in the header");
    if (colon == line) syntax_error(line_number, "token expected");
    if (colon[1] == '\0') syntax_error(line_number, "value expected");
    *colon = '\0';
    char* key = trim_blanks(line);
    char* value = trim_blanks(colon + 1);

    const header_key* entry = nullptr;
    for (const header_key& candidate : header_keys)
        if (std::strcmp(candidate.name, key) == 0) entry = &candidate;
    if (!entry) syntax_error(line_number, "token expected");

    long number = 0;
    bool is_number = read_whole_number(value, number);
    if (entry->numeric && !is_number) syntax_error(line_number, "number expected");
    // Header values keep their low byte; the arithmetic is unsigned so that
    // no value of long overflows on the way.
    auto byte = [](unsigned long v) { return static_cast<std::uint8_t>(v); };
    int n = entry->position;
    switch (entry->action) {
    case KEY_GAME: {
        if (std::strcmp(value, "DUKE NUKEM 3D") == 0) fatal_error(ERR_NOT_SUPPORTED, "DUKE NUKEM 3D");
        const game_value* game = nullptr;
        for (const game_value& candidate : game_values)
            if (std::strcmp(candidate.name, value) == 0) game = &candidate;
        if (!game) syntax_error(line_number, "token expected");
        file.game = game->game;
        if (file.game == GAME_STRIFE) file.episode = 1;
        break;
    }
    case KEY_VERSION: file.version = lmp_version_byte(value, file.game); break;
    case KEY_SKILL: file.skill = byte(static_cast<unsigned long>(number) - 1); break;
    case KEY_EPISODE: file.episode = byte(number); break;
    case KEY_MAP: file.map = byte(number); break;
    case KEY_PLAYER:
        file.players[n] = byte(number);
        at_least_players(file, n + 1);
        break;
    case KEY_CLASS:
        file.classes[n] = byte(number);
        at_least_players(file, 1);
        break;
    case KEY_MULTI_RULE: {
        int rule = -1;
        for (int i = 0; i < 3; ++i)
            if (std::strcmp(value, multi_rule_names[i]) == 0) rule = i;
        if (rule < 0 && !is_number) syntax_error(line_number, "number expected");
        file.multi_rule = rule >= 0 ? byte(rule) : byte(number);
        break;
    }
    case KEY_RESPAWN: file.respawn = byte(number); break;
    case KEY_FAST: file.fast = byte(number); break;
    case KEY_NOMONSTERS: file.nomonsters = byte(number); break;
    case KEY_VIEW_PLAYER: file.view_player = byte(number); break;
    case KEY_PRESENT:
        file.present[n] = byte(number);
        at_least_players(file, n + 1);
        break;
    case KEY_HEADER_BYTES: read_header_bytes(value, line_number, file, header_bytes_given); break;
    case KEY_PREFIX:
        read_hex(value, line_number, "prefix bytes expected", [&file, line_number](std::uint8_t byte) {
            if (file.prefix.size() >= LMP_MAX_PREFIX) syntax_error(line_number, "prefix too long");
            file.prefix += static_cast<char>(byte);
        });
        break;
    case KEY_KEY_FRAME:
        read_hex(value, line_number, "key frame bytes expected",
                 [&file](std::uint8_t byte) { file.key_frame += static_cast<char>(byte); });
        break;
    }
}

// ---- the run ----------------------------------------------------------

}  // namespace

// The output of one joining run, alive from its first text to its last.
struct lmp_text_run {
    lmp_file output;
    replacing_output target;
    // Of the first text, which all others must share: records of another
    // size make the joined file unreadable, other players make it desync.
    int tic_size = 0;
    int player_count = 0;
    std::uint8_t players[LMP_MAX_PLAYERS] = {};
    std::uint8_t present[LMP_MAX_PLAYERS] = {};
    // The footer of the first text that has one, written after the end
    // marker.
    std::string footer;
    bool has_footer = false;
    // Raw header bytes the HeaderBytes lines of the current header gave.
    std::size_t header_bytes_given = 0;
    // Where the end marker went (-1: not known, as in a pipe), for the
    // counts of a DSDA prefix.
    std::int64_t marker = -1;
};

void lmp_text_run_deleter::operator()(lmp_text_run* run) const { delete run; }

namespace {

// "DATAEND", alone or with the byte that ends a damaged demo in place of
// the end marker.
bool is_data_end(const char* line) {
    return std::strncmp(line, "DATAEND", 7) == 0 && (line[7] == '\0' || line[7] == ' ' || line[7] == '\t');
}

std::uint8_t data_end_byte(const char* line, long line_number) {
    int count = 0;
    std::uint8_t end = LMP_END_MARKER;
    read_hex(line + 7, line_number, "one byte in hexadecimal expected after DataEnd", [&](std::uint8_t byte) {
        end = byte;
        ++count;
    });
    if (count > 1) syntax_error(line_number, "one byte in hexadecimal expected after DataEnd");
    return end;
}

void read_footer_line(const char* line, long line_number, std::string& footer) {
    read_hex(line, line_number, "footer bytes expected", [&footer](std::uint8_t byte) {
        footer += static_cast<char>(byte);
    });
}

// The end marker goes where the records end: noted for a DSDA prefix,
// which stores its offset.
void note_dsda_marker(lmp_text_run& run) {
    if (lmp_dsda_format(run.output.prefix)) run.marker = ftello(run.output.handle);
}

// The DSDA prefix gets the offset of the end marker and the number of
// records written (a prefix as the text gave it stays on an output that
// cannot be sought, such as a pipe).
void store_dsda_counts(lmp_text_run& run) {
    lmp_file& out = run.output;
    if (!lmp_dsda_format(out.prefix) || run.marker < 0 || out.varying_records) return;
    const std::int64_t records = (run.marker - lmp_data_offset(out)) / out.tic_size;
    lmp_dsda_set_counts(out.prefix, static_cast<std::uint32_t>(run.marker), static_cast<std::uint32_t>(records));
    if (fseeko(out.handle, 8, SEEK_SET) != 0) return;
    errno = 0;
    if (std::fwrite(out.prefix.data() + 8, 1, 8, out.handle) != 8 || fseeko(out.handle, 0, SEEK_END) != 0)
        fatal_error(write_error_code(), "%s", out.file_name.c_str());
}

bool same_players(const lmp_text_run& run, const lmp_file& file) {
    if (file.player_count != run.player_count) return false;
    for (int i = 0; i < file.player_count; ++i)
        if (file.players[i] != run.players[i] || file.present[i] != run.present[i]) return false;
    return true;
}

// Settles the game of the header just read and, for the first text, writes
// the binary header.
void settle_header(lmp_text_run& run, bool first, long line_number, const char* input) {
    lmp_file& file = run.output;
    if (file.game == 0) syntax_error(line_number, "Game is not defined");
    if (file.game == (GAME_DOOM_OLD | GAME_DOOM)) file.game = file.version == 0 ? GAME_DOOM_OLD : GAME_DOOM;
    if (file.game == (GAME_HEXEN_10 | GAME_HEXEN_11)) {
        // Hexen headers hold no version byte; the version picks the layout.
        if (file.version == GAME_HEXEN_10)
            file.game = GAME_HEXEN_10;
        else if (file.version == GAME_HEXEN_11)
            file.game = GAME_HEXEN_11;
        else
            syntax_error(line_number, "Game is not defined");
    }
    if ((file.game & (GAME_DOOM | GAME_DOOM2)) && lmp_is_extended_version(file.version)) {
        file.header[0] = file.version;
        if (run.header_bytes_given == 0) lmp_complete_extended_header(file.header);
    }
    const lmp_prefix_kind prefix = lmp_prefix_kind_of(file.prefix);
    if (prefix == LMP_PREFIX_UNKNOWN) syntax_error(line_number, "a DSDA or UMAPINFO prefix expected");
    if (lmp_dsda_key_frame(file.prefix) && file.key_frame.size() < 4)
        syntax_error(line_number, "the key frame of the DSDA prefix expected");
    lmp_set_layout(file);
    if (first) {
        run.tic_size = file.tic_size;
        run.player_count = file.player_count;
        std::memcpy(run.players, file.players, sizeof run.players);
        std::memcpy(run.present, file.present, sizeof run.present);
        lmp_write_header(file);
    } else if (file.tic_size != run.tic_size || !same_players(run, file)) {
        fatal_error(ERR_WRONG_GAME_TYPE, "%s", input);
    }
}

enum read_state { BEFORE_HEADER, IN_HEADER, AFTER_HEADER, IN_DATA, FINISHED, IN_FOOTER };

// Drops the run when a fatal error unwinds through it, so that a later join
// with the same record starts clean and the temporary file goes.
struct run_guard {
    lmp_join& join;
    int exceptions = std::uncaught_exceptions();
    ~run_guard() {
        if (std::uncaught_exceptions() > exceptions) join.reset();
    }
};

// Texts joined into one binary: a syntax line names the text it is about.
struct syntax_file_scope {
    explicit syntax_file_scope(const char* name) { syntax_file_name(name); }
    ~syntax_file_scope() { syntax_file_name(nullptr); }
    syntax_file_scope(const syntax_file_scope&) = delete;
    syntax_file_scope& operator=(const syntax_file_scope&) = delete;
};

}  // namespace

lmp_start_kind lmp_start_of(const char* name) {
    char head[4096];
    std::size_t size = 0;
    if (std::FILE* file = std::fopen(input_path(name), "rb")) {
        size = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
    }
    bool first_line = true;
    for (std::size_t start = 0; start < size;) {
        const char* begin = head + start;
        const char* feed = static_cast<const char*>(std::memchr(begin, '\n', size - start));
        const std::size_t length = feed ? static_cast<std::size_t>(feed - begin) : size - start;
        if (first_line)
            for (std::size_t i = 0; i < length; ++i) {
                const unsigned char c = static_cast<unsigned char>(begin[i]);
                if ((c < 0x20 && c != '\t' && c != '\r' && c != '\f') || c == 0x7F) return lmp_start_kind::binary;
            }
        first_line = false;
        if (length > LMP_TEXT_LINE_LIMIT) return lmp_start_kind::other;
        char prepared[LMP_TEXT_LINE_LIMIT + 1];
        const char* content = prepare_line(begin, length, prepared);
        if (*content != '\0')
            return std::strcmp(content, "HEADERSTART") == 0 ? lmp_start_kind::text : lmp_start_kind::other;
        start += length + 1;
    }
    return lmp_start_kind::other;
}

void lmp_from_text(lmp_join& join, const char* input, const char* output, unsigned position) {
    run_guard guard{join};
    // A binary file would only give a syntax error for its first line.
    if (lmp_start_of(input) == lmp_start_kind::binary)
        fatal_message(1, "%s: LMP text expected, found a binary file (-s makes the text of a binary LMP)", input);
    bool first = position & LMP_TEXT_FIRST;
    bool last = position & LMP_TEXT_LAST;
    syntax_file_scope named(first && last ? nullptr : input);

    text_file text;
    text_file_open(text, input, "rb");
    if (first || !join) {
        join.reset(new lmp_text_run);
        join->output.file_name = output;
        join->output.handle = replacing_output_open(join->target, output);
        first = true;
    }
    lmp_text_run& run = *join;
    lmp_file& out = run.output;
    lmp_tic_output tics;
    tics.file = &out;
    std::fprintf(stderr, "%s ", input);
    status_line_open();

    line_source source;
    source.file = text.handle;
    source.name = input;
    read_state state = BEFORE_HEADER;
    bool pause = false;
    std::string footer;
    char* raw = nullptr;
    std::size_t length = 0;
    char prepared[LMP_TEXT_LINE_LIMIT + 1];
    while (next_line(source, raw, length)) {
        // Most data lines hold only the writer's plain tokens.
        if (state == IN_DATA && lmp_read_plain_data_line(raw, length, tics, pause)) continue;
        char* line = prepare_line(raw, length, prepared);
        if (*line == '\0') continue;
        long number = source.line_number;
        switch (state) {
        case BEFORE_HEADER:
            if (std::strcmp(line, "HEADERSTART") != 0) syntax_error(number, "HeaderStart expected");
            reset_header(out, run.header_bytes_given);
            state = IN_HEADER;
            break;
        case IN_HEADER:
            if (std::strcmp(line, "HEADEREND") == 0)
                state = AFTER_HEADER;
            else
                read_key_line(line, number, out, run.header_bytes_given);
            break;
        case AFTER_HEADER:
            settle_header(run, first, number, input);
            if (std::strcmp(line, "DATASTART") != 0) syntax_error(number, "DataStart expected");
            state = IN_DATA;
            break;
        case IN_DATA:
            if (is_data_end(line)) {
                lmp_output_flush(tics);
                note_dsda_marker(run);
                out.end_byte = data_end_byte(line, number);
                if (last) lmp_write_end(out);
                state = FINISHED;
            } else {
                lmp_read_data_line(line, number, tics, pause);
            }
            break;
        case FINISHED:
            // After DataEnd only a footer counts; anything else is ignored.
            if (std::strcmp(line, "FOOTERSTART") == 0) state = IN_FOOTER;
            break;
        case IN_FOOTER:
            if (std::strcmp(line, "FOOTEREND") == 0) {
                state = FINISHED;
                if (!run.has_footer) run.footer = footer;
                run.has_footer = true;
            } else {
                read_footer_line(line, number, footer);
            }
            break;
        }
    }

    // A text that ends before its data is incomplete; one that ends in its
    // data without DataEnd still gets its end marker when it is the last.
    long after_last = source.line_number + 1;
    if (state == BEFORE_HEADER) syntax_error(after_last, "HeaderStart expected");
    if (state == IN_HEADER || state == AFTER_HEADER) {
        settle_header(run, first, after_last, input);
        syntax_error(after_last, "DataStart expected");
    }
    if (state == IN_FOOTER) syntax_error(after_last, "FooterEnd expected");
    lmp_output_flush(tics);
    if (state == IN_DATA) note_dsda_marker(run);
    if (state == IN_DATA && last) {
        out.end_byte = LMP_END_MARKER;
        lmp_write_end(out);
    }
    text_file_close(text);

    if (last) {
        // The footer follows the end marker, which DataEnd of this text wrote.
        if (state == FINISHED) {
            out.footer = run.footer;
            lmp_write_footer(out);
        }
        std::fprintf(stderr, " (LMP txt) -> %s (LMP bin)\n", output);
        status_line_close();
        store_dsda_counts(run);
        errno = 0;
        if (std::fflush(out.handle) != 0 || std::ferror(out.handle)) fatal_error(write_error_code(), "%s", output);
        lmp_close(out);
        replacing_output_commit(run.target);
        join.reset();
    }
}
