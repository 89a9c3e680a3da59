// The binary LMP record: opening, header layouts, tic records.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/runtime.h"
#include "lmp/lmp.h"
#include "lmp/lmp_detect.h"
#include "lmp/lmp_extended.h"
#include "lmp/lmp_prefix.h"

lmp_file::~lmp_file() { drop_stream(handle); }

void lmp_open(lmp_file& file, const char* name, const char* mode) {
    file.file_name = name;
    file.handle = open_buffered(name, mode);
    file.file_size = file_size_of(file.handle, name);
    file.file_year = file_modification_year(file.handle, name);
}

void lmp_close(lmp_file& file) { close_stream(file.handle, file.file_name); }

void lmp_apply_raven_long_tics(lmp_file& file) {
    if (!(file.game & (GAME_HERETIC | GAME_HEXEN_10 | GAME_HEXEN_11))) return;
    file.long_tics = file.player_count > 0 && file.players[0] == 0 && (file.present[0] & LMP_RAVEN_LONG_TICS);
    file.tic_size = (file.long_tics ? 7 : 6) + file.action_byte;
}

void lmp_set_layout(lmp_file& file) {
    struct layout {
        std::uint32_t games;
        int header_size, tic_size, max_players;
    };
    static constexpr layout layouts[] = {
        {GAME_DOOM_OLD, 7, 4, 4},  {GAME_DOOM | GAME_DOOM2, 13, 4, 4}, {GAME_HERETIC, 7, 6, 4},
        {GAME_HEXEN_10, 11, 6, 4}, {GAME_HEXEN_11, 19, 6, 8},          {GAME_STRIFE, 16, 6, 8},
    };
    file.extended = false;
    file.long_tics = false;
    file.action_byte = lmp_dsda_format(file.prefix) != 0;
    if (file.game & (GAME_DOOM | GAME_DOOM2)) {
        file.long_tics = lmp_has_long_tics(file.version);
        file.tic_size = (file.long_tics ? 5 : 4) + file.action_byte;
        file.max_players = 4;
        file.header_size = 13;
        if (lmp_is_extended_version(file.version)) {
            file.header[0] = file.version;
            file.extended = true;
            file.header_size = lmp_extended_header_size(file.header, LMP_MAX_HEADER);
            if (file.header_size == 0) fatal_error(ERR_BAD_LMP, "%s", file.file_name.c_str());
        }
        return;
    }
    for (const layout& entry : layouts) {
        if (file.game & entry.games) {
            file.header_size = entry.header_size;
            file.tic_size = entry.tic_size + file.action_byte;
            file.max_players = entry.max_players;
            lmp_apply_raven_long_tics(file);
            return;
        }
    }
    fatal_error(ERR_BAD_LMP, "%s", file.file_name.c_str());
}

std::uint32_t lmp_recognise_game(lmp_file& file, const command_options& options, int& error) {
    error = 0;
    std::uint32_t detected = lmp_try_detect_game(file, error);
    if (!(options.flags & OPT_GAME)) return detected;
    // A prefixed demo is read through its prefix as the game it holds: a
    // forced game only chooses among the games its records fit.
    if (!file.prefix.empty()) {
        if (lmp_prefix_kind_of(file.prefix) == LMP_PREFIX_UNKNOWN) return 0;
        if (detected == 0 && error == ERR_UNKNOWN_GAME_TYPE) detected = lmp_prefixed_candidates(file);
        if (detected & options.game) return detected & options.game;
        if (detected != 0) error = ERR_WRONG_GAME_TYPE;
        return 0;
    }
    // The forced game settles what the content cannot: the detected
    // games it agrees with, else its own layouts that the file's size
    // fits, else the forced game as it is.
    std::uint32_t narrowed = detected & options.game;
    std::uint32_t fitting = lmp_games_by_size(file.file_size) & options.game;
    if (narrowed) return narrowed;
    if (fitting) return fitting;
    if (detected) return options.game;
    return 0;
}

void lmp_open_for_reading(lmp_file& file, const char* name, const command_options& options) {
    lmp_open(file, name, "rb");
    lmp_split_ends(file);
    int error = 0;
    file.game = lmp_recognise_game(file, options, error);
    if (file.game == 0) fatal_error(error, "%s", name);
    lmp_read_header(file);
}

