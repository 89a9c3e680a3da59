// The summary of an MVD2 file: its form and block count, its protocol, and
// for a binary of a known layout the match it holds: the map, the players
// (every slot that had a name, with the frags it showed last, 0 where it
// showed none, but the
// slot of the server's own recording client) and the
// length of the play (frames at 10 per second).
#include <array>
#include <memory>

#include "common/little_endian.h"
#include "common/summary.h"
#include "mvd2/mvd2.h"
#include "mvd2/mvd2_vocabulary.h"
#include "tree/node_memory.h"
#include "tree/quake_driver.h"

namespace {

constexpr double FRAMES_PER_SECOND = 10.0;

// Filled block by block by note_block and read once by mvd2_info after the last block. The arrays
// are indexed by player slot, 0 to MVD2_MAX_PLAYERS - 1.
struct match_state {
    // An empty entry means no non-empty name configstring was seen for that slot. An empty text
    // never clears a name seen earlier.
    std::array<std::string, MVD2_MAX_PLAYERS> names;  // the last name of every slot
    // Value-initialised to 0, so a slot that never appears in a frame reports 0 frags.
    std::array<int, MVD2_MAX_PLAYERS> frags{};
    std::string map;
    std::string title;  // the level's name
    // Counts only the stand-alone frame messages, not the frame inside a serverdata.
    long frames = 0;
    // -1 until a serverdata is seen, and -1 matches no slot.
    int recorder = -1;  // the slot of the server's own recording client
};

// The header of the first block: protocol, minor version and stream flags
// (0 when the file does not start with a serverdata).
struct header {
    int major = 0;
    int minor = 0;
    // Taken from the word after the minor when minor >= MVD2_FLAGS_WORD_MINOR; otherwise it is the
    // top 3 bits of the operation byte.
    std::uint32_t flags = 0;
};

// Reads one fixed prefix: magic, block header, op byte, 4-byte major, 2-byte minor and 2 more
// bytes. The prefix always includes the flags word, even for older minors. A shorter file, an
// unopenable file or a first op that is not serverdata gives the all-zero header, which
// layout_known rejects.
header read_header(const char* name) {
    header found;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return found;
    std::uint8_t bytes[MVD2_MAGIC_SIZE + MVD2_BLOCK_HEADER_SIZE + 1 + 4 + 2 + 2] = {};
    const std::size_t count = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    const std::uint8_t* op = bytes + MVD2_MAGIC_SIZE + MVD2_BLOCK_HEADER_SIZE;
    // The low 5 bits of an operation byte are its op; the top 3 are extra bits, as write_op packs
    // them.
    if (count < sizeof bytes || (op[0] & 0x1F) != MVD2_OP_SERVERDATA) return found;
    found.major = static_cast<int>(load_le32_signed(op + 1));
    found.minor = load_le16(op + 5);
    found.flags = found.minor >= MVD2_FLAGS_WORD_MINOR ? load_le16(op + 7) : static_cast<std::uint32_t>(op[0] >> 5);
    return found;
}

// The match is read only for this protocol, a minor within the known range, and neither
// extended-limits flag set.
bool layout_known(const header& h) {
    return h.major == MVD2_PROTOCOL && h.minor >= MVD2_FIRST_MINOR && h.minor <= MVD2_LAST_MINOR &&
           (h.flags & (MVD2_FLAG_EXTENDED_LIMITS | MVD2_FLAG_EXTENDED_LIMITS_2)) == 0;
}

// Returns the first direct child of that type, or null.
const node* child_of(const node* statement, int keyword) {
    for (const node* child = node_children(statement); child != nullptr; child = child->next)
        if (child->type == keyword) return child;
    return nullptr;
}

// Returns `otherwise` when the field is missing, has no value, or its value is not an integer.
int int_child(const node* statement, int keyword, int otherwise) {
    const node* field = child_of(statement, keyword);
    const node* value = field != nullptr ? node_children(field) : nullptr;
    return value != nullptr && value->type == NODE_VALUE_INT ? node_int(value) : otherwise;
}

// "maps/asylum.bsp" gives "asylum".
std::string map_of_model(const std::string& model) {
    std::string map = model;
    // rfind at position 0 is a prefix test, so "maps/" is cut only from the front.
    if (map.rfind("maps/", 0) == 0) map.erase(0, 5);
    // The size > 4 test keeps a bare ".bsp" as it is rather than turning it into an empty name.
    if (map.size() > 4 && map.compare(map.size() - 4, 4, ".bsp") == 0) map.erase(map.size() - 4);
    return map;
}

// Returns when the text field is missing, is not a string value, or has no node below it.
void note_configstring(match_state& match, const node* configstring) {
    const int index = int_child(configstring, KW_INDEX, -1);
    const node* text = child_of(configstring, KW_STRING);
    const node* value = text != nullptr ? node_children(text) : nullptr;
    if (value == nullptr || value->type != NODE_VALUE_STRING || value->down == nullptr) return;
    const std::string string = node_string(value);
    // The configstring at MVD2_CS_MODELS + 1 is read as a map model path and cut down by
    // map_of_model.
    if (index == MVD2_CS_MODELS + 1) match.map = map_of_model(string);
    if (index == MVD2_CS_NAME) match.title = string;
    // Indexes below the player-skin range give a negative slot, and indexes past it give a slot >=
    // MVD2_MAX_PLAYERS; both are skipped.
    const int slot = index - MVD2_CS_PLAYERSKINS;
    // The name is the text before the first backslash: "Bob\male/grunt" gives "Bob". Text with no
    // backslash is kept whole, because find returns npos.
    if (slot >= 0 && slot < MVD2_MAX_PLAYERS && !string.empty())
        match.names[static_cast<std::size_t>(slot)] = string.substr(0, string.find('\\'));
}

// Only `player` children with a client slot in range and a stats field count. If several stats
// carry the frags index, the last one wins.
void note_frame(match_state& match, const node* frame) {
    for (const node* player = node_children(frame); player != nullptr; player = player->next) {
        if (player->type != KW_PLAYER) continue;
        const int slot = int_child(player, KW_CLIENT, -1);
        const node* stats = child_of(player, KW_STATS);
        if (slot < 0 || slot >= MVD2_MAX_PLAYERS || stats == nullptr) continue;
        for (const node* stat = node_children(stats); stat != nullptr; stat = stat->next) {
            if (int_child(stat, KW_INDEX, -1) != MVD2_STAT_FRAGS) continue;
            // The cast to int16_t reads the value as signed 16 bits, so a stored 65535 becomes -1.
            match.frags[static_cast<std::size_t>(slot)] = static_cast<std::int16_t>(int_child(stat, KW_VALUE, 0));
        }
    }
}

// Handles serverdata, configstring and frame messages. Unicast, multicast, sound, print and nop
// are passed over.
void note_block(match_state& match, const node* block) {
    for (const node* message = node_children(block); message != nullptr; message = message->next) {
        if (message->type == KW_SERVERDATA) {
            // Each serverdata sets the recorder again; a serverdata without a client field sets it
            // back to -1.
            match.recorder = int_child(message, KW_CLIENT, -1);
            for (const node* child = node_children(message); child != nullptr; child = child->next) {
                if (child->type == KW_CONFIGSTRING) note_configstring(match, child);
                // The frame inside a serverdata updates frags but adds nothing to the duration.
                if (child->type == KW_FRAME) note_frame(match, child);
            }
        } else if (message->type == KW_CONFIGSTRING) {
            note_configstring(match, message);
        } else if (message->type == KW_FRAME) {
            note_frame(match, message);
            ++match.frames;
        }
    }
}

// Every block through the decoder, as the conversions read it.
void read_match(const char* name, match_state& match) {
    // mvd2_vocabulary is handed to this object before any block is decoded, and the object lives
    // through the whole loop.
    conversion_vocabulary vocabulary(mvd2_vocabulary);
    mvd2_record record;
    mvd2_open(record, name, "rb");
    auto buffer = std::make_unique<message_buffer>();
    while (mvd2_more_blocks(record)) {
        // Declared inside the loop, so there is one per block.
        node_block_scope block_memory;
        mvd2_read_block(record, *buffer);
        node_ptr block(mvd2_decode_block(*buffer, record, false));
        quake_check_block(*buffer, block, ERR_BAD_MVD2, name);
        note_block(match, block.get());
        // The block number is advanced only after the block has been decoded and noted.
        ++record.block_number;
    }
    mvd2_close(record);
}

}  // namespace

