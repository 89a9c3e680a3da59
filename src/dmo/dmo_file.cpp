// The DMO file record: opening, the three header layouts, closing.
#include <cerrno>
#include <cstring>

#include "common/little_endian.h"
#include "common/runtime.h"
#include "dmo/dmo.h"

namespace {

struct dmo_layout {
    std::uint32_t kind;
    const char* game_name;
    const char* version_name;
    int header_size;  // Redneck Rampage: the part before the player bytes
};

constexpr dmo_layout layouts[] = {
    {GAME_DUKE_10, "Duke Nukem 3D", "1.0 or 1.1", 9},
    {GAME_DUKE_13D, "Duke Nukem 3D", "1.3D", 24},
    {GAME_REDNECK, "Redneck Rampage", "0.7 alpha", DMO_REDNECK_BASE_HEADER},
};

const dmo_layout* find_layout(std::uint32_t kind) {
    for (const dmo_layout& layout : layouts)
        if (layout.kind == kind) return &layout;
    return nullptr;
}

// Reads header bytes `from` up to `to` into the header buffer.
void read_header_bytes(dmo_file& file, int from, int to) {
    std::size_t wanted = static_cast<std::size_t>(to - from);
    if (std::fread(file.header + from, 1, wanted, file.handle) != wanted)
        fatal_error(ERR_READ, "%s", file.name.c_str());
}

void unpack_duke_10(dmo_file& file) {
    const std::uint8_t* h = file.header;
    file.episode = static_cast<std::uint8_t>(h[4] + 1);
    file.map = static_cast<std::uint8_t>(h[5] + 1);
    file.skill = h[6];
    file.player_count = load_le16(h + 7);
}

void unpack_duke_13d(dmo_file& file) {
    const std::uint8_t* h = file.header;
    file.episode = static_cast<std::uint8_t>(h[4] + 1);
    file.map = static_cast<std::uint8_t>(h[5] + 1);
    file.skill = h[6];
    file.multi_rule = h[7];
    file.player_count = load_le16(h + 8);
    file.no_monsters = load_le16(h + 10);
    file.respawn_monsters = load_le32(h + 12);
    file.respawn_items = load_le32(h + 16);
    file.respawn_inventory = load_le32(h + 20);
}

void unpack_redneck(dmo_file& file) {
    const std::uint8_t* h = file.header;
    file.episode = 1;
    file.skill = h[7];
    file.multi_rule = static_cast<std::uint8_t>(h[8] + 1);
    file.map = h[9];
    file.player_count = load_le16(h + 10);
    file.no_monsters = load_le16(h + 12);
    file.respawn_monsters = load_le32(h + 14);
    file.respawn_items = load_le32(h + 18);
    file.respawn_inventory = load_le32(h + 22);
    file.fake_player_ai = load_le32(h + 26);
    // A name that fills its whole area without a terminator ends there.
    const char* name = reinterpret_cast<const char*>(h + DMO_NAME_OFFSET);
    file.player_name.assign(name, strnlen(name, DMO_NAME_CAPACITY));
}

}  // namespace

dmo_file::~dmo_file() { drop_stream(handle); }

void dmo_open(dmo_file& file, const char* name, const char* mode) {
    file.name = name;
    file.handle = open_buffered(name, mode);
    file.file_size = file_size_of(file.handle, name);
}

void dmo_close(dmo_file& file) {
    close_stream(file.handle, file.name);
    file.name.clear();
}

void dmo_read_header(dmo_file& file) {
    const char* name = file.name.c_str();
    if (std::fseek(file.handle, 0, SEEK_SET) != 0) fatal_error(errno, "%s", name);
    read_header_bytes(file, 0, 9);
    std::uint32_t record_count = load_le32(file.header);
    file.game_tics = record_count;

    // A kind other than the three layouts comes only from a forced game that
    // names both Duke Nukem 3D layouts on a file that fits neither.
    const dmo_layout* layout = find_layout(file.kind);
    if (!layout) fatal_error(ERR_BAD_DMO, "%s", name);
    file.game_name = layout->game_name;
    file.version_name = layout->version_name;
    file.header_size = layout->header_size;

    switch (file.kind) {
    case GAME_DUKE_10:
        unpack_duke_10(file);
        break;
    case GAME_DUKE_13D:
        read_header_bytes(file, 9, layout->header_size);
        unpack_duke_13d(file);
        break;
    default:  // GAME_REDNECK
        read_header_bytes(file, 9, layout->header_size);
        unpack_redneck(file);
        // The content test takes 1 to 8 players only; a forced layout may
        // meet any count, and the buffer holds 8 player bytes.
        if (file.player_count > DMO_REDNECK_MAX_PLAYERS) fatal_error(ERR_BAD_DMO, "%s", name);
        read_header_bytes(file, layout->header_size, layout->header_size + file.player_count);
        file.header_size = layout->header_size + file.player_count;
        break;
    }

    // The records are shared out among the players: without players there
    // are no game tics to count.
    if (file.player_count == 0) fatal_error(ERR_BAD_DMO, "%s", name);
    file.game_tics = record_count / file.player_count;
    file.play_time = file.game_tics / DMO_TICS_PER_SECOND;
}

void dmo_open_for_reading(dmo_file& file, const char* name, const command_options& options,
                          std::uint32_t known_kind) {
    dmo_open(file, name, "rb");
    if (options.flags & OPT_GAME) {
        std::uint32_t tested = dmo_detect(name);
        file.kind = (tested & options.game) ? tested : options.game;
    } else {
        file.kind = known_kind ? known_kind : dmo_detect(name);
    }
    dmo_read_header(file);
}