namespace {

std::uint32_t little_32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

namespace {

// Reads a file through a 64 KiB window, for byte-wise scans that keep only
// the window in memory.
struct window_reader {
    lmp_file& file;
    std::vector<unsigned char> block = std::vector<unsigned char>(1 << 16);
    std::int64_t start = 0;
    std::size_t length = 0;

    // The `count` bytes from `position` (count at most 16), or nullptr
    // when they pass the end of the demo.
    const unsigned char* at(std::int64_t position, std::size_t count) {
        if (position < 0 || position + static_cast<std::int64_t>(count) > file.file_size) return nullptr;
        if (position < start || position + static_cast<std::int64_t>(count) > start + static_cast<std::int64_t>(length)) {
            if (std::fseek(file.handle, static_cast<long>(position), SEEK_SET) != 0)
                fatal_error(errno, "%s", file.file_name.c_str());
            start = position;
            length = std::fread(block.data(), 1, block.size(), file.handle);
            if (length < count) fatal_error(ERR_READ, "%s", file.file_name.c_str());
        }
        return block.data() + (position - start);
    }
};

void take_footer(lmp_file& file, std::int64_t from) {
    file.footer.assign(static_cast<std::size_t>(file.file_size - from), '\0');
    if (std::fseek(file.handle, static_cast<long>(from), SEEK_SET) != 0)
        fatal_error(errno, "%s", file.file_name.c_str());
    if (std::fread(file.footer.data(), 1, file.footer.size(), file.handle) != file.footer.size())
        fatal_error(ERR_READ, "%s", file.file_name.c_str());
    file.file_size = from;
}

}  // namespace

namespace {

// A prefix of a source port: its bytes go to `prefix`; a first byte of 255
// without a known prefix is kept alone, so that detection refuses it.
void split_prefix(lmp_file& file, window_reader& reader) {
    file.prefix.clear();
    file.key_frame.clear();
    const std::size_t available = static_cast<std::size_t>(std::min<std::int64_t>(file.file_size, LMP_MAX_PREFIX));
    if (available == 0) return;
    std::uint8_t head[LMP_MAX_PREFIX];
    std::memcpy(head, reader.at(0, available), available);
    std::size_t size = 0;
    const lmp_prefix_kind kind = lmp_prefix_at(head, available, size);
    if (kind == LMP_PREFIX_NONE) return;
    if (kind == LMP_PREFIX_UNKNOWN) size = 1;
    file.prefix.assign(reinterpret_cast<const char*>(head), size);
}

// The offset of the first record of the layout `header`/`record` after the
// prefix that starts with the end marker, stepping whole records as the
// engines do; -1 when none does.
std::int64_t first_marker(lmp_file& file, window_reader& reader, std::int64_t header, std::int64_t record) {
    for (std::int64_t at = static_cast<std::int64_t>(file.prefix.size()) + header; at < file.file_size; at += record)
        if (*reader.at(at, 1) == LMP_END_MARKER) return at;
    return -1;
}

// The end marker of a layout without version byte (DOOM before 1.4,
// Heretic, Hexen) when the size fits none of them: the layouts the header
// bytes allow step to their first marker; the last of those markers ends
// the demo (a marker that a wrong layout meets early would leave tic data
// behind it, which no engine writes there). -1 when none finds one.
std::int64_t versionless_marker(lmp_file& file, window_reader& reader, const std::uint8_t* head) {
    const std::int64_t size = file.file_size - static_cast<std::int64_t>(file.prefix.size());
    std::uint32_t allowed = GAME_DOOM_OLD | GAME_HERETIC | GAME_HEXEN_10 | GAME_HEXEN_11;
    if (head[1] >= 2) allowed &= ~(GAME_HEXEN_10 | GAME_HEXEN_11);
    if (head[2] >= 10 || head[4] == 2 || head[6] == 2) allowed &= ~(GAME_DOOM_OLD | GAME_HERETIC);
    const bool long_tics = head[3] & LMP_RAVEN_LONG_TICS;
    if (long_tics) allowed &= ~GAME_DOOM_OLD;
    const std::int64_t raven = long_tics ? 7 : 6;
    struct layout {
        std::uint32_t game;
        std::int64_t header, record;
        bool fits;
    } layouts[] = {
        {GAME_DOOM_OLD, 7, 4, (size - 8) % 4 == 0},
        {GAME_HERETIC, 7, raven, (size - 8) % raven == 0},
        {GAME_HEXEN_10, 11, raven, (size - 12) % raven == 0},
        {GAME_HEXEN_11, 19, raven, (size - 20) % raven == 0},
    };
    std::int64_t found = -1;
    for (const layout& entry : layouts) {
        if (!(allowed & entry.game)) continue;
        if (entry.fits) return -1;
    }
    for (const layout& entry : layouts) {
        if (!(allowed & entry.game)) continue;
        const std::int64_t at = first_marker(file, reader, entry.header, entry.record);
        if (at > found) found = at;
    }
    return found;
}

}  // namespace

// Source ports append a small WAD after the end marker: "PWAD" (or "IWAD"),
// the number of lumps and the offset of the directory, which is the last
// thing in the file. A footer is taken only where that header accounts for
// every byte up to the end of the file, so tic data that happen to hold the
// four letters are not cut. Other bytes after the marker are taken where
// the layout finds its marker before the end of the file.
void lmp_split_ends(lmp_file& file) {
    file.footer.clear();
    window_reader reader{file};
    split_prefix(file, reader);
    const std::int64_t size = file.file_size;
    if (size > (std::int64_t{1} << 31) - 1) return;
    // A DSDA prefix stores the offset of the end marker.
    if (const std::int64_t marker = lmp_dsda_marker(file.prefix)) {
        if (marker < size - 1 && *reader.at(marker, 1) == LMP_END_MARKER) take_footer(file, marker + 1);
        return;
    }
    if (size < 8 + 12) return;
    // The marker may stand at 7 to size - 13, with its 12 bytes after it.
    // Blocks overlap by those 12 bytes; memchr finds the candidates.
    {
        std::vector<unsigned char> block((1 << 16) + 12);
        const std::int64_t last = size - 13;
        for (std::int64_t start = 7; start <= last; start += 1 << 16) {
            const std::int64_t wanted = std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), size - start);
            if (std::fseek(file.handle, static_cast<long>(start), SEEK_SET) != 0)
                fatal_error(errno, "%s", file.file_name.c_str());
            if (std::fread(block.data(), 1, static_cast<std::size_t>(wanted), file.handle) !=
                static_cast<std::size_t>(wanted))
                fatal_error(ERR_READ, "%s", file.file_name.c_str());
            const std::size_t candidates = static_cast<std::size_t>(std::min<std::int64_t>(1 << 16, last - start + 1));
            const unsigned char* data = block.data();
            const unsigned char* end = data + candidates;
            while ((data = static_cast<const unsigned char*>(std::memchr(data, LMP_END_MARKER,
                                                                          static_cast<std::size_t>(end - data))))) {
                const std::int64_t at = start + (data - block.data()) + 1;
                if (data[2] == 'W' && data[3] == 'A' && data[4] == 'D' && (data[1] == 'P' || data[1] == 'I')) {
                    std::int64_t lumps = little_32(data + 5);
                    std::int64_t directory = little_32(data + 9);
                    if (directory >= 12 && directory + 16 * lumps == size - at) {
                        take_footer(file, at);
                        return;
                    }
                }
                ++data;
            }
        }
    }

    // Other bytes after the marker: where the header tells the record size
    // and the size does not fit it, the marker is the first record that
    // starts with 0x80, as the engines read it.
    const std::int64_t base = static_cast<std::int64_t>(file.prefix.size());
    if (size <= base) return;
    std::uint8_t head[LMP_MAX_HEADER] = {};
    std::size_t got = static_cast<std::size_t>(std::min<std::int64_t>(size - base, LMP_MAX_HEADER));
    for (std::size_t i = 0; i < got; i += 16) {
        std::size_t count = got - i < 16 ? got - i : 16;
        std::memcpy(head + i, reader.at(base + static_cast<std::int64_t>(i), count), count);
    }
    std::int64_t header = 0, tic = 0;
    if (head[1] == 0x1D && lmp_is_extended_version(head[0])) {
        header = lmp_extended_header_size(head, got);
        tic = lmp_has_long_tics(head[0]) ? 5 : 4;
    } else if (head[0] >= 104 && head[0] <= 111) {
        header = 13;
        tic = head[0] == 111 ? 5 : 4;
    } else if (head[0] < 101 && got >= 7) {
        const std::int64_t marker = versionless_marker(file, reader, head);
        if (marker >= 0 && marker < size - 1) take_footer(file, marker + 1);
        return;
    }
    if (header == 0 || size - base <= header || (size - base - header - 1) % tic == 0) return;
    const std::int64_t at = first_marker(file, reader, header, tic);
    if (at >= 0) take_footer(file, at + 1);
}

