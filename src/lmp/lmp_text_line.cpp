// The tokens and comments of the tic records of the LMP text: the rules
// that give each byte value its text, run once per demo to fill the tables
// the writer copies from, and the play time of the mark comments.
#include <cassert>
#include <cstring>

#include "lmp/lmp_text.h"
#include "lmp/lmp_text_names.h"

namespace {

bool is_hexen(std::uint32_t game) { return game & (GAME_HEXEN_10 | GAME_HEXEN_11); }

// The tokens and comment parts of one piece under construction.
struct lmp_line {
    char tokens[128];
    std::size_t token_length = 0;
    char comment[400];
    std::size_t comment_length = 0;
};

// What the pieces of one demo depend on: its game, the weapon names of
// each player position, and the pause state that tells PS from PE.
struct lmp_line_state {
    bool hexen = false;
    bool heretic = false;
    bool strife = false;
    bool pause = false;
    const lmp_weapon_list* weapons[LMP_MAX_PLAYERS] = {};
};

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

void put(char* buffer, std::size_t& length, const char* text, std::size_t size) {
    std::memcpy(buffer + length, text, size);
    length += size;
}

void add_token(lmp_line& line, const char* text, std::size_t size) {
    if (line.token_length) line.tokens[line.token_length++] = ' ';
    put(line.tokens, line.token_length, text, size);
}

void add_token(lmp_line& line, const char* text) { add_token(line, text, std::strlen(text)); }

// A token of two letters and a decimal number of 1 to 3 digits.
// Written in place: this runs for most tic bytes of a demo.
void add_numbered(lmp_line& line, const char* prefix, int value) {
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
void add_raw(lmp_line& line, char letter, std::uint8_t value) {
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

void add_comment(lmp_line& line, const char* text) {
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

void move_tokens(lmp_line& line, std::uint8_t value, const char* forward, const char* back, char raw,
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

void button_tokens(lmp_line& line, lmp_line_state& state, std::uint8_t value, int position) {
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

void look_fly_tokens(lmp_line& line, std::uint8_t value) {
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

void artifact_tokens(lmp_line& line, const lmp_line_state& state, std::uint8_t value) {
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

void strife_tokens(lmp_line& line, std::uint8_t buttons, std::uint8_t item) {
    for (int bit = 0; bit < 8; ++bit)
        if (buttons & (1 << bit)) add_token(line, lmp_strife_buttons[bit]);
    if (item == 0) return;
    add_raw(line, 'A', item);
    const char* name = "Unknown Artifact";
    for (const lmp_strife_item& entry : lmp_strife_items)
        if (entry.code == item) name = entry.name;
    add_comment(line, name);
}

// A two-byte turn: TL or TR with 1 to 32767, the raw T0x8000 for the one
// value without a direction of its own. Counted in the histograms by its
// high byte, the part a one-byte turn would keep.
void long_turn_tokens(lmp_line& line, int value, lmp_histogram& left, lmp_histogram& right) {
    if (value == 0) return;
    int high = (value < 0 ? -value : value) >> 8;
    if (high > 127) high = 127;
    if (value == -32768) {
        add_token(line, "T0x8000", 7);
        add_comment(line, "Unknown Turn");
        return;
    }
    char text[16] = {'T', value > 0 ? 'L' : 'R'};
    if (value > 0)
        ++left.counts[high];
    else
        ++right.counts[high];
    char* end = put_decimal(text + 2, static_cast<unsigned long>(value > 0 ? value : -value));
    add_token(line, text, static_cast<std::size_t>(end - text));
}

// A piece made by a rule on a line that holds one token already, so that
// the rule writes the blank that joins its tokens to those before.
template <typename Rule>
void make_piece(lmp_piece& piece, Rule rule) {
    lmp_line line;
    line.tokens[0] = 'x';
    line.token_length = 1;
    rule(line);
    // A byte gives at most eight Strife button tokens (25 characters) and
    // one comment of at most 34.
    assert(line.token_length - 1 <= sizeof piece.text && line.comment_length <= sizeof piece.comment);
    piece.length = static_cast<std::uint8_t>(line.token_length - 1);
    std::memcpy(piece.text, line.tokens + 1, piece.length);
    // A piece is written with its blank first; so is the first of a line,
    // one character before it.
    assert(piece.length == 0 || piece.text[0] == ' ');
    piece.comment_length = static_cast<std::uint8_t>(line.comment_length);
    std::memcpy(piece.comment, line.comment, line.comment_length);
}

}  // namespace

void lmp_make_line_tables(lmp_line_tables& tables, const lmp_file& file) {
    lmp_line_state state;
    state.hexen = is_hexen(file.game);
    state.heretic = file.game == GAME_HERETIC;
    state.strife = file.game == GAME_STRIFE;
    for (int i = 0; i < file.player_count; ++i) state.weapons[i] = weapon_list(file.game, file.classes[i]);
    // The histograms are counted apart, from the byte values.
    lmp_player_stats ignored;
    lmp_histogram* h = ignored.histograms;
    for (int v = 0; v < 256; ++v) {
        const auto value = static_cast<std::uint8_t>(v);
        make_piece(tables.go[v], [&](lmp_line& line) {
            move_tokens(line, value, "GF", "GB", 'G', "Unknown Go", h[HIST_GF], h[HIST_GB]);
        });
        make_piece(tables.strafe[v], [&](lmp_line& line) {
            move_tokens(line, value, "SR", "SL", 'S', "Unknown Strafe", h[HIST_SR], h[HIST_SL]);
        });
        make_piece(tables.turn[v], [&](lmp_line& line) {
            move_tokens(line, value, "TL", "TR", 'T', "DOOM mouse spinner Turn", h[HIST_TL], h[HIST_TR]);
        });
        for (int position = 0; position < file.player_count; ++position)
            if (v != 129)
                make_piece(tables.buttons[position][v],
                           [&](lmp_line& line) { button_tokens(line, state, value, position); });
        if (state.heretic || state.hexen) {
            make_piece(tables.fourth[v], [&](lmp_line& line) { look_fly_tokens(line, value); });
            make_piece(tables.fifth[v], [&](lmp_line& line) { artifact_tokens(line, state, value); });
        } else if (state.strife) {
            make_piece(tables.fourth[v], [&](lmp_line& line) { strife_tokens(line, value, 0); });
            make_piece(tables.fifth[v], [&](lmp_line& line) { strife_tokens(line, 0, value); });
        }
    }
    tables.extra = state.heretic || state.hexen || state.strife;
    if (file.action_byte) {
        tables.action_at = file.tic_size - 1 - (file.long_tics ? 1 : 0);
        for (int v = 1; v < 256; ++v)
            make_piece(tables.action[v], [&](lmp_line& line) { add_raw(line, 'X', static_cast<std::uint8_t>(v)); });
    }
    state.pause = false;
    make_piece(tables.pause_start, [&](lmp_line& line) { button_tokens(line, state, 129, 0); });
    state.pause = true;
    make_piece(tables.pause_end, [&](lmp_line& line) { button_tokens(line, state, 129, 0); });
}

void lmp_long_turn_piece(lmp_piece& piece, int value, lmp_player_stats& stats) {
    lmp_histogram* h = stats.histograms;
    make_piece(piece, [&](lmp_line& line) { long_turn_tokens(line, value, h[HIST_TL], h[HIST_TR]); });
}

void lmp_add_byte_counts(lmp_player_stats& stats, const lmp_byte_counts& counts) {
    // As the tokens read: 1 to 127 forward, 129 to 255 back by 256 less the
    // value; 0 and 128 have no place.
    auto add = [](const unsigned long* values, lmp_histogram& forward, lmp_histogram& back) {
        for (int v = 1; v < 128; ++v) forward.counts[v] += values[v];
        for (int v = 129; v < 256; ++v) back.counts[256 - v] += values[v];
    };
    lmp_histogram* h = stats.histograms;
    add(counts.go, h[HIST_GF], h[HIST_GB]);
    add(counts.strafe, h[HIST_SR], h[HIST_SL]);
    add(counts.turn, h[HIST_TL], h[HIST_TR]);
    if (counts.turn[128]) stats.spinner = true;
}

int lmp_fraction_hundredths(long tic, int h, int m, int s) {
    // The steps of format_playtime, with the hours, minutes and seconds it
    // finds given: they are those of integer division (see below).
    double r = static_cast<double>(tic) / 35.0 - h * 3600.0;
    r -= m * 60.0;
    return static_cast<int>((r - s) * 100);
}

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
    if (tic < 0) {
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
        c = part % 7 == 0 && part != 0 ? lmp_fraction_hundredths(tic, h, m, s) : static_cast<int>(part * 100 / 35);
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

