// The data tokens of the LMP text: one line, one tic record. Each token is
// matched by its leading characters against the rules below in their order;
// the first rule that matches decides, and its errors name the line.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/runtime.h"
#include "lmp/lmp_text.h"
#include "lmp/lmp_text_names.h"

namespace {

constexpr std::uint32_t ALL_GAMES =
    GAME_DOOM_OLD | GAME_DOOM | GAME_DOOM2 | GAME_HERETIC | GAME_HEXEN_10 | GAME_HEXEN_11 | GAME_STRIFE;
constexpr std::uint32_t HEXEN = GAME_HEXEN_10 | GAME_HEXEN_11;
constexpr std::uint32_t RAVEN = GAME_HERETIC | HEXEN;

enum rule_form : std::uint8_t {
    FORM_NUMBER,         // prefix and an integer literal
    FORM_EXACT,          // the prefix alone
    FORM_LETTER,         // prefix and one letter
    FORM_STRIFE_BUTTON,  // an entry of the Strife button table
};

enum rule_action : std::uint8_t {
    DO_REPEAT, DO_GF, DO_GB, DO_SR, DO_SL, DO_TR, DO_TL, DO_PS, DO_PE, DO_SG, DO_FW, DO_UT, DO_NW, DO_WT,
    DO_LU, DO_LD, DO_LC, DO_FU, DO_FD, DO_FC, DO_AT, DO_JU, DO_UA, DO_RAW, DO_STRIFE_BUTTON, DO_ACTION,
};

// What must hold of the record before the rule may set its byte.
enum rule_condition : std::uint8_t {
    NEEDS_NOTHING,
    NEEDS_PAUSE_OR_ZERO,  // buttons byte 0 or 129
    NEEDS_ZERO_BUTTONS,   // buttons byte 0
    NEEDS_PLAIN_BUTTONS,  // buttons byte below 128
    NEEDS_ZERO_BYTE,      // the rule's own byte 0
};

struct token_rule {
    const char* prefix;
    std::uint32_t games;
    rule_form form;
    rule_action action;
    long low, high;  // number range, or letter range as 'A'..
    int byte;        // the byte a raw rule sets
    rule_condition condition;
    const char* expected;
    const char* conflict;
    const char* out_of_range;
};

// The Strife button rule stands before "A" + number: its "AC6" token
// would otherwise be read as an artifact number and refused.
constexpr token_rule token_rules[] = {
    {"*", ALL_GAMES, FORM_NUMBER, DO_REPEAT, 1, INT32_MAX, 0, NEEDS_NOTHING, "*number expected", nullptr,
     "*number out of range"},
    {"GF", ALL_GAMES, FORM_NUMBER, DO_GF, 1, 127, 0, NEEDS_NOTHING, "GFnumber expected", nullptr,
     "GFnumber out of range"},
    {"GB", ALL_GAMES, FORM_NUMBER, DO_GB, 1, 127, 0, NEEDS_NOTHING, "GBnumber expected", nullptr,
     "GBnumber out of range"},
    {"SR", ALL_GAMES, FORM_NUMBER, DO_SR, 1, 127, 0, NEEDS_NOTHING, "SRnumber expected", nullptr,
     "SRnumber out of range"},
    {"SL", ALL_GAMES, FORM_NUMBER, DO_SL, 1, 127, 0, NEEDS_NOTHING, "SLnumber expected", nullptr,
     "SLnumber out of range"},
    {"TR", ALL_GAMES, FORM_NUMBER, DO_TR, 1, 127, 0, NEEDS_NOTHING, "TRnumber expected", nullptr,
     "TRnumber out of range"},
    {"TL", ALL_GAMES, FORM_NUMBER, DO_TL, 1, 127, 0, NEEDS_NOTHING, "TLnumber expected", nullptr,
     "TLnumber out of range"},
    {"PS", ALL_GAMES, FORM_EXACT, DO_PS, 0, 0, 0, NEEDS_PAUSE_OR_ZERO, "PS expected",
     "PS can't be used with other use things", nullptr},
    {"PE", ALL_GAMES, FORM_EXACT, DO_PE, 0, 0, 0, NEEDS_PAUSE_OR_ZERO, "PE expected",
     "PE can't be used with other use things", nullptr},
    {"SG", ALL_GAMES, FORM_NUMBER, DO_SG, 0, 7, 0, NEEDS_ZERO_BUTTONS, "SGnumber expected",
     "SG can't be used with other use things", "SGnumber out of range"},
    {"FW", ALL_GAMES, FORM_EXACT, DO_FW, 0, 0, 0, NEEDS_PLAIN_BUTTONS, "FW expected",
     "FW can't be used with PS, PE and SG", nullptr},
    {"UT", ALL_GAMES, FORM_EXACT, DO_UT, 0, 0, 0, NEEDS_PLAIN_BUTTONS, "UT expected",
     "UT can't be used with PS, PE and SG", nullptr},
    {"NW", GAME_STRIFE, FORM_NUMBER, DO_NW, 1, 9, 0, NEEDS_PLAIN_BUTTONS, "NWnumber expected",
     "NW can't be used with PS, PE and SG", "NWnumber out of range"},
    {"NW", ALL_GAMES & ~GAME_STRIFE, FORM_NUMBER, DO_NW, 1, 8, 0, NEEDS_PLAIN_BUTTONS, "NWnumber expected",
     "NW can't be used with PS, PE and SG", "NWnumber out of range"},
    {"WT", ALL_GAMES, FORM_EXACT, DO_WT, 0, 0, 0, NEEDS_NOTHING, "WT expected", nullptr, nullptr},
    {"LU", RAVEN, FORM_NUMBER, DO_LU, 1, 15, 0, NEEDS_NOTHING, "LUnumber expected", nullptr,
     "LUnumber out of range"},
    {"LD", RAVEN, FORM_NUMBER, DO_LD, 1, 15, 0, NEEDS_NOTHING, "LDnumber expected", nullptr,
     "LDnumber out of range"},
    {"LC", RAVEN, FORM_EXACT, DO_LC, 0, 0, 0, NEEDS_NOTHING, "LC expected", nullptr, nullptr},
    {"FU", RAVEN, FORM_NUMBER, DO_FU, 1, 15, 0, NEEDS_NOTHING, "FUnumber expected", nullptr,
     "FUnumber out of range"},
    {"FD", RAVEN, FORM_NUMBER, DO_FD, 1, 15, 0, NEEDS_NOTHING, "FDnumber expected", nullptr,
     "FDnumber out of range"},
    {"FC", RAVEN, FORM_EXACT, DO_FC, 0, 0, 0, NEEDS_NOTHING, "FC expected", nullptr, nullptr},
    {"AT", GAME_HERETIC, FORM_LETTER, DO_AT, 'A', 'J', 0, NEEDS_NOTHING, "ATchar expected", nullptr,
     "ATchar out of range"},
    {"AT", HEXEN, FORM_LETTER, DO_AT, 'A', 'O', 0, NEEDS_NOTHING, "ATchar expected", nullptr,
     "ATchar out of range"},
    {"JU", HEXEN, FORM_EXACT, DO_JU, 0, 0, 0, NEEDS_NOTHING, "JU expected", nullptr, nullptr},
    {"UA", HEXEN, FORM_EXACT, DO_UA, 0, 0, 0, NEEDS_NOTHING, "UA expected", nullptr, nullptr},
    {"G", ALL_GAMES, FORM_NUMBER, DO_RAW, 1, 255, 0, NEEDS_ZERO_BYTE, "Gnumber expected",
     "Gnumber overwrites go-byte", "Gnumber out of range"},
    {"S", ALL_GAMES, FORM_NUMBER, DO_RAW, 1, 255, 1, NEEDS_ZERO_BYTE, "Snumber expected",
     "Snumber overwrites strafe-byte", "Snumber out of range"},
    {"T", ALL_GAMES, FORM_NUMBER, DO_RAW, 1, 255, 2, NEEDS_ZERO_BYTE, "Tnumber expected",
     "Tnumber overwrites turn-byte", "Tnumber out of range"},
    {"U", ALL_GAMES, FORM_NUMBER, DO_RAW, 1, 255, 3, NEEDS_ZERO_BYTE, "Unumber expected",
     "Unumber overwrites use-byte", "Unumber out of range"},
    {"F", RAVEN, FORM_NUMBER, DO_RAW, 1, 255, 4, NEEDS_ZERO_BYTE, "Fnumber expected",
     "Fnumber overwrites flight/look-byte", "Fnumber out of range"},
    {"", GAME_STRIFE, FORM_STRIFE_BUTTON, DO_STRIFE_BUTTON, 0, 0, 4, NEEDS_NOTHING, nullptr, nullptr, nullptr},
    {"A", RAVEN | GAME_STRIFE, FORM_NUMBER, DO_RAW, 1, 255, 5, NEEDS_ZERO_BYTE, "Anumber expected",
     "Anumber overwrites use artifact-byte", "Anumber out of range"},
    // The action byte of a DSDA demo's records; its place is the file's.
    {"X", ALL_GAMES, FORM_NUMBER, DO_ACTION, 1, 255, 0, NEEDS_NOTHING, "Xnumber expected",
     "Xnumber overwrites action-byte", "Xnumber out of range"},
};

// The bit of a Strife button token: two characters agreeing with the
// start of an entry, or a whole entry; -1 for any other token.
int strife_button_bit(const char* token) {
    std::size_t length = std::strlen(token);
    for (int bit = 0; bit < 8; ++bit) {
        const char* entry = lmp_strife_buttons[bit];
        if (std::strcmp(token, entry) == 0) return bit;
        if (length == 2 && std::strncmp(token, entry, 2) == 0) return bit;
    }
    return -1;
}

bool matches(const token_rule& rule, const char* token, std::uint32_t game) {
    if (!(rule.games & game)) return false;
    if (rule.form == FORM_STRIFE_BUTTON) return strife_button_bit(token) >= 0;
    return std::strncmp(token, rule.prefix, std::strlen(rule.prefix)) == 0;
}

// The whole rest as an integer literal (decimal, 0x hexadecimal, leading-0
// octal); false when anything else is there.
bool read_number(const char* text, long& value) {
    if (*text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 0);
    if (end == text || *end != '\0') return false;
    if (errno == ERANGE) value = value < 0 ? LONG_MIN : LONG_MAX;
    return true;
}

bool condition_holds(rule_condition condition, const std::uint8_t* record, int byte) {
    switch (condition) {
    case NEEDS_NOTHING:
        return true;
    case NEEDS_PAUSE_OR_ZERO:
        return record[3] == 0 || record[3] == 129;
    case NEEDS_ZERO_BUTTONS:
        return record[3] == 0;
    case NEEDS_PLAIN_BUTTONS:
        return record[3] < 128;
    case NEEDS_ZERO_BYTE:
        return record[byte] == 0;
    }
    return false;
}

void set_low_nibble(std::uint8_t& byte, long value) {
    byte = static_cast<std::uint8_t>((byte & 0xF0) | (value & 0x0F));
}

void set_high_nibble(std::uint8_t& byte, long value) {
    byte = static_cast<std::uint8_t>((byte & 0x0F) | ((value & 0x0F) << 4));
}

struct line_state {
    std::uint8_t record[LMP_MAX_TIC_SIZE] = {};
    long repeat = 1;
    // Records with two-byte turns: the turn is kept here, not in record[2].
    bool long_tics = false;
    long turn = 0;
    // Where the record keeps a DSDA action byte; -1: it has none.
    int action_at = -1;
};

// The turn rules for two-byte turns: TL and TR take 1 to 32767, the raw T
// form 1 to 65535. Returns false for any other rule.
bool read_long_turn(const token_rule& rule, long value, line_state& line, long line_number) {
    bool raw = rule.action == DO_RAW && rule.byte == 2;
    if (rule.action != DO_TL && rule.action != DO_TR && !raw) return false;
    if (raw && line.turn != 0) syntax_error(line_number, rule.conflict);
    if (value < 1 || value > (raw ? 65535 : 32767)) syntax_error(line_number, rule.out_of_range);
    line.turn = rule.action == DO_TR ? 65536 - value : value;
    return true;
}

void apply(const token_rule& rule, long value, const char* token, line_state& line, long line_number,
           bool& pause) {
    std::uint8_t* r = line.record;
    auto byte = [](long v) { return static_cast<std::uint8_t>(v); };
    switch (rule.action) {
    case DO_REPEAT: line.repeat = value; break;
    case DO_GF: r[0] = byte(value); break;
    case DO_GB: r[0] = byte(256 - value); break;
    case DO_SR: r[1] = byte(value); break;
    case DO_SL: r[1] = byte(256 - value); break;
    case DO_TR: r[2] = byte(256 - value); break;
    case DO_TL: r[2] = byte(value); break;
    case DO_PS:
        if (pause) syntax_warning(line_number, "Pause is activ already");
        pause = true;
        r[3] = 129;
        break;
    case DO_PE:
        if (!pause) syntax_warning(line_number, "Pause is off already");
        pause = false;
        r[3] = 129;
        break;
    case DO_SG: r[3] = byte(value * 4 + 130); break;
    case DO_FW: r[3] |= 1; break;
    case DO_UT: r[3] |= 2; break;
    case DO_NW: r[3] = byte((r[3] & 3) + 4 + (value - 1) * 8); break;
    case DO_WT: break;
    case DO_LU: set_low_nibble(r[4], value); break;
    case DO_LD: set_low_nibble(r[4], 16 - value); break;
    case DO_LC: set_low_nibble(r[4], 8); break;
    case DO_FU: set_high_nibble(r[4], value); break;
    case DO_FD: set_high_nibble(r[4], 16 - value); break;
    case DO_FC: set_high_nibble(r[4], 8); break;
    case DO_AT: r[5] |= byte(value - 'A' + 1); break;
    case DO_JU: r[5] |= 0x80; break;
    case DO_UA: r[5] |= 33; break;
    case DO_RAW: r[rule.byte] = byte(value); break;
    case DO_STRIFE_BUTTON: r[4] |= byte(1 << strife_button_bit(token)); break;
    case DO_ACTION:
        if (r[line.action_at] != 0) syntax_error(line_number, rule.conflict);
        r[line.action_at] = byte(value);
        break;
    }
}

void read_token(const char* token, std::uint32_t game, line_state& line, long line_number, bool& pause) {
    for (const token_rule& rule : token_rules) {
        if (!matches(rule, token, game)) continue;
        // Only the records of a DSDA demo have an action byte.
        if (rule.action == DO_ACTION && line.action_at < 0) continue;
        const char* rest = token + std::strlen(rule.prefix);
        long value = 0;
        switch (rule.form) {
        case FORM_NUMBER:
            if (!read_number(rest, value)) syntax_error(line_number, rule.expected);
            break;
        case FORM_EXACT:
            if (*rest != '\0') syntax_error(line_number, rule.expected);
            break;
        case FORM_LETTER:
            if (rest[0] == '\0' || rest[1] != '\0') syntax_error(line_number, rule.expected);
            value = static_cast<unsigned char>(rest[0]);
            break;
        case FORM_STRIFE_BUTTON:
            break;
        }
        if (line.long_tics && rule.form == FORM_NUMBER && read_long_turn(rule, value, line, line_number)) return;
        if (!condition_holds(rule.condition, line.record, rule.byte)) syntax_error(line_number, rule.conflict);
        if (rule.out_of_range && (value < rule.low || value > rule.high)) syntax_error(line_number, rule.out_of_range);
        apply(rule, value, token, line, line_number, pause);
        return;
    }
    syntax_error(line_number, "Data token expected");
}

}  // namespace