bool lmp_is_wad_footer(const std::string& footer) {
    return footer.size() >= 12 && (footer[0] == 'P' || footer[0] == 'I') && footer.compare(1, 3, "WAD") == 0;
}

void lmp_write_footer(lmp_file& file) {
    errno = 0;
    if (!file.footer.empty() && std::fwrite(file.footer.data(), 1, file.footer.size(), file.handle) != file.footer.size())
        fatal_error(write_error_code(), "%s", file.file_name.c_str());
}

namespace {

bool is_hexen(std::uint32_t game) { return game & (GAME_HEXEN_10 | GAME_HEXEN_11); }

void unpack_header(lmp_file& file) {
    const std::uint8_t* h = file.header;
    file.version = 0;
    file.multi_rule = file.respawn = file.fast = file.nomonsters = file.view_player = 0;
    if (file.extended) {
        int at = lmp_extended_fields_offset(h);
        file.version = h[0];
        file.skill = h[at];
        file.episode = h[at + 1];
        file.map = h[at + 2];
        file.multi_rule = h[at + 3];
        file.view_player = h[at + 4];
        int options = lmp_extended_respawn_offset(h);
        file.respawn = h[options];
        file.fast = h[options + 1];
        file.nomonsters = h[options + 2];
    } else if (file.header_size == 13) {
        file.version = h[0];
        file.skill = h[1];
        file.episode = h[2];
        file.map = h[3];
        file.multi_rule = h[4];
        file.respawn = h[5];
        file.fast = h[6];
        file.nomonsters = h[7];
        file.view_player = h[8];
    } else if (file.header_size == 16) {
        file.version = h[0];
        file.skill = h[1];
        file.episode = 1;
        file.map = h[2];
        file.multi_rule = h[3];
        file.respawn = h[4];
        file.fast = h[5];
        file.nomonsters = h[6];
        file.view_player = h[7];
    } else {
        file.skill = h[0];
        file.episode = h[1];
        file.map = h[2];
        if (file.game & GAME_HEXEN_10) file.version = GAME_HEXEN_10;
        if (file.game & GAME_HEXEN_11) file.version = GAME_HEXEN_11;
    }
}

bool list_players(lmp_file& file) {
    file.player_count = 0;
    for (int i = 0; i < file.max_players; ++i) {
        std::uint8_t present;
        std::uint8_t player_class = 0;
        if (is_hexen(file.game)) {
            int at = file.header_size - 2 * file.max_players + 2 * i;
            present = file.header[at];
            player_class = file.header[at + 1];
        } else if (file.extended) {
            present = file.header[file.header_size - LMP_EXTENDED_PLAYER_AREA + i];
        } else {
            present = file.header[file.header_size - file.max_players + i];
        }
        if (present) {
            file.players[file.player_count] = static_cast<std::uint8_t>(i);
            file.classes[file.player_count] = player_class;
            file.present[file.player_count] = present;
            ++file.player_count;
        }
    }
    return file.player_count > 0;
}

}  // namespace

