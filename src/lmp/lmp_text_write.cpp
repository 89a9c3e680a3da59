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
#include <memory>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "common/replacing_output.h"
#include "common/runtime.h"
#include "lmp/lmp_text.h"
#include "lmp/lmp_prefix.h"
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
    errno = 0;
    if (sink.used && std::fwrite(sink.buffer.data(), 1, sink.used, sink.file) != sink.used)
        fatal_error(write_error_code(), "%s", sink.name);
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
    // A source port's prefix and a DSDA key frame, in hexadecimal.
    if (!file.prefix.empty()) {
        std::string line = " Prefix:       ";
        append_hex(line, reinterpret_cast<const unsigned char*>(file.prefix.data()), file.prefix.size());
        sink_line(sink, line + "   # " + lmp_prefix_description(file.prefix));
    }
    const auto* key_frame = reinterpret_cast<const unsigned char*>(file.key_frame.data());
    for (std::size_t at = 0; at < file.key_frame.size(); at += 64) {
        std::string line = " KeyFrame:     ";
        append_hex(line, key_frame + at, std::min<std::size_t>(64, file.key_frame.size() - at));
        sink_line(sink, line);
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

// The mark comment, "%5ld (%s)" with the game tic and its play time, kept
// as text and counted along with the tic: the tic's digits are counted up
// in place, and the text is made anew once a second (when the play time
// up to its hundredths changes) and when the tic gains a digit. The
// hundredths come from a table, except at the fractions that
// lmp_format_tic_time settles in floating point.
struct mark_text {
    long tic = 1;
    long part = 1;  // tic % 35
    int h = 0, m = 0, s = 0;
    // Room for copying 48 characters at a time.
    char text[64] = {};
    std::size_t length = 0;
    std::size_t first_digit = 0, last_digit = 0;
    std::size_t hundredths_at = 0;
};

void mark_make(mark_text& mark) {
    char digits[24];
    char* end = digits;
    for (long rest = mark.tic; rest != 0 || end == digits; rest /= 10) *end++ = static_cast<char>('0' + rest % 10);
    const std::size_t count = static_cast<std::size_t>(end - digits);
    char* out = mark.text;
    for (std::size_t i = count; i < 5; ++i) *out++ = ' ';
    mark.first_digit = static_cast<std::size_t>(out - mark.text);
    while (end != digits) *out++ = *--end;
    mark.last_digit = static_cast<std::size_t>(out - mark.text) - 1;
    *out++ = ' ';
    *out++ = '(';
    // The second's time, "...SS.00" and the unit; the hundredths go in
    // for each tic.
    const long second = mark.tic - mark.part;
    out = lmp_format_tic_time(second, out);
    mark.hundredths_at = static_cast<std::size_t>(out - mark.text) - 3;
    *out++ = ')';
    mark.length = static_cast<std::size_t>(out - mark.text);
    const long whole = second / 35;
    mark.h = static_cast<int>(whole / 3600);
    mark.m = static_cast<int>(whole / 60 % 60);
    mark.s = static_cast<int>(whole % 60);
}

void mark_tick(mark_text& mark) {
    ++mark.tic;
    if (++mark.part == 35) {
        mark.part = 0;
        mark_make(mark);
        return;
    }
    std::size_t at = mark.last_digit;
    while (mark.text[at] == '9') {
        if (at == mark.first_digit) {
            mark_make(mark);
            return;
        }
        mark.text[at--] = '0';
    }
    ++mark.text[at];
}

// The hundredths of each fraction tic % 35; none at the fractions of
// 0.2, 0.4, 0.6 and 0.8, where floating point decides.
constexpr char hundredths[35][2] = {
    {'0', '0'}, {'0', '2'}, {'0', '5'}, {'0', '8'}, {'1', '1'}, {'1', '4'}, {'1', '7'}, {}, {'2', '2'},
    {'2', '5'}, {'2', '8'}, {'3', '1'}, {'3', '4'}, {'3', '7'}, {}, {'4', '2'}, {'4', '5'}, {'4', '8'},
    {'5', '1'}, {'5', '4'}, {'5', '7'}, {}, {'6', '2'}, {'6', '5'}, {'6', '8'}, {'7', '1'}, {'7', '4'},
    {'7', '7'}, {}, {'8', '2'}, {'8', '5'}, {'8', '8'}, {'9', '1'}, {'9', '4'}, {'9', '7'},
};

char* put_mark(char* out, const mark_text& mark) {
    std::memcpy(out, mark.text, 48);
    if (mark.length > 48) std::memcpy(out + 48, mark.text + 48, mark.length - 48);
    char* digits = out + mark.hundredths_at;
    if (hundredths[mark.part][0] == 0) {
        const int c = lmp_fraction_hundredths(mark.tic, mark.h, mark.m, mark.s);
        digits[0] = static_cast<char>('0' + c / 10);
        digits[1] = static_cast<char>('0' + c % 10);
    } else {
        digits[0] = hundredths[mark.part][0];
        digits[1] = hundredths[mark.part][1];
    }
    return out + mark.length;
}

// The longest line before its comment is cut, with room for the fixed-size
// copies: well within this.
constexpr std::size_t LINE_ROOM = 1024;

// The start of the line of a record, up to its comment: the tokens, then
// the blanks up to column 24 (all 24 when the tokens are longer) and "# "
// that lead a comment; and the comments of the tokens. The tokens are
// each byte's piece, blank first, copied 32 characters at a time (of which
// its length counts) from one character before them, so that the first
// blank lands there and no piece needs a test; no tokens make "WT".
struct alignas(64) line_start {
    // The record's bytes and the player position; at first a key no
    // record has.
    std::uint64_t key = ~std::uint64_t{0};
    std::uint8_t token_length = 0;
    std::uint8_t commented_length = 0;
    bool idle = false;
    std::uint8_t comments = 0;
    // text[0] takes the first blank; the line starts at text + 1. What a
    // line copies lies in the first two cache lines of the record.
    char text[200];
    const lmp_piece* commented[6];
    // A two-byte turn's piece, made for this line.
    lmp_piece turn;
};

inline char* put_piece(char* out, line_start& line, const lmp_piece& piece) {
    std::memcpy(out, piece.text, 32);
    line.commented[line.comments] = &piece;
    line.comments = static_cast<std::uint8_t>(line.comments + (piece.comment_length != 0));
    return out + piece.length;
}

// `t` is the record of the player at `position`; `pause` the pause state,
// turned by a pause record.
void make_line_start(line_start& line, const lmp_line_tables& tables, const std::uint8_t* t, int position,
                     bool long_tics, bool& pause, lmp_player_stats& stats) {
    line.comments = 0;
    char* start = line.text + 1;
    char* out = line.text;
    out = put_piece(out, line, tables.go[t[0]]);
    out = put_piece(out, line, tables.strafe[t[1]]);
    if (long_tics) {
        // The turn takes two bytes; the fields after it move one on.
        lmp_long_turn_piece(line.turn, static_cast<std::int16_t>(t[2] | t[3] << 8), stats);
        out = put_piece(out, line, line.turn);
        ++t;
    } else {
        out = put_piece(out, line, tables.turn[t[2]]);
    }
    if (t[3] == 129) {
        out = put_piece(out, line, pause ? tables.pause_end : tables.pause_start);
        pause = !pause;
    } else {
        out = put_piece(out, line, tables.buttons[position][t[3]]);
    }
    if (tables.extra) {
        out = put_piece(out, line, tables.fourth[t[4]]);
        out = put_piece(out, line, tables.fifth[t[5]]);
    }
    if (tables.action_at >= 0) out = put_piece(out, line, tables.action[t[tables.action_at]]);
    line.idle = out == line.text;
    if (line.idle) {
        std::memcpy(start, "WT", 2);
        out = start + 2;
    }
    const std::size_t token_length = static_cast<std::size_t>(out - start);
    const std::size_t pad = token_length == 24 ? 0 : token_length < 24 ? 24 - token_length : 24;
    std::memset(out, ' ', pad);
    out += pad;
    *out++ = '#';
    *out++ = ' ';
    line.token_length = static_cast<std::uint8_t>(token_length);
    line.commented_length = static_cast<std::uint8_t>(out - start);
}

// The line: its start, the comment (the mark, if any, and the tokens'
// comments, blank-separated) cut where the line would grow past what the
// reader takes, and the line end. Returns the line's end.
char* put_line(char* out, const line_start& line, const mark_text* mark) {
    const char* text = line.text + 1;
    const std::size_t length = mark || line.comments ? line.commented_length : line.token_length;
    std::memcpy(out, text, 64);
    if (length > 64) std::memcpy(out + 64, text + 64, length - 64);
    char* comment = out + length;
    out = comment;
    if (mark || line.comments) {
        if (mark) out = put_mark(out, *mark);
        for (int i = 0; i < line.comments; ++i) {
            if (out != comment) *out++ = ' ';
            std::memcpy(out, line.commented[i]->comment, line.commented[i]->comment_length);
            out += line.commented[i]->comment_length;
        }
        const std::size_t room = LMP_TEXT_MAX_CONTENT - length;
        if (static_cast<std::size_t>(out - comment) > room) out = comment + room;
    }
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

// The line starts of the records met last, by their key: demos repeat a
// small number of records (walking, turning, firing) most of the time.
constexpr int LINE_CACHE_BITS = 11;

std::size_t cache_slot(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - LINE_CACHE_BITS));
}