void lmp_output_flush(lmp_tic_output& out) {
    lmp_file& file = *out.file;
    errno = 0;
    if (out.used && std::fwrite(out.buffer, 1, out.used, file.handle) != out.used)
        fatal_error(write_error_code(), "%s", file.file_name.c_str());
    out.used = 0;
}

void lmp_output_tics(lmp_tic_output& out, const std::uint8_t* record, long count) {
    const std::size_t size = static_cast<std::size_t>(out.file->tic_size);
    for (long i = 0; i < count; ++i) {
        if (out.used + size > sizeof out.buffer) lmp_output_flush(out);
        std::memcpy(out.buffer + out.used, record, size);
        out.used += size;
    }
}

namespace {

// The record of a line as the file holds it: with two-byte turns the turn
// kept aside goes in after move and strafe, and the rest moves one on.
void output_record(lmp_tic_output& out, const std::uint8_t* record, bool long_tics, long turn, long repeat) {
    std::uint8_t wide[LMP_MAX_TIC_SIZE];
    if (long_tics) {
        wide[0] = record[0];
        wide[1] = record[1];
        wide[2] = static_cast<std::uint8_t>(turn & 0xFF);
        wide[3] = static_cast<std::uint8_t>(turn >> 8 & 0xFF);
        std::memcpy(wide + 4, record + 3, LMP_MAX_TIC_SIZE - 4);
        record = wide;
    }
    lmp_output_tics(out, record, repeat);
}

}  // namespace

