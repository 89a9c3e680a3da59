// The summary of an MVD file: the map, its title, the server, the players
// with their teams and frags, the length and the date, read from the
// messages of every block.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "common/summary.h"
#include "mvd/mvd.h"
#include "tree/demo_file.h"
#include "tree/node_memory.h"

namespace {

// Player numbers index this many slots; slot_of ignores any number outside 0 to 31, so messages
// for such players leave no trace in the summary.
constexpr int MVD_MAX_CLIENTS = 32;

// A name or title in the Quake character set as plain text: the high bit
// (coloured characters) dropped, the bracket and digit glyphs of 0x10 to
// 0x1B as what they show, other control glyphs as dots and line ends as
// spaces.
std::string plain_text(const std::string& text) {
    // Each byte is masked to 7 bits first, so 0xC1 gives 'A', 0x92 becomes 0x12 and shows as '0',
    // and 0x9B becomes 0x1B and shows as '9'.
    std::string out;
    for (unsigned char c : text) {
        c &= 0x7F;
        if (c == '\n' || c == '\r') out += ' ';
        else if (c == 0x10) out += '[';
        else if (c == 0x11) out += ']';
        else if (c >= 0x12 && c <= 0x1B) out += static_cast<char>('0' + c - 0x12);
        else if (c < 0x20 || c == 0x7F) out += '.';
        else out += static_cast<char>(c);
    }
    return out;
}

// The value of `key` in an info string ("\key\value\key\value").
std::string info_value(const std::string& info, const std::string& key) {
    // Walks key/value pairs from the left and returns the first match. For "\map\dm4\hostname\x"
    // and key "hostname": the first pass reads key "map" and value "dm4" and stops at the third
    // backslash; the second reads "hostname" and, with no backslash after it, the value "x". A key
    // with no backslash after it ends the walk with an empty result.
    std::size_t at = 0;
    while (at < info.size()) {
        if (info[at] == '\\') ++at;
        const std::size_t key_end = info.find('\\', at);
        if (key_end == std::string::npos) return {};
        const std::size_t value_end = info.find('\\', key_end + 1);
        const std::string value = info.substr(key_end + 1, value_end == std::string::npos ? std::string::npos
                                                                                          : value_end - key_end - 1);
        if (info.compare(at, key_end - at, key) == 0) return value;
        if (value_end == std::string::npos) return {};
        at = value_end;
    }
    return {};
}

// `key` set to `value` in an info string.
void set_info_value(std::string& info, const std::string& key, const std::string& value) {
    // Rebuilds the whole string pair by pair, giving the new value to every pair whose key
    // matches, and appends the pair when none matched. A trailing key with no value is dropped.
    // Setting "b" to "2" in "\a\1" gives "\a\1\b\2", and in an empty string gives "\b\2".
    std::string rebuilt;
    bool replaced = false;
    std::size_t at = 0;
    while (at < info.size()) {
        if (info[at] == '\\') ++at;
        const std::size_t key_end = info.find('\\', at);
        if (key_end == std::string::npos) break;
        std::size_t value_end = info.find('\\', key_end + 1);
        if (value_end == std::string::npos) value_end = info.size();
        const std::string k = info.substr(at, key_end - at);
        const std::string v = k == key ? value : info.substr(key_end + 1, value_end - key_end - 1);
        replaced = replaced || k == key;
        rebuilt += "\\" + k + "\\" + v;
        at = value_end;
    }
    if (!replaced) rebuilt += "\\" + key + "\\" + value;
    info = rebuilt;
}

// The state of one player number, built up from userinfo, setinfo, updatefrags and playerinfo
// messages over the whole recording.
struct slot {
    std::string userinfo;
    std::string last_name;  // the last non-empty name: a player who left keeps it
    std::string team;
    int frags = 0;
    // Set by any playerinfo for this number and never cleared; only slots with it set reach the
    // player list.
    bool played = false;  // got a playerinfo: a spawned player, no spectator
};

// The state shared by every block's messages while read_match walks the file; each message only
// updates it.
struct match_reader {
    std::string serverinfo;
    std::string map_from_models;
    summary_match match;
    slot slots[MVD_MAX_CLIENTS];
    // Only the first modellist names the fallback map; later ones are skipped.
    bool models_seen = false;
};

// The first child with that keyword as its type, or null when there is none.
const node* child_of(const node* message, int keyword) {
    for (const node* child = node_children(message); child != nullptr; child = child->next)
        if (child->type == keyword) return child;
    return nullptr;
}

// A missing field or value reads as 0, so a message without a player field updates slot 0.
int int_child(const node* message, int keyword) {
    const node* field = child_of(message, keyword);
    return field != nullptr && node_children(field) != nullptr ? node_int(node_children(field)) : 0;
}

// Empty unless the field's first value is a string node that has content.
std::string string_child(const node* message, int keyword) {
    const node* field = child_of(message, keyword);
    const node* value = field != nullptr ? node_children(field) : nullptr;
    return value != nullptr && value->type == NODE_VALUE_STRING && value->down != nullptr ? node_string(value)
                                                                                          : std::string();
}

// For messages whose string is their own first child rather than a named field, such as stufftext.
std::string message_string(const node* message) {
    const node* value = node_children(message);
    return value != nullptr && value->type == NODE_VALUE_STRING && value->down != nullptr ? node_string(value)
                                                                                          : std::string();
}

slot* slot_of(match_reader& reader, int player) {
    return player >= 0 && player < MVD_MAX_CLIENTS ? &reader.slots[player] : nullptr;
}

// The name and team are taken only together, and only while the name is non-empty and the player
// is no spectator. Otherwise last_name and team keep their earlier values.
void update_user(slot& s) {
    const std::string name = info_value(s.userinfo, "name");
    if (!name.empty() && info_value(s.userinfo, "*spectator") != "1") {
        s.last_name = name;
        s.team = info_value(s.userinfo, "team");
    }
}

// Each serverdata overwrites the title, the protocol and the extension list, so the last one in
// the file wins.
void read_serverdata(match_reader& reader, const node* message) {
    reader.match.map_title = plain_text(string_child(message, KW_MAPNAME));
    reader.match.protocol = int_child(message, KW_SERVERVERSION);
    reader.match.extensions.clear();
    if (const node* tags = child_of(message, KW_EXTENSIONS)) {
        // Extension children come in pairs of tag and word, each shown as the tag and 8 hex
        // digits; a word of 16 shows as "0x00000010". An odd last child is skipped.
        for (const node* tag = node_children(tags); tag != nullptr && tag->next != nullptr; tag = tag->next->next) {
            char text[32];
            std::snprintf(text, sizeof text, "%s 0x%08x", node_string(tag),
                          static_cast<std::uint32_t>(node_int(tag->next)));
            reader.match.extensions.push_back(text);
        }
    }
}

void read_message(match_reader& reader, const node* message) {
    switch (message->type) {
    case KW_SERVERDATA: read_serverdata(reader, message); break;
    case KW_STUFFTEXT: {
        const std::string text = message_string(message);
        // Only "fullserverinfo " commands count. The text between the first and last quote
        // replaces the whole serverinfo, so `fullserverinfo "\map\e1m1"` sets it to `\map\e1m1`.
        if (text.rfind("fullserverinfo ", 0) != 0) break;
        const std::size_t open = text.find('"');
        const std::size_t close = text.rfind('"');
        if (open != std::string::npos && close > open) reader.serverinfo = text.substr(open + 1, close - open - 1);
        break;
    }
    case KW_SERVERINFO:
        // A single key change on top of the last full serverinfo.
        set_info_value(reader.serverinfo, string_child(message, KW_NAME), string_child(message, KW_STRING));
        break;
    case KW_MODELLIST: {
        if (reader.models_seen) break;
        reader.models_seen = true;
        const node* models = child_of(message, KW_MODELS);
        // The model names sit either under a models field or directly under the message; the first
        // of them is the map. "maps/dm6.bsp" gives "dm6".
        const node* first = models != nullptr ? node_children(models) : node_children(message);
        if (first != nullptr && first->type == NODE_VALUE_STRING && first->down != nullptr) {
            std::string model = node_string(first);
            if (model.rfind("maps/", 0) == 0) model.erase(0, 5);
            if (model.size() > 4 && model.compare(model.size() - 4, 4, ".bsp") == 0) model.resize(model.size() - 4);
            reader.map_from_models = model;
        }
        break;
    }
    case KW_UPDATEUSERINFO:
        if (slot* s = slot_of(reader, int_child(message, KW_PLAYER))) {
            // Replaces the whole userinfo, whereas setinfo below changes one key; both then
            // refresh the name and team.
            s->userinfo = string_child(message, KW_STRING);
            update_user(*s);
        }
        break;
    case KW_SETINFO:
        if (slot* s = slot_of(reader, int_child(message, KW_PLAYER))) {
            set_info_value(s->userinfo, string_child(message, KW_NAME), string_child(message, KW_STRING));
            update_user(*s);
        }
        break;
    case KW_UPDATEFRAGS:
        // The last value seen for a player is the one reported.
        if (slot* s = slot_of(reader, int_child(message, KW_PLAYER))) s->frags = int_child(message, KW_FRAGS);
        break;
    case KW_PLAYERINFO:
        if (slot* s = slot_of(reader, int_child(message, KW_PLAYER))) s->played = true;
        break;
    default: break;
    }
}

void read_match(const char* name, summary_match& match) {
    // Blocks are read and decoded one by one, and every message is fed to read_message in file
    // order.
    auto reader = std::make_unique<match_reader>();
    mvd_record record;
    mvd_open(record, name, "rb");
    auto buffer = std::make_unique<message_buffer>();
    long milliseconds = 0;
    while (mvd_more_blocks(record)) {
        node_block_scope block_memory;
        mvd_read_block(record, *buffer);
        // The first byte of a block is its time step in milliseconds; steps of 13, 14 and 13 add
        // up to 40, which becomes a duration of 0.04 s.
        milliseconds += buffer->data[0];
        node_ptr block(mvd_decode_block(*buffer, record, false));
        if (buffer->overrun) break;  // the conversions report it; the summary keeps what came before
        for (const node* message = node_children(block.get()); message != nullptr; message = message->next)
            read_message(*reader, message);
    }
    mvd_close(record);

    // Copies the title, protocol and extensions that the last serverdata set; the fields below are
    // filled from the collected state.
    match = reader->match;
    match.present = true;
    match.duration = milliseconds / 1000.0;
    // The serverinfo's map key wins; the first modellist's name is the fallback.
    match.map = info_value(reader->serverinfo, "map");
    if (match.map.empty()) match.map = reader->map_from_models;
    match.server = plain_text(info_value(reader->serverinfo, "hostname"));
    // Teams are shown only when teamplay is set and not "0"; otherwise every team name is left
    // empty.
    const bool teams = !info_value(reader->serverinfo, "teamplay").empty() &&
                       info_value(reader->serverinfo, "teamplay") != "0";
    match.date = info_value(reader->serverinfo, "epoch");
    if (!match.date.empty()) {
        // Unix seconds, as the server wrote them at the start.
        const std::time_t seconds = static_cast<std::time_t>(std::strtoll(match.date.c_str(), nullptr, 10));
        char text[32];
        std::tm utc{};
        // When the conversion or formatting fails, the raw epoch digits stay as the date.
        if (gmtime_r(&seconds, &utc) != nullptr && std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc) > 0)
            match.date = text;
    }
    // Players are listed in slot order. A spectator never gets a last_name unless an earlier
    // userinfo gave one as a player.
    for (const slot& s : reader->slots) {
        if (!s.played || s.last_name.empty()) continue;
        match.players.push_back({plain_text(s.last_name), teams ? plain_text(s.team) : std::string(), s.frags});
    }
}

}  // namespace

// The match is read only for a binary file that passed the checks. A cut is searched for only
// after an error, and its exit note comes after the summary is printed.
void mvd_info(const char* name, const command_options& options) {
    demo_summary summary =
        quake_family_summary(name, "MVD", "QuakeWorld", mvd_detect_text, mvd_detect_binary, ERR_BAD_MVD);
    if (summary.error_code == 0 && summary.form == "bin") read_match(name, summary.match);
    recording_cut cut;
    const bool damaged = summary.error_code != 0 && mvd_find_cut(name, cut);
    if (damaged) summary_set_cut(summary, cut.complete_blocks, cut.offset, cut.present, cut.declared);
    summary_print(summary, options);
    if (damaged) run_exit_status_note(ERR_MVD_DAMAGED);
}