void lmp_read_header(lmp_file& file) {
    if (int error = lmp_try_read_header(file)) fatal_error(error, "%s", file.file_name.c_str());
}

namespace {

std::uint32_t host_32(const unsigned char* at) { return little_32(at); }

// The key frame of a DSDA demo after its header: a 4-byte length (written
// from memory, little-endian on the hosts the engines run on) and the saved
// game. 0, or the error code.
int read_key_frame(lmp_file& file) {
    if (!lmp_dsda_key_frame(file.prefix)) return 0;
    const std::int64_t at = static_cast<std::int64_t>(file.prefix.size()) + file.header_size;
    unsigned char length_bytes[4];
    if (fseeko(file.handle, at, SEEK_SET) != 0) fatal_error(errno, "%s", file.file_name.c_str());
    if (at + 4 > file.file_size || std::fread(length_bytes, 1, 4, file.handle) != 4) return ERR_BAD_LMP;
    const std::int64_t length = host_32(length_bytes);
    if (at + 4 + length >= file.file_size) return ERR_BAD_LMP;
    file.key_frame.assign(reinterpret_cast<const char*>(length_bytes), 4);
    file.key_frame.resize(static_cast<std::size_t>(4 + length));
    if (std::fread(file.key_frame.data() + 4, 1, static_cast<std::size_t>(length), file.handle) !=
        static_cast<std::size_t>(length))
        return ERR_READ;
    return 0;
}

// The records of a DSDA demo as the engine walks them must end at the end
// marker where the prefix says, as many as it says.
int count_dsda_records(lmp_file& file) {
    const std::int64_t start = lmp_data_offset(file);
    const std::uint32_t stored = lmp_dsda_records(file.prefix);
    const bool filled = lmp_dsda_marker(file.prefix) != 0;
    const lmp_dsda_walk walk = lmp_dsda_walk_records(file.handle, start, file.file_size, file.tic_size - 1,
                                                     filled ? static_cast<long>(stored) : -1);
    if (walk.marker != file.file_size - 1) return ERR_BAD_LMP;
    if (filled && walk.records != static_cast<long>(stored)) return ERR_BAD_LMP;
    file.tic_records = walk.records;
    file.varying_records = walk.extra_bytes;
    return 0;
}

}  // namespace