void lmp_read_data_line(char* line, long line_number, lmp_tic_output& output, bool& pause) {
    line_state state;
    state.long_tics = output.file->long_tics;
    if (output.file->action_byte) state.action_at = output.file->tic_size - 1 - (state.long_tics ? 1 : 0);
    char* at = line;
    while (*at) {
        while (*at == ' ' || *at == '\t') ++at;
        if (!*at) break;
        char* token = at;
        while (*at && *at != ' ' && *at != '\t') ++at;
        if (*at) *at++ = '\0';
        read_token(token, output.file->game, state, line_number, pause);
    }
    output_record(output, state.record, state.long_tics, state.turn, state.repeat);
}

// ---- the plain data line ---------------------------------------------

namespace {

// What a character is to the plain reader, and its upper-case form: one
// table look-up per character, no locale.
enum plain_kind : std::uint8_t { PLAIN_OTHER, PLAIN_BLANK, PLAIN_DIGIT, PLAIN_LETTER, PLAIN_STOP };

struct plain_classes {
    plain_kind kind[256] = {};
    unsigned char upper[256] = {};
};

constexpr plain_classes make_plain_classes() {
    plain_classes c;
    for (int i = 0; i < 256; ++i) c.upper[i] = static_cast<unsigned char>(i);
    for (int i = 'A'; i <= 'Z'; ++i) c.kind[i] = PLAIN_LETTER;
    for (int i = 'a'; i <= 'z'; ++i) {
        c.kind[i] = PLAIN_LETTER;
        c.upper[i] = static_cast<unsigned char>(i - 'a' + 'A');
    }
    for (int i = '0'; i <= '9'; ++i) c.kind[i] = PLAIN_DIGIT;
    c.kind[unsigned{' '}] = c.kind[unsigned{'\t'}] = PLAIN_BLANK;
    // The comment sign and a carriage return end the tokens (the return
    // only where nothing but blanks follows it; that is checked apart).
    c.kind[unsigned{'#'}] = c.kind[unsigned{'\r'}] = PLAIN_STOP;
    return c;
}

constexpr plain_classes plain = make_plain_classes();

constexpr unsigned two(char a, char b) { return static_cast<unsigned>(a) << 8 | static_cast<unsigned>(b); }

}  // namespace

