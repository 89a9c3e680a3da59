// lmp_to_text: a binary LMP demo as text. A comment head, the header as key
// and value lines, one line of tokens per tic record with comments naming
// weapons and artifacts and marking the time, and a statistics block.
//
// Every byte value has a text form that the reader takes back to the same
// byte, so a binary demo survives the trip through its text unchanged.
#include <algorithm>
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

void append_hex(std::string& line, const unsigned char* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < count; ++i) {
        line += digits[bytes[i] >> 4];
        line += digits[bytes[i] & 15];
    }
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
    if (!file.footer.empty()) sink_line(sink, printed("# Footer:                   %zu bytes", file.footer.size()));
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
        else if (file.extended || file.long_tics)
            sink_line(sink, printed(" Version:      %-11d# %s", file.version, file.version_name.c_str()));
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
    if (file.extended) {
        // The whole header of a later engine, its option block included,
        // in hexadecimal; the lines above change the bytes they name.
        for (int at = 0; at < file.header_size; at += 64) {
            std::string line = " HeaderBytes:  ";
            append_hex(line, file.header + at, static_cast<std::size_t>(std::min(64, file.header_size - at)));
            sink_line(sink, line);
        }
    }
    sink_line(sink, "HeaderEnd", 9);
    sink_line(sink, "", 0);
    sink_line(sink, "DataStart", 9);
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

// "%s%.*s# %s": tokens, blanks up to column 24 (all 24 when the tokens are
// longer), the comment; the comment is cut where the line would grow past
// what the reader takes. Written straight into the output buffer.
void emit_line(text_sink& sink, const lmp_line& line) {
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
    lmp_line_state state;
    lmp_line_state_init(state, file);

    long from = options.tic_from > 0 ? options.tic_from : 1;
    // Without an end the range takes every record, those of an incomplete
    // last game tic included.
    long to = options.tic_to > 0 ? options.tic_to : (file.tic_records + file.player_count - 1) / file.player_count;
    mark_rule marks = make_mark_rule(options.mark_step);

    const std::size_t tic_size = static_cast<std::size_t>(file.tic_size);
    std::vector<std::uint8_t> chunk((1 << 16) / tic_size * tic_size);
    long remaining = file.tic_records;
    lmp_tic_counter tic;
    int position = 0;
    while (remaining > 0) {
        std::size_t records = chunk.size() / tic_size;
        if (static_cast<long>(records) > remaining) records = static_cast<std::size_t>(remaining);
        std::size_t bytes = records * tic_size;
        if (std::fread(chunk.data(), 1, bytes, file.handle) != bytes)
            fatal_error(ERR_READ, "%s", file.file_name.c_str());
        remaining -= static_cast<long>(records);
        for (std::size_t r = 0; r < records; ++r) {
            lmp_line line;
            if (position == 0 && marked(marks)) lmp_add_mark(line, tic);
            lmp_build_line(line, state, stats.players[position], chunk.data() + r * tic_size, position);
            if (tic.value >= from && tic.value <= to) emit_line(sink, line);
            if (++position == file.player_count) {
                position = 0;
                lmp_count_up(tic);
                next_tic(marks);
            }
        }
    }
    sink_line(sink, "DataEnd", 7);
}

// The footer after "DataEnd": its bytes in hexadecimal, 32 to a line,
// each line with its printable characters as comment.
void write_footer(text_sink& sink, const lmp_file& file) {
    if (file.footer.empty()) return;
    sink_line(sink, printed("FooterStart                # %zu bytes after the end marker", file.footer.size()));
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.footer.data());
    for (std::size_t at = 0; at < file.footer.size(); at += 32) {
        std::size_t count = file.footer.size() - at < 32 ? file.footer.size() - at : 32;
        std::string line = " ", shown;
        append_hex(line, bytes + at, count);
        for (std::size_t i = 0; i < count; ++i)
            shown += bytes[at + i] >= 0x20 && bytes[at + i] < 0x7F ? static_cast<char>(bytes[at + i]) : '.';
        line.append(64 - 2 * count + 2, ' ');
        sink_line(sink, line + "# " + shown);
    }
    sink_line(sink, "FooterEnd", 9);
}

}  // namespace

void lmp_to_text(const char* input, const char* output, const command_options& options) {
    if (lmp_start_of(input) == lmp_start_kind::text)
        fatal_message(ERR_BAD_LMP, "%s: binary LMP expected, found an LMP text (-l makes the binary of a text)", input);
    lmp_file file;
    lmp_open_for_reading(file, input, options);

    output_file out;
    output_file_open(out, output);
    text_file& text = out.text;
    std::fprintf(stderr, "%s (LMP bin) -> %s (LMP txt)\n", input, output);

    text_sink sink;
    sink.file = text.handle;
    sink.name = output;
    write_head(sink, file);
    write_header(sink, file);
    lmp_text_stats stats;
    write_data(sink, file, options, stats);
    write_footer(sink, file);
    sink_flush(sink);
    if (file.game_tics > 0) lmp_write_statistics(stats, file, text.handle);

    lmp_close(file);
    output_file_close(out);
}