int lmp_try_read_header(lmp_file& file) {
    const char* name = file.file_name.c_str();
    const std::int64_t base = static_cast<std::int64_t>(file.prefix.size());
    file.key_frame.clear();
    file.varying_records = false;
    if (file.game == (GAME_DOOM_OLD | GAME_DOOM)) {
        if (fseeko(file.handle, base, SEEK_SET) != 0) fatal_error(errno, "%s", name);
        int first = std::fgetc(file.handle);
        if (first == EOF) return ERR_READ;
        file.game = first < 104 ? GAME_DOOM_OLD : GAME_DOOM;
    }
    if (file.game == (GAME_HEXEN_10 | GAME_HEXEN_11))
        file.game = (file.file_size - base - 12) % 6 == 0 ? GAME_HEXEN_10 : GAME_HEXEN_11;
    if (fseeko(file.handle, base, SEEK_SET) != 0) fatal_error(errno, "%s", name);
    std::memset(file.header, 0, sizeof file.header);
    const std::int64_t inner = file.file_size - base;
    std::size_t wanted = inner < LMP_MAX_HEADER ? static_cast<std::size_t>(inner < 0 ? 0 : inner) : LMP_MAX_HEADER;
    std::size_t got = std::fread(file.header, 1, wanted, file.handle);
    // The version byte of the DOOM layouts decides their header and record
    // sizes.
    if (file.game & (GAME_DOOM | GAME_DOOM2)) file.version = file.header[0];
    if ((file.game & (GAME_DOOM | GAME_DOOM2)) && lmp_is_extended_version(file.version) &&
        lmp_extended_header_size(file.header, LMP_MAX_HEADER) == 0)
        return ERR_BAD_LMP;
    lmp_set_layout(file);
    // A file shorter than its header (possible only under a forced game)
    // has no header to unpack.
    if (got < static_cast<std::size_t>(file.header_size)) return ERR_READ;

    unpack_header(file);
    if (!list_players(file)) return ERR_BAD_LMP;
    lmp_apply_raven_long_tics(file);
    lmp_game_names(file.version, file.game, file.game_name, file.version_name);
    if (file.extended || (file.long_tics && (file.game & (GAME_DOOM | GAME_DOOM2))))
        file.version_name = lmp_extended_name(file.header);
    const std::string described = lmp_prefix_description(file.prefix);
    if (!described.empty()) file.version_name += (file.version_name.empty() ? "" : " ") + described;
    if (int error = read_key_frame(file)) return error;

    file.data_size = file.file_size - lmp_data_offset(file) - 1;
    if (file.data_size < 0) return ERR_BAD_LMP;
    if (file.action_byte) {
        if (int error = count_dsda_records(file)) return error;
    } else {
        if (file.data_size % file.tic_size != 0) return ERR_BAD_LMP;
        file.tic_records = static_cast<long>(file.data_size / file.tic_size);
    }
    file.game_tics = file.tic_records / file.player_count;
    file.play_time = file.game_tics / 35.0;

    // The byte that ends the demo: the end marker, or what a damaged file
    // holds in its place, kept so that a rewrite ends the same way.
    if (fseeko(file.handle, file.file_size - 1, SEEK_SET) != 0) fatal_error(errno, "%s", name);
    const int end = std::fgetc(file.handle);
    if (end == EOF) return ERR_READ;
    file.end_byte = static_cast<std::uint8_t>(end);
    if (fseeko(file.handle, lmp_data_offset(file), SEEK_SET) != 0) fatal_error(errno, "%s", name);
    return 0;
}

