// lmp_to_text: a binary LMP demo as text. A comment head, the header as key
// and value lines, one line of tokens per tic record with comments naming
// weapons and artifacts and marking the time, and a statistics block.
//
// Every byte value has a text form that the reader takes back to the same
// byte, so a binary demo survives the trip through its text unchanged.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "common/replacing_output.h"
#include "common/runtime.h"
#include "lmp/lmp_text.h"
#include "lmp/lmp_text_names.h"

namespace {

bool is_hexen(std::uint32_t game) { return game & (GAME_HEXEN_10 | GAME_HEXEN_11); }

int colour_base(std::uint32_t game) {
    if (game & GAME_HERETIC) return 4;
    if (is_hexen(game)) return 8;
    if (game & GAME_STRIFE) return 16;
    return 0;
}

const char* class_name(std::uint8_t player_class) {
    return player_class < 3 ? lmp_class_names[player_class] : "unknown";
}

// The weapon names for a game and Hexen class; nullptr when none are known
// (a Hexen class above 2), so that every weapon number counts as unknown.
const lmp_weapon_list* weapon_list(std::uint32_t game, std::uint8_t player_class) {
    for (const lmp_weapon_list& list : lmp_weapon_lists) {
        if (!(list.games & game)) continue;
        if (list.hexen_class >= 0 && list.hexen_class != player_class) continue;
        return &list;
    }
    return nullptr;
}

// Output through a large buffer: one fwrite per MiB, not per line.
struct text_sink {
    std::FILE* file = nullptr;
    const char* name = nullptr;
    std::vector<char> buffer = std::vector<char>(1 << 20);
    std::size_t used = 0;
};

void sink_flush(text_sink& sink) {
    if (sink.used && std::fwrite(sink.buffer.data(), 1, sink.used, sink.file) != sink.used)
        fatal_error(ERR_WRITE, "%s", sink.name);
    sink.used = 0;
}

void sink_line(text_sink& sink, const char* text, std::size_t length) {
    if (sink.used + length + 2 > sink.buffer.size()) sink_flush(sink);
    std::memcpy(sink.buffer.data() + sink.used, text, length);
    sink.used += length;
    sink.buffer[sink.used++] = '\r';
    sink.buffer[sink.used++] = '\n';
}

void sink_line(text_sink& sink, const std::string& text) { sink_line(sink, text.data(), text.size()); }

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A line kept within what the reader takes; only comment lines can grow
// that long (by a long file name), and cutting a comment loses nothing.
std::string within_limit(std::string line) {
    if (line.size() > LMP_TEXT_MAX_CONTENT) line.resize(LMP_TEXT_MAX_CONTENT);
    return line;
}

void write_head(text_sink& sink, const lmp_file& file) {
    char time[40];
    int pad = 24 - static_cast<int>(file.game_name.size());
    if (pad < 0) pad = 0;
    sink_line(sink, within_limit(printed("# %s %.*s %s", file.game_name.c_str(), pad, "LMP file:                ",
                                         file.file_name.c_str())));
    sink_line(sink, printed("# Number of players:        %d", file.player_count));
    sink_line(sink, printed("# Total play time:          %s", format_playtime(file.play_time, time)));
    sink_line(sink, printed("# Number of game tics:      %ld", file.game_tics));
    sink_line(sink, "", 0);
}

void write_players(text_sink& sink, const lmp_file& file) {
    bool hexen = is_hexen(file.game);
    int base = colour_base(file.game);
    for (int i = 0; i < file.player_count; ++i) {
        // One player is named only when it is not player 0, which the
        // reader takes as the default.
        if (file.player_count > 1 || file.players[i] != 0)
            sink_line(sink, printed(" Player%d:      %d        # %s player", i, file.players[i],
                                    lmp_colour_names[base + file.players[i]]));
        if (hexen && file.player_count > 1)
            sink_line(sink, printed(" Class%d:       %d        # %s", i, file.classes[i], class_name(file.classes[i])));
        if (hexen && file.player_count == 1)
            sink_line(sink, printed(" Class:        %d        # %s", file.classes[i], class_name(file.classes[i])));
        // A present flag other than 1 is kept, so that the header comes back
        // byte for byte.
        if (file.present[i] != 1) sink_line(sink, printed(" Present%d:     %d", i, file.present[i]));
    }
}

void write_header(text_sink& sink, const lmp_file& file) {
    sink_line(sink, "HeaderStart", 11);
    sink_line(sink, printed(" Game:         %s", file.game_name.c_str()));
    if (file.game != GAME_HERETIC) {
        // A version byte without a name is written as its number, which the
        // reader takes back.
        if (file.version_name.empty())
            sink_line(sink, printed(" Version:      %d", file.version));
        else
            sink_line(sink, printed(" Version:      %s", file.version_name.c_str()));
    }
    sink_line(sink, printed(" Skill:        %d", file.skill + 1));
    if (file.game != GAME_STRIFE) sink_line(sink, printed(" Episode:      %d", file.episode));
    sink_line(sink, printed(" Map:          %d", file.map));
    write_players(sink, file);
    if (file.game & (GAME_DOOM | GAME_DOOM2 | GAME_STRIFE)) {
        // A rule in a one-player demo is kept as well.
        if (file.player_count > 1 || file.multi_rule != 0) {
            static constexpr const char* rules[] = {"Cooperative", "DEATHMATCH", "AltDeath"};
            if (file.multi_rule < 3)
                sink_line(sink, printed(" MultiRule:    %s", rules[file.multi_rule]));
            else
                sink_line(sink, printed(" MultiRule:    %d", file.multi_rule));
        }
        if (file.respawn) sink_line(sink, printed(" Respawn:      %d", file.respawn));
        if (file.fast) sink_line(sink, printed(" Fast:         %d", file.fast));
        if (file.nomonsters) sink_line(sink, printed(" NoMonsters:   %d", file.nomonsters));
        if (file.player_count > 1 || file.view_player != 0)
            sink_line(sink, printed("ViewOfPlayer: %d", file.view_player));
    }
    sink_line(sink, "HeaderEnd", 9);
    sink_line(sink, "", 0);
    sink_line(sink, "DataStart", 9);
}

// ---- data lines -------------------------------------------------------

// One line under construction: tokens, then the comment parts.
struct line_builder {
    char tokens[128];
    std::size_t token_length = 0;
    char comment[400];
    std::size_t comment_length = 0;
};

void put(char* buffer, std::size_t& length, const char* text, std::size_t size) {
    std::memcpy(buffer + length, text, size);
    length += size;
}

void add_token(line_builder& line, const char* text, std::size_t size) {
    if (line.token_length) line.tokens[line.token_length++] = ' ';
    put(line.tokens, line.token_length, text, size);
}

void add_token(line_builder& line, const char* text) { add_token(line, text, std::strlen(text)); }

// A token of two letters and a decimal number of 1 to 3 digits.
// Written in place: this runs for most tic bytes of a demo.
void add_numbered(line_builder& line, const char* prefix, int value) {
    if (line.token_length) line.tokens[line.token_length++] = ' ';
    char* out = line.tokens + line.token_length;
    *out++ = prefix[0];
    if (prefix[1]) *out++ = prefix[1];
    if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
    if (value >= 10) *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
    line.token_length = static_cast<std::size_t>(out - line.tokens);
}

// The raw form of a whole byte: a letter and "0x%02x".
void add_raw(line_builder& line, char letter, std::uint8_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    if (line.token_length) line.tokens[line.token_length++] = ' ';
    char* out = line.tokens + line.token_length;
    out[0] = letter;
    out[1] = '0';
    out[2] = 'x';
    out[3] = digits[value >> 4];
    out[4] = digits[value & 15];
    line.token_length += 5;
}

void add_comment(line_builder& line, const char* text) {
    if (line.comment_length) line.comment[line.comment_length++] = ' ';
    std::size_t size = std::strlen(text);
    put(line.comment, line.comment_length, text, size);
}

char* put_two_digits(char* out, int value) {
    *out++ = static_cast<char>('0' + value / 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

char* put_decimal(char* out, unsigned long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) *out++ = digits[--n];
    return out;
}

// The game tic number as decimal digits, counted up in place: cheaper than
// formatting it anew for every line.
struct tic_counter {
    char digits[24] = {'1'};
    std::size_t length = 1;
    long value = 1;
};

void count_up(tic_counter& counter) {
    ++counter.value;
    std::size_t at = counter.length;
    while (at > 0 && counter.digits[at - 1] == '9') counter.digits[--at] = '0';
    if (at > 0) {
        ++counter.digits[at - 1];
    } else {
        std::memmove(counter.digits + 1, counter.digits, counter.length);
        counter.digits[0] = '1';
        ++counter.length;
    }
}

// The mark: "%5ld (%s)" with the game tic and its play time.
void add_mark(line_builder& line, const tic_counter& tic) {
    char* start = line.comment + line.comment_length;
    char* out = start;
    for (std::size_t i = tic.length; i < 5; ++i) *out++ = ' ';
    std::memcpy(out, tic.digits, tic.length);
    out += tic.length;
    *out++ = ' ';
    *out++ = '(';
    out = lmp_format_tic_time(tic.value, out);
    *out++ = ')';
    line.comment_length += static_cast<std::size_t>(out - start);
}

// Which game tics get a mark: with a step of 1 all of them, else those
// whose number modulo the step is 1 (tics 1, 1 + step, ...), none for 0.
// Counted along instead of divided for every tic.
struct mark_rule {
    long step = 0;  // the step's size; 0: no marks
    long since = 0;  // game tics since the last mark
};

mark_rule make_mark_rule(long step) {
    mark_rule rule;
    if (step == 1)
        rule.step = 1;
    else if (step > 1 || step < -1)
        rule.step = step < 0 ? -step : step;  // the remainder takes the sign of the tic
    return rule;
}

bool marked(const mark_rule& rule) { return rule.step != 0 && rule.since == 0; }

void next_tic(mark_rule& rule) {
    if (rule.step != 0 && ++rule.since == rule.step) rule.since = 0;
}

struct writer_state {
    const lmp_file* file = nullptr;
    bool hexen = false;
    bool heretic = false;
    bool strife = false;
    bool pause = false;
    const lmp_weapon_list* weapons[LMP_MAX_PLAYERS] = {};
};

void move_tokens(line_builder& line, std::uint8_t value, const char* forward, const char* back, char raw,
                 const char* raw_comment, lmp_histogram& forward_histogram, lmp_histogram& back_histogram) {
    if (value == 0) return;
    if (value < 128) {
        add_numbered(line, forward, value);
        ++forward_histogram.counts[value];
    } else if (value > 128) {
        add_numbered(line, back, 256 - value);
        ++back_histogram.counts[256 - value];
    } else {
        // 128 has no token number and no histogram place.
        add_raw(line, raw, value);
        add_comment(line, raw_comment);
    }
}

void button_tokens(line_builder& line, writer_state& state, std::uint8_t value, int position) {
    if (value == 0) return;
    if (value == 129) {
        add_token(line, state.pause ? "PE" : "PS", 2);
        state.pause = !state.pause;
        return;
    }
    if (value >= 128) {
        int special = value - 128;
        // A save slot beyond three bits has no SG form of its own.
        if ((special & 3) == 2 && special < 32) {
            add_numbered(line, "SG", (special >> 2) & 7);
        } else {
            add_raw(line, 'U', value);
            add_comment(line, "Unknown Use");
        }
        return;
    }
    const lmp_weapon_list* weapons = state.weapons[position];
    int weapon = value >> 3;
    bool change = value & 4;
    bool known = change ? (weapons && weapon < weapons->count) : weapon == 0;
    if (!known) {
        // The whole byte in one raw token, fire and use bits included, so
        // that the reader takes it back as it is.
        add_raw(line, 'U', value);
        add_comment(line, change ? "Unknown Weapon" : "Unknown Use");
        return;
    }
    static constexpr const char* pieces[] = {"", "FW ", "UT ", "FW UT "};
    if (value & 3) add_token(line, pieces[value & 3]);
    if (change) {
        add_numbered(line, "NW", weapon + 1);
        add_comment(line, weapons->names[weapon]);
    }
}

void look_fly_tokens(line_builder& line, std::uint8_t value) {
    static constexpr const char* names[2][3] = {{"LU", "LD", "LC"}, {"FU", "FD", "FC"}};
    for (int half = 0; half < 2; ++half) {
        int nibble = half == 0 ? (value & 15) : (value >> 4);
        if (nibble == 0) continue;
        if (nibble < 8)
            add_numbered(line, names[half][0], nibble);
        else if (nibble > 8)
            add_numbered(line, names[half][1], 16 - nibble);
        else
            add_token(line, names[half][2], 2);
    }
}

void artifact_tokens(line_builder& line, const writer_state& state, std::uint8_t value) {
    if (value == 0) return;
    std::uint8_t item = value;
    if (state.hexen) {
        item = value & 0x7F;
        bool valid = item <= 15 || item == 33;
        if (!valid) {
            // Jump bit and an unknown artifact: the whole byte raw.
            add_raw(line, 'A', value);
            add_comment(line, "Unknown Artifact");
            return;
        }
        if (value & 0x80) add_token(line, "JU", 2);
        if (item == 0) return;
        if (item == 33) {
            add_token(line, "UA", 2);
            add_comment(line, "Use All");
            return;
        }
    }
    int limit = state.hexen ? 15 : 10;
    if (item >= 1 && item <= limit) {
        char text[3] = {'A', 'T', static_cast<char>('a' - 1 + item)};
        add_token(line, text, 3);
        add_comment(line, state.hexen ? lmp_hexen_artifacts[item - 1] : lmp_heretic_artifacts[item - 1]);
    } else {
        add_raw(line, 'A', item);
        add_comment(line, "Unknown Artifact");
    }
}

void strife_tokens(line_builder& line, std::uint8_t buttons, std::uint8_t item) {
    for (int bit = 0; bit < 8; ++bit)
        if (buttons & (1 << bit)) add_token(line, lmp_strife_buttons[bit]);
    if (item == 0) return;
    add_raw(line, 'A', item);
    const char* name = "Unknown Artifact";
    for (const lmp_strife_item& entry : lmp_strife_items)
        if (entry.code == item) name = entry.name;
    add_comment(line, name);
}

void build_line(line_builder& line, writer_state& state, lmp_player_stats& stats, const std::uint8_t* tic,
                int position) {
    lmp_histogram* h = stats.histograms;
    move_tokens(line, tic[0], "GF", "GB", 'G', "Unknown Go", h[HIST_GF], h[HIST_GB]);
    move_tokens(line, tic[1], "SR", "SL", 'S', "Unknown Strafe", h[HIST_SR], h[HIST_SL]);
    if (tic[2] == 128) stats.spinner = true;
    move_tokens(line, tic[2], "TL", "TR", 'T', "DOOM mouse spinner Turn", h[HIST_TL], h[HIST_TR]);
    button_tokens(line, state, tic[3], position);
    if (state.heretic || state.hexen) {
        look_fly_tokens(line, tic[4]);
        artifact_tokens(line, state, tic[5]);
    } else if (state.strife) {
        strife_tokens(line, tic[4], tic[5]);
    }
    if (line.token_length == 0) {
        add_token(line, "WT", 2);
        ++stats.wt_count;
    }
}

// "%s%.*s# %s": tokens, blanks up to column 24 (all 24 when the tokens are
// longer), the comment; the comment is cut where the line would grow past
// what the reader takes. Written straight into the output buffer.
void emit_line(text_sink& sink, const line_builder& line) {
    if (sink.used + LMP_TEXT_MAX_CONTENT + 2 > sink.buffer.size()) sink_flush(sink);
    char* start = sink.buffer.data() + sink.used;
    char* out = start;
    std::memcpy(out, line.tokens, line.token_length);
    out += line.token_length;
    if (line.comment_length) {
        std::size_t pad = line.token_length == 24 ? 0 : line.token_length < 24 ? 24 - line.token_length : 24;
        std::memset(out, ' ', pad);
        out += pad;
        *out++ = '#';
        *out++ = ' ';
        std::size_t room = LMP_TEXT_MAX_CONTENT - static_cast<std::size_t>(out - start);
        std::size_t size = line.comment_length < room ? line.comment_length : room;
        std::memcpy(out, line.comment, size);
        out += size;
    }
    *out++ = '\r';
    *out++ = '\n';
    sink.used += static_cast<std::size_t>(out - start);
}

void write_data(text_sink& sink, lmp_file& file, const command_options& options, lmp_text_stats& stats) {
    writer_state state;
    state.file = &file;
    state.hexen = is_hexen(file.game);
    state.heretic = file.game == GAME_HERETIC;
    state.strife = file.game == GAME_STRIFE;
    for (int i = 0; i < file.player_count; ++i) state.weapons[i] = weapon_list(file.game, file.classes[i]);

    long from = options.tic_from > 0 ? options.tic_from : 1;
    // Without an end the range takes every record, those of an incomplete
    // last game tic included.
    long to = options.tic_to > 0 ? options.tic_to : (file.tic_records + file.player_count - 1) / file.player_count;
    mark_rule marks = make_mark_rule(options.mark_step);

    const std::size_t tic_size = static_cast<std::size_t>(file.tic_size);
    std::vector<std::uint8_t> chunk((1 << 16) / tic_size * tic_size);
    long remaining = file.tic_records;
    tic_counter tic;
    int position = 0;
    while (remaining > 0) {
        std::size_t records = chunk.size() / tic_size;
        if (static_cast<long>(records) > remaining) records = static_cast<std::size_t>(remaining);
        std::size_t bytes = records * tic_size;
        if (std::fread(chunk.data(), 1, bytes, file.handle) != bytes)
            fatal_error(ERR_READ, "%s", file.file_name.c_str());
        remaining -= static_cast<long>(records);
        for (std::size_t r = 0; r < records; ++r) {
            line_builder line;
            if (position == 0 && marked(marks)) add_mark(line, tic);
            build_line(line, state, stats.players[position], chunk.data() + r * tic_size, position);
            if (tic.value >= from && tic.value <= to) emit_line(sink, line);
            if (++position == file.player_count) {
                position = 0;
                count_up(tic);
                next_tic(marks);
            }
        }
    }
    sink_line(sink, "DataEnd", 7);
}

}  // namespace

char* lmp_format_tic_time(long tic, char* out) {
    // format_playtime divides in floating point. For a tic count the
    // hours, minutes and seconds it finds are those of integer division:
    // an exact quotient is exactly representable, any other lies at least
    // 1/126000 from the next whole number, far beyond the rounding error.
    // So are the hundredths, except where tic / 35 has a fraction of
    // exactly 0.2, 0.4, 0.6 or 0.8: there the rounding decides, and the
    // same floating-point steps are taken.
    int h, m, s, c;
    long part = tic % 35;
    if (tic < 0 || (part % 7 == 0 && part != 0)) {
        double seconds = static_cast<double>(tic) / 35.0;
        h = static_cast<int>(seconds / 3600);
        double r = seconds - h * 3600.0;
        m = static_cast<int>(r / 60);
        r -= m * 60.0;
        s = static_cast<int>(r);
        c = static_cast<int>((r - s) * 100);
    } else {
        long whole = tic / 35;
        h = static_cast<int>(whole / 3600);
        m = static_cast<int>(whole / 60 % 60);
        s = static_cast<int>(whole % 60);
        c = static_cast<int>(part * 100 / 35);
    }
    if (h != 0) {
        out = put_decimal(out, static_cast<unsigned long>(h));
        *out++ = ':';
        out = put_two_digits(out, m);
        *out++ = ':';
        out = put_two_digits(out, s);
        *out++ = '.';
        out = put_two_digits(out, c);
        *out++ = 'h';
    } else if (m != 0) {
        out = put_decimal(out, static_cast<unsigned long>(m));
        *out++ = ':';
        out = put_two_digits(out, s);
        *out++ = '.';
        out = put_two_digits(out, c);
        *out++ = 'm';
    } else {
        out = put_decimal(out, static_cast<unsigned long>(s));
        *out++ = '.';
        out = put_two_digits(out, c);
        *out++ = 's';
    }
    return out;
}

void lmp_to_text(const char* input, const char* output, const command_options& options) {
    lmp_file file;
    lmp_open_for_reading(file, input, options);

    replacing_output target;
    text_file text;
    text.name = output;
    text.handle = replacing_output_open(target, output);
    std::fprintf(stderr, "%s (LMP bin) -> %s (LMP txt)\n", input, output);

    text_sink sink;
    sink.file = text.handle;
    sink.name = output;
    write_head(sink, file);
    write_header(sink, file);
    lmp_text_stats stats;
    write_data(sink, file, options, stats);
    sink_flush(sink);
    if (file.game_tics > 0) lmp_write_statistics(stats, file, text.handle);

    lmp_close(file);
    if (std::fflush(text.handle) != 0 || std::ferror(text.handle)) fatal_error(ERR_WRITE, "%s", output);
    text_file_close(text);
    replacing_output_commit(target);
}