bool lmp_read_plain_data_line(const char* line, std::size_t length, lmp_tic_output& output, bool& pause) {
    const lmp_file& file = *output.file;
    const std::uint32_t game = file.game;
    const bool long_tics = file.long_tics;
    std::uint8_t r[LMP_MAX_TIC_SIZE] = {};
    long turn = 0;
    bool paused = pause;
    bool any = false;
    const auto* at = reinterpret_cast<const unsigned char*>(line);
    const auto* end = at + length;
    for (;;) {
        while (at < end && plain.kind[*at] == PLAIN_BLANK) ++at;
        if (at == end || *at == '#') break;
        if (*at == '\r') {
            // The trimming of the line takes returns and blanks before the
            // comment; a return with more after it belongs to a token.
            while (at < end && (*at == '\r' || plain.kind[*at] == PLAIN_BLANK)) ++at;
            if (at == end || *at == '#') break;
            return false;
        }
        if (end - at < 2 || plain.kind[at[0]] != PLAIN_LETTER || plain.kind[at[1]] != PLAIN_LETTER) return false;
        const unsigned key = two(static_cast<char>(plain.upper[at[0]]), static_cast<char>(plain.upper[at[1]]));
        at += 2;
        // Decimal digits only; a leading 0 (an octal or hexadecimal form)
        // and more than six digits are left to the full reader.
        const unsigned char* digits = at;
        long value = 0;
        while (at < end && plain.kind[*at] == PLAIN_DIGIT && at - digits < 6) value = value * 10 + (*at++ - '0');
        const long count = at - digits;
        if (at < end && plain.kind[*at] != PLAIN_BLANK && plain.kind[*at] != PLAIN_STOP) return false;
        if (count > 1 && *digits == '0') return false;
        auto number = [count, value](long low, long high) { return count > 0 && value >= low && value <= high; };
        const bool exact = count == 0;
        switch (key) {
        case two('G', 'F'):
        case two('G', 'B'):
            if (!number(1, 127)) return false;
            r[0] = static_cast<std::uint8_t>(key == two('G', 'F') ? value : 256 - value);
            break;
        case two('S', 'R'):
        case two('S', 'L'):
            if (!number(1, 127)) return false;
            r[1] = static_cast<std::uint8_t>(key == two('S', 'R') ? value : 256 - value);
            break;
        case two('T', 'L'):
        case two('T', 'R'):
            if (long_tics) {
                if (!number(1, 32767)) return false;
                turn = key == two('T', 'R') ? 65536 - value : value;
            } else {
                if (!number(1, 127)) return false;
                r[2] = static_cast<std::uint8_t>(key == two('T', 'R') ? 256 - value : value);
            }
            break;
        case two('W', 'T'):
            if (!exact) return false;
            break;
        case two('F', 'W'):
        case two('U', 'T'):
            if (!exact || r[3] >= 128) return false;
            r[3] = static_cast<std::uint8_t>(r[3] | (key == two('F', 'W') ? 1 : 2));
            break;
        case two('N', 'W'):
            if (!number(1, (game & GAME_STRIFE) ? 9 : 8) || r[3] >= 128) return false;
            r[3] = static_cast<std::uint8_t>((r[3] & 3) + 4 + (value - 1) * 8);
            break;
        case two('S', 'G'):
            if (!number(0, 7) || r[3] != 0) return false;
            r[3] = static_cast<std::uint8_t>(value * 4 + 130);
            break;
        case two('P', 'S'):
        case two('P', 'E'):
            // A pause already on (or off) gets its warning from the full reader.
            if (!exact || (r[3] != 0 && r[3] != 129) || paused == (key == two('P', 'S'))) return false;
            paused = !paused;
            r[3] = 129;
            break;
        case two('L', 'U'):
        case two('L', 'D'):
        case two('F', 'U'):
        case two('F', 'D'): {
            if (!(game & RAVEN) || !number(1, 15)) return false;
            const long nibble = key == two('L', 'U') || key == two('F', 'U') ? value : 16 - value;
            if (key == two('L', 'U') || key == two('L', 'D'))
                set_low_nibble(r[4], nibble);
            else
                set_high_nibble(r[4], nibble);
            break;
        }
        case two('L', 'C'):
        case two('F', 'C'):
            if (!(game & RAVEN) || !exact) return false;
            if (key == two('L', 'C'))
                set_low_nibble(r[4], 8);
            else
                set_high_nibble(r[4], 8);
            break;
        default:
            return false;
        }
        any = true;
    }
    // A line without tokens is no record; the caller's rules skip it.
    if (!any) return false;
    pause = paused;
    output_record(output, r, long_tics, turn, 1);
    return true;
}