void write_data(text_sink& sink, lmp_file& file, const command_options& options, lmp_text_stats& stats) {
    auto tables = std::make_unique<lmp_line_tables>();
    lmp_make_line_tables(*tables, file);
    std::vector<line_start> cache(std::size_t{1} << LINE_CACHE_BITS);
    line_start uncached;
    std::vector<lmp_byte_counts> counts(static_cast<std::size_t>(file.player_count));

    long from = options.tic_from > 0 ? options.tic_from : 1;
    // Without an end the range takes every record, those of an incomplete
    // last game tic included.
    long to = options.tic_to > 0 ? options.tic_to : (file.tic_records + file.player_count - 1) / file.player_count;
    mark_rule marks = make_mark_rule(options.mark_step);

    const std::size_t tic_size = static_cast<std::size_t>(file.tic_size);
    // Records of one-byte turns (four or six bytes) are kept by their
    // bytes; two bytes after the chunk let the key of a four-byte record be
    // read as of six.
    const bool cached = !file.long_tics && !file.action_byte && tic_size <= 6;
    const std::uint64_t key_mask = tic_size >= 6 ? 0xFFFFFFFFFFFFull : 0xFFFFFFFFull;
    std::vector<std::uint8_t> chunk((1 << 16) / tic_size * tic_size + 2);
    const std::size_t chunk_records = (chunk.size() - 2) / tic_size;
    long remaining = file.tic_records;
    mark_text mark;
    mark_make(mark);
    bool pause = false;
    int position = 0;
    while (remaining > 0) {
        std::size_t records = chunk_records;
        if (static_cast<long>(records) > remaining) records = static_cast<std::size_t>(remaining);
        std::size_t bytes = records * tic_size;
        if (std::fread(chunk.data(), 1, bytes, file.handle) != bytes)
            fatal_error(ERR_READ, "%s", file.file_name.c_str());
        remaining -= static_cast<long>(records);
        for (std::size_t r = 0; r < records; ++r) {
            const std::uint8_t* t = chunk.data() + r * tic_size;
            lmp_player_stats& player = stats.players[position];
            const line_start* line = &uncached;
            lmp_byte_counts& count = counts[static_cast<std::size_t>(position)];
            ++count.go[t[0]];
            ++count.strafe[t[1]];
            if (cached) ++count.turn[t[2]];
            if (cached && t[3] != 129) {
                const std::uint64_t key = ((load_le32(t) | std::uint64_t{load_le16(t + 4)} << 32) & key_mask) |
                                          std::uint64_t(position) << 56;
                line_start& slot = cache[cache_slot(key)];
                if (slot.key != key) {
                    make_line_start(slot, *tables, t, position, false, pause, player);
                    slot.key = key;
                }
                line = &slot;
            } else {
                make_line_start(uncached, *tables, t, position, file.long_tics, pause, player);
            }
            player.wt_count += line->idle;
            if (sink.used + LINE_ROOM > sink.buffer.size()) sink_flush(sink);
            const bool marked_line = position == 0 && marked(marks);
            char* start = sink.buffer.data() + sink.used;
            char* end = put_line(start, *line, marked_line ? &mark : nullptr);
            if (mark.tic >= from && mark.tic <= to) sink.used += static_cast<std::size_t>(end - start);
            if (++position == file.player_count) {
                position = 0;
                mark_tick(mark);
                next_tic(marks);
            }
        }
    }
    for (int i = 0; i < file.player_count; ++i) lmp_add_byte_counts(stats.players[i], counts[static_cast<std::size_t>(i)]);
    // A damaged demo whose last byte is not the end marker: the byte goes
    // with DataEnd, so that the binary made of the text ends with it too.
    if (file.end_byte != LMP_END_MARKER)
        sink_line(sink, printed("DataEnd %02X                 # the last byte, in place of the end marker 80",
                                file.end_byte));
    else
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
    if (file.varying_records)
        fatal_message(ERR_NOT_SUPPORTED,
                      "%s: tic records whose action byte carries save, load or look data have no text form", input);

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