// Only a binary file that quake_family_summary accepted without error gets its header read. An
// unknown layout still shows the header's protocol but no match.
void mvd2_info(const char* name, const command_options& options) {
    demo_summary summary = quake_family_summary(name, "MVD2", "Quake II", mvd2_detect_text, mvd2_detect_binary, ERR_BAD_MVD2);
    if (summary.error_code == 0 && summary.form == "bin") {
        const header h = read_header(name);
        summary.protocol = h.major;
        summary.protocol_supported = layout_known(h);
        if (summary.protocol_supported) {
            match_state match;
            read_match(name, match);
            // The match names the protocol: the line shows it once.
            summary.protocol = 0;
            summary_match& shown = summary.match;
            shown.present = true;
            shown.map = match.map;
            shown.map_title = match.title;
            shown.protocol = h.major;
            shown.extensions.push_back("version " + std::to_string(h.minor));
            // For example, 1234 frames give 123.4 seconds.
            shown.duration = static_cast<double>(match.frames) / FRAMES_PER_SECOND;
            for (std::size_t slot = 0; slot < match.names.size(); ++slot) {
                // Players come out in slot order. A slot is left out if it has no name or is the
                // recorder's; the recorder value -1 never equals a slot.
                if (match.names[slot].empty() || static_cast<int>(slot) == match.recorder) continue;
                summary_player player;
                player.name = match.names[slot];
                player.frags = match.frags[slot];
                shown.players.push_back(player);
            }
        }
    }
    summary_print(summary, options);
}