void lmp_write_header(lmp_file& file) {
    std::uint8_t h[LMP_MAX_HEADER] = {};
    if (file.extended) {
        // The bytes beyond the fields stay as they were read or given.
        std::memcpy(h, file.header, static_cast<std::size_t>(file.header_size));
        h[0] = file.version;
        int at = lmp_extended_fields_offset(h);
        std::uint8_t fields[] = {file.skill, file.episode, file.map, file.multi_rule, file.view_player};
        std::memcpy(h + at, fields, sizeof fields);
        int options = lmp_extended_respawn_offset(h);
        h[options] = file.respawn;
        h[options + 1] = file.fast;
        h[options + 2] = file.nomonsters;
        std::memset(h + file.header_size - LMP_EXTENDED_PLAYER_AREA, 0, static_cast<std::size_t>(file.max_players));
    } else if (file.header_size == 13) {
        std::uint8_t fields[] = {file.version,    file.skill, file.episode,    file.map,        file.multi_rule,
                                 file.respawn,    file.fast,  file.nomonsters, file.view_player};
        std::memcpy(h, fields, sizeof fields);
    } else if (file.header_size == 16) {
        std::uint8_t fields[] = {file.version, file.skill, file.map,        file.multi_rule,
                                 file.respawn, file.fast,  file.nomonsters, file.view_player};
        std::memcpy(h, fields, sizeof fields);
    } else {
        h[0] = file.skill;
        h[1] = file.episode;
        h[2] = file.map;
    }
    for (int i = 0; i < file.player_count; ++i) {
        int player = file.players[i];
        if (player >= file.max_players) continue;
        // The flag byte as read keeps a rebuilt header byte for byte; a
        // flag of 0 would drop the player, so that is written as 1.
        std::uint8_t present = file.present[i] ? file.present[i] : 1;
        if (is_hexen(file.game)) {
            int at = file.header_size - 2 * file.max_players + 2 * player;
            h[at] = present;
            h[at + 1] = file.classes[i];
        } else if (file.extended) {
            h[file.header_size - LMP_EXTENDED_PLAYER_AREA + player] = present;
        } else {
            h[file.header_size - file.max_players + player] = present;
        }
    }
    errno = 0;
    if (std::fwrite(file.prefix.data(), 1, file.prefix.size(), file.handle) != file.prefix.size() ||
        std::fwrite(h, 1, static_cast<std::size_t>(file.header_size), file.handle) !=
            static_cast<std::size_t>(file.header_size) ||
        std::fwrite(file.key_frame.data(), 1, file.key_frame.size(), file.handle) != file.key_frame.size())
        fatal_error(write_error_code(), "%s", file.file_name.c_str());
    std::memcpy(file.header, h, sizeof h);
}

void lmp_read_tic(lmp_file& file, std::uint8_t* buffer) {
    std::size_t size = static_cast<std::size_t>(file.tic_size);
    if (std::fread(buffer, 1, size, file.handle) != size) fatal_error(ERR_READ, "%s", file.file_name.c_str());
}

void lmp_write_tic(lmp_file& file, const std::uint8_t* buffer) {
    std::size_t size = static_cast<std::size_t>(file.tic_size);
    errno = 0;
    if (std::fwrite(buffer, 1, size, file.handle) != size) fatal_error(write_error_code(), "%s", file.file_name.c_str());
}

void lmp_write_end(lmp_file& file) {
    errno = 0;
    if (std::fputc(file.end_byte, file.handle) == EOF) fatal_error(write_error_code(), "%s", file.file_name.c_str());
}
