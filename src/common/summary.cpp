// The two forms of a demo_summary: the summary lines and the JSON object.
#include "common/summary.h"

#include <cerrno>
#include <cstdio>

#include "common/runtime.h"

namespace {

// The first error code of a summary printed as JSON (the exit status of a
// --json run).
std::string joined(const std::vector<std::string>& parts, const char* separator) {
    // Puts the separator only between parts, and never before the first. An empty part adds
    // nothing and also counts as "nothing yet": {"a","b"} with "," gives "a,b", but {"","b"} gives
    // "b".
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// Builds both lines of a game demo. The first holds the file, game, version, map, skill, players,
// classes and settings. The second holds the recorder, tics, play time and any footer. Each line
// ends in a line feed.
std::string game_demo_text(const demo_summary& s) {
    // Appended piece by piece: GCC 12 at -O3 gives a false -Wrestrict
    // warning for a text joined to a temporary std::string with +.
    std::string line = s.file + ": " + s.game + " " + s.version + " " + s.map + " skill ";
    line.append(std::to_string(s.skill)).append(", ");
    // Only a count of exactly 1 reads "single", with no "players" word. Every other count, 0
    // included, is written as a number.
    if (s.players == 1) {
        line += "single";
    } else {
        line += std::to_string(s.players);
        // In the words style the rule sits between the count and "players": 4 and "deathmatch"
        // give "4 deathmatch players", an empty rule gives "4 players". The switches style leaves
        // the rule off this line.
        if (s.settings_style == SETTINGS_WORDS) {
            // LMP: "4 deathmatch players"
            line += " ";
            if (!s.rule.empty()) line += s.rule + " ";
            line += "players";
        } else {
            line += " players";
        }
    }
    if (!s.classes.empty()) line.append(" (").append(joined(s.classes, ",")).append(")");
    // Words are appended as ", respawn " with a trailing blank; switches are appended as " /t1".
    for (const std::string& setting : s.settings) {
        if (s.settings_style == SETTINGS_WORDS)
            line.append(", ").append(setting).append(" ");
        else
            line.append(" ").append(setting);
    }
    line += "\n";
    // The default recorded_by of -1 leaves out the recorder part.
    if (s.recorded_by >= 0) line.append("rec. by player ").append(std::to_string(s.recorded_by)).append(", ");
    // 40 characters, the size format_playtime requires.
    char time[40];
    line.append(std::to_string(s.tics)).append(" game tics, ").append(format_playtime(s.duration, time));
    // A footer_bytes of 0 or below adds nothing. Otherwise s.trailer picks the wording.
    if (s.footer_bytes > 0)
        line.append(s.trailer ? ", trailer of " : ", footer of ").append(std::to_string(s.footer_bytes)).append(" bytes");
    line.append(".\n");
    return line;
}

// One byte sequence of valid UTF-8 starting at `text[at]`: its length, or 0
// for a byte that starts none (overlong forms, surrogates and values above
// U+10FFFF are not valid).
std::size_t utf8_sequence_length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    std::size_t length;
    // The second byte's range is narrowed per lead byte. E0 rules out overlong forms, ED rules out
    // surrogates, F0 rules out overlong forms and F4 stops at U+10FFFF. For example, ED A0 80
    // gives 0 because A0 is above 9F.
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    // C0 and C1 only start overlong forms. Continuation bytes 80..BF and lead bytes F5..FF fall to
    // the final else and give 0.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0) low = 0xA0;
        if (first == 0xED) high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0) low = 0x90;
        if (first == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence that would run past the end of the text gives 0, so a cut tail is replaced rather
    // than copied.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    // The third and fourth bytes only need to be plain continuation bytes, 80..BF.
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

// The comma test relies on the object holding only "{" before its first field. At size 1 no comma
// is written; once a field is present, every later field gets one. add_number and add_list use the
// same rule.
void add_field(std::string& out, const char* key, const std::string& value) {
    out += out.size() > 1 ? "," : "";
    out.append(json_quoted(key)).append(":").append(json_quoted(value));
}

void add_number(std::string& out, const char* key, long value) {
    out += out.size() > 1 ? "," : "";
    out.append(json_quoted(key)).append(":").append(std::to_string(value));
}

void add_list(std::string& out, const char* key, const std::vector<std::string>& values) {
    out += out.size() > 1 ? "," : "";
    out.append(json_quoted(key)).append(":[");
    // Items are quoted and separated by commas; an empty vector gives "[]".
    for (std::size_t i = 0; i < values.size(); ++i) out.append(i > 0 ? "," : "").append(json_quoted(values[i]));
    out += "]";
}

// ", dm4 \"The Bad Place\", server NAME, players a:6 b[red]:5, 1:14, date D"
std::string match_text(const summary_match& m) {
    // An empty map is shown as "?". The title is always quoted, even when empty, and is not
    // escaped.
    std::string line = ", " + (m.map.empty() ? std::string("?") : m.map) + " \"" + m.map_title + "\"";
    if (!m.server.empty()) line.append(", server ").append(m.server);
    line += ", players";
    if (m.players.empty()) line += " none";
    for (const summary_player& p : m.players) {
        line.append(" ").append(p.name);
        if (!p.team.empty()) line.append("[").append(p.team).append("]");
        line.append(":").append(std::to_string(p.frags));
    }
    // Truncates to whole seconds before splitting into minutes and seconds: 74.9 gives ", 1:14".
    const long seconds = static_cast<long>(m.duration);
    char duration[32];
    std::snprintf(duration, sizeof duration, ", %ld:%02ld", seconds / 60, seconds % 60);
    line += duration;
    if (!m.date.empty()) line += ", " + m.date;
    return line;
}

// Called after "file", "format" and more are in `out`, which is why the players key carries its
// own leading comma. Each player object starts as its own "{", so its first field gets no comma.
void add_match(std::string& out, const summary_match& m) {
    add_field(out, "map", m.map);
    add_field(out, "map_title", m.map_title);
    add_field(out, "server", m.server);
    out += ",\"players\":[";
    for (std::size_t i = 0; i < m.players.size(); ++i) {
        std::string player = "{";
        add_field(player, "name", m.players[i].name);
        add_field(player, "team", m.players[i].team);
        add_number(player, "frags", m.players[i].frags);
        out.append(i > 0 ? "," : "").append(player).append("}");
    }
    out += "]";
    char duration[48];
    // Three decimals, written unquoted as a JSON number.
    std::snprintf(duration, sizeof duration, "%.3f", m.duration);
    out += std::string(",\"duration\":") + duration;
    // The date is left out when empty, while map, map_title and server are always written, even
    // when empty.
    if (!m.date.empty()) add_field(out, "date", m.date);
    add_number(out, "protocol", m.protocol);
    add_list(out, "extensions", m.extensions);
}

}  // namespace

// Bytes from 0x80 up are taken as whole UTF-8 sequences. A byte that starts no valid sequence
// becomes one U+FFFD and only that byte is skipped. For example, "\xC3(" gives U+FFFD followed by
// "(", because '(' is not a continuation byte.
std::string json_quoted(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8_sequence_length(text, i);
            if (length == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
                ++i;
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        // Advances before the switch, so every ASCII byte takes exactly one step.
        ++i;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// A game demo is handed off whole. A cut recording does not show the plain frame count; its
// complete frames appear in the cut clause instead.
std::string summary_text(const demo_summary& s) {
    if (s.layout == SUMMARY_GAME_DEMO) return game_demo_text(s);
    std::string line = s.file + ": " + s.game + " (" + s.format + " " + s.form + ")";
    if (s.frames >= 0 && s.cut_offset < 0) line.append(", ").append(std::to_string(s.frames)).append(" frames");
    if (!s.extensions.empty()) {
        line.append(", protocol ").append(std::to_string(s.extended_protocol)).append(" +");
        for (const std::string& extension : s.extensions) line.append(" ").append(extension);
    }
    if (s.cut_offset >= 0) {
        line.append(", ").append(std::to_string(s.frames)).append(" complete frames, last block at offset ");
        line.append(std::to_string(s.cut_offset)).append(" cut short (").append(std::to_string(s.cut_present));
        // A cut_declared of -1 means the cut also reached the block's length field.
        if (s.cut_declared >= 0)
            line.append(" of ").append(std::to_string(s.cut_declared)).append(" bytes)");
        else
            line.append(" bytes, its length cut too)");
    }
    // A protocol of 0 means none is shown. An unsupported protocol is still shown, with a marker.
    if (s.protocol != 0) {
        line.append(", protocol ").append(std::to_string(s.protocol));
        if (!s.protocol_supported) line.append(" (not supported)");
    }
    // The match part joins the same line, before its line feed.
    if (s.match.present) line += match_text(s.match);
    return line + "\n";
}

// An error summary holds only file, error and code, and returns early. Without a known text, the
// code is written after "errno=", so 30000 gives "errno=30000".
std::string summary_json(const demo_summary& s) {
    std::string out = "{";
    add_field(out, "file", s.file);
    if (s.error_code != 0) {
        const char* text = error_text(s.error_code);
        std::string error = text != nullptr ? text : "errno=";
        if (text == nullptr) error.append(std::to_string(s.error_code));
        add_field(out, "error", error);
        add_number(out, "code", s.error_code);
        return out + "}\n";
    }
    add_field(out, "format", s.format);
    add_field(out, "form", s.form);
    add_field(out, "game", s.game);
    if (s.layout == SUMMARY_GAME_DEMO) {
        add_field(out, "version", s.version);
        add_field(out, "map", s.map);
        add_number(out, "skill", s.skill);
        add_number(out, "players", s.players);
        if (!s.rule.empty()) add_field(out, "rule", s.rule);
        if (!s.classes.empty()) add_list(out, "classes", s.classes);
        add_list(out, "settings", s.settings);
        if (s.recorded_by >= 0) add_number(out, "recorded_by", s.recorded_by);
        add_number(out, "tics", s.tics);
        char duration[48];
        // Six decimals here, against three in a match.
        std::snprintf(duration, sizeof duration, "%.6f", s.duration);
        out += std::string(",\"duration\":") + duration;
        if (s.footer_bytes > 0) add_number(out, s.trailer ? "trailer_bytes" : "footer_bytes", s.footer_bytes);
    } else if (s.frames >= 0) {
        add_number(out, "frames", s.frames);
        if (!s.extensions.empty()) add_list(out, "extensions", s.extensions);
        if (s.cut_offset >= 0) {
            out += ",\"damaged\":true";
            add_number(out, "cut_offset", static_cast<long>(s.cut_offset));
            add_number(out, "cut_present", static_cast<long>(s.cut_present));
            if (s.cut_declared >= 0) add_number(out, "cut_declared", static_cast<long>(s.cut_declared));
        }
    }
    if (s.layout == SUMMARY_RECORDING && s.protocol != 0) {
        add_number(out, "protocol", s.protocol);
        if (!s.protocol_supported) out += ",\"protocol_supported\":false";
    }
    if (s.match.present) add_match(out, s.match);
    return out + "}\n";
}

// Clears any error already set and forces the "bin" form. A file first marked bad thus becomes a
// summarised, damaged recording.
void summary_set_cut(demo_summary& summary, long complete_blocks, long long offset, long long present,
                     long long declared) {
    summary.error_code = 0;
    summary.error_detail.clear();
    summary.form = "bin";
    summary.frames = complete_blocks;
    summary.cut_offset = offset;
    summary.cut_present = present;
    summary.cut_declared = declared;
}

namespace {
// The first failure to write a JSON line: the run's end reports it.
int json_write_error = 0;
}  // namespace

void summary_print_json(const demo_summary& summary) {
    // Standard output takes whole lines only: with `xargs -P` several
    // processes share one pipe, and a line written in one piece of at most
    // PIPE_BUF bytes is never mixed with another process's output.
    const std::string line = summary_json(summary);
    // Cleared so that write_error_code can tell a system error from a plain ERR_WRITE.
    errno = 0;
    // Only the first failure is kept, but later lines are still attempted.
    if ((std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) &&
        json_write_error == 0)
        json_write_error = write_error_code();
}

int summary_json_write_error() { return json_write_error; }

void summary_print(const demo_summary& summary, const command_options& options) {
    // report_error prints the line and keeps the code for the exit status. With --json the object
    // is still written, carrying the error; without it, an erroneous summary prints no text.
    if (summary.error_code != 0) report_error(summary.error_code, "%s", summary.error_detail.c_str());
    if (options.flags & OPT_JSON)
        summary_print_json(summary);
    else if (summary.error_code == 0)
        std::fputs(summary_text(summary).c_str(), stderr);
}

void quake_family_info(const char* name, const command_options& options, const char* format, const char* game,
                       bool (*is_text)(const char* name), long (*binary_blocks)(const char* name),
                       int bad_file_code) {
    summary_print(quake_family_summary(name, format, game, is_text, binary_blocks, bad_file_code), options);
}

demo_summary quake_family_summary(const char* name, const char* format, const char* game,
                                  bool (*is_text)(const char* name), long (*binary_blocks)(const char* name),
                                  int bad_file_code) {
    demo_summary summary;
    // The recording layout makes summary_text use the one-line form. A text file keeps frames at
    // -1.
    summary.layout = SUMMARY_RECORDING;
    summary.file = name;
    summary.format = format;
    summary.game = game;
    // Text first: a file that is both a text and a fitting block chain is
    // reported as text.
    if (is_text(name)) {
        summary.form = "txt";
    } else if (long frames = binary_blocks(name); frames > 0) {
        summary.form = "bin";
        summary.frames = frames;
    } else {
        summary.error_code = bad_file_code;
        summary.error_detail = name;
    }
    return summary;
}
