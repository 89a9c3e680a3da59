// Deciding the game of an LMP file. The format has no magic number and no
// game field, so the decision comes from the file size, the header bytes,
// a statistic over the recorded turning and, as a last resort, the year of
// the file's last modification.
#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/runtime.h"
#include "lmp/lmp.h"
#include "lmp/lmp_detect.h"
#include "lmp/lmp_extended.h"
#include "lmp/lmp_prefix.h"

namespace {

constexpr std::size_t STATISTIC_BYTES = 60000;

// Bytes read from the start of the header, after a prefix; fatal "read
// error" when nothing comes.
std::size_t read_start(lmp_file& file, std::uint8_t* buffer, std::size_t wanted) {
    if (fseeko(file.handle, static_cast<std::int64_t>(file.prefix.size()), SEEK_SET) != 0)
        fatal_error(errno, "%s", file.file_name.c_str());
    std::size_t got = std::fread(buffer, 1, wanted, file.handle);
    if (got == 0) fatal_error(ERR_READ, "%s", file.file_name.c_str());
    return got;
}

// The absolute mean of the signed turn bytes of a layout.
double turn_statistic(const std::uint8_t* data, std::size_t size, std::size_t header_size, std::size_t tic_size) {
    long sum = 0;
    long count = 0;
    for (std::size_t at = header_size + 2; at < size; at += tic_size) {
        sum += static_cast<std::int8_t>(data[at]);
        ++count;
    }
    if (count == 0) return 0;
    return std::abs(static_cast<double>(sum) / static_cast<double>(count));
}

// One reading of the tic data: the records of `record` bytes that follow
// a header of `header` bytes, as the game records them.
struct reading {
    std::uint32_t game;
    std::size_t header;
    std::size_t record;
};

constexpr reading readings[] = {
    {GAME_DOOM_OLD, 7, 4},
    {GAME_HERETIC, 7, 6},
    {GAME_HEXEN_10, 11, 6},
    {GAME_HEXEN_11, 19, 6},
};

// How a reading fits the whole file: how many of its records hold values
// the game never records, and whether a record begins with the end marker
// before the last byte (the game would stop there: no such demo).
struct reading_fit {
    long records = 0;
    long implausible = 0;
    bool ends_early = false;
};

bool plausible_move(std::uint8_t value) {
    const int move = static_cast<std::int8_t>(value);
    // The games clamp walking and running to 50 (a Hexen fighter to 60);
    // only the turbo option records more.
    return move >= -60 && move <= 60;
}

bool plausible_buttons(std::uint8_t buttons) {
    if (buttons & 0x80) {
        // A special event: pause (1) or save game (2) with its slot in
        // bits 2 to 4; bits 5 and 6 are never set.
        const int kind = buttons & 3;
        return (kind == 1 || kind == 2) && (buttons & 0x60) == 0;
    }
    // Bit 6 is never set, and a weapon number comes only with the change bit.
    if (buttons & 0x40) return false;
    return (buttons & 0x38) == 0 || (buttons & 0x04) != 0;
}

// Heretic and Hexen pack looking (low four bits) and flying (high four
// bits) into one byte: up or down at one of two speeds, or back to the
// centre (8); a negative step is stored plus 16.
bool plausible_look_fly(std::uint8_t value) {
    const int look = value & 0xF, fly = value >> 4;
    const bool look_ok = look == 0 || look == 1 || look == 2 || look == 8 || look == 14 || look == 15;
    const bool fly_ok = fly == 0 || fly == 5 || fly == 8 || fly == 11 || fly == 1 || fly == 15;
    return look_ok && fly_ok;
}

bool plausible_record(std::uint32_t game, const std::uint8_t* r) {
    if (!plausible_move(r[0]) || !plausible_move(r[1]) || !plausible_buttons(r[3])) return false;
    if (game == GAME_DOOM_OLD) return true;
    if (!plausible_look_fly(r[4])) return false;
    // Heretic's artifacts are 1 to 10; Hexen's go to 33, with the jump bit
    // (0x80) beside them.
    return game == GAME_HERETIC ? r[5] <= 10 : (r[5] & 0x7F) <= 33;
}

// Walks every record of the reading over the whole file, a chunk of whole
// records at a time.
reading_fit fit_reading(lmp_file& file, const reading& layout) {
    reading_fit fit;
    const std::size_t chunk_records = (1 << 16) / layout.record;
    std::vector<std::uint8_t> chunk(chunk_records * layout.record);
    std::int64_t offset = static_cast<std::int64_t>(layout.header + file.prefix.size());
    if (fseeko(file.handle, offset, SEEK_SET) != 0) fatal_error(errno, "%s", file.file_name.c_str());
    while (offset + 1 < file.file_size) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.handle);
        const std::size_t whole = got / layout.record;
        for (std::size_t i = 0; i < whole; ++i, offset += static_cast<std::int64_t>(layout.record)) {
            const std::uint8_t* record = chunk.data() + i * layout.record;
            if (record[0] == 0x80) {
                fit.ends_early = offset + 1 < file.file_size;
                return fit;
            }
            ++fit.records;
            if (!plausible_record(layout.game, record)) ++fit.implausible;
        }
        if (got < chunk.size()) break;
    }
    return fit;
}

// Heretic and Hexen 1.1 read the same records (their headers differ by
// two of them), so their readings cannot tell them apart: they compete
// with the others as one.
std::uint32_t reading_group(std::uint32_t game) {
    return (game & (GAME_HERETIC | GAME_HEXEN_11)) ? GAME_HERETIC | GAME_HEXEN_11 : game;
}

// The candidates whose reading of the whole file is clearly the most
// plausible (one game, or Heretic and Hexen 1.1 together), or 0 when the
// readings do not tell. Readings that end before the file does are left
// out first; what is left is returned when no reading stands out. The best
// must have fewer than half the implausible records of every other
// reading, and at least two fewer, so that a few odd records decide
// nothing.
std::uint32_t decide_by_readings(lmp_file& file, std::uint32_t candidates) {
    struct scored {
        std::uint32_t game;
        reading_fit fit;
    };
    std::vector<scored> fits;
    std::uint32_t left = 0;
    for (const reading& layout : readings) {
        if (!(candidates & layout.game)) continue;
        reading_fit fit = fit_reading(file, layout);
        if (fit.ends_early) continue;
        left |= layout.game;
        // A reading without records tells nothing either way.
        if (fit.records > 0) fits.push_back({layout.game, fit});
    }
    // Shares compared without division: a/b < c/d as a*d < c*b.
    auto lower_share = [](const reading_fit& x, const reading_fit& y) {
        return x.implausible * y.records < y.implausible * x.records;
    };
    const scored* best = nullptr;
    for (const scored& f : fits)
        if (!best || lower_share(f.fit, best->fit)) best = &f;
    if (!best) return left;
    const std::uint32_t group = reading_group(best->game) & left;
    const scored* runner = nullptr;
    for (const scored& f : fits)
        if (!(group & f.game) && (!runner || lower_share(f.fit, runner->fit))) runner = &f;
    if (!runner) return left;
    const reading_fit& b = best->fit;
    const reading_fit& r = runner->fit;
    const bool half = 2 * b.implausible * r.records < r.implausible * b.records;
    const bool two_fewer = (b.implausible + 2) * r.records <= r.implausible * b.records;
    return half && two_fewer ? group : left;
}

bool idle_demo(const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = 7; at + 1 < size; ++at)
        if (data[at] != 0) return false;
    return true;
}

std::uint32_t by_year(const lmp_file& file, const std::uint8_t* data, std::size_t size) {
    if (std::uint32_t evidence = lmp_heretic_hexen_evidence(data, size)) return evidence;
    return file.file_year <= 95 ? GAME_HERETIC : GAME_HEXEN_11;
}

std::uint32_t decide_by_statistics(lmp_file& file, std::uint32_t candidates, int& error) {
    // The readings of the whole file first; the turn statistic and the year
    // decide only between what they leave.
    const std::uint32_t left = decide_by_readings(file, candidates);
    if (left == 0) {
        error = ERR_BAD_LMP;
        return 0;
    }
    if ((left & (left - 1)) == 0) return left;
    candidates = left;
    std::vector<std::uint8_t> buffer(STATISTIC_BYTES);
    const std::int64_t inner = file.file_size - static_cast<std::int64_t>(file.prefix.size());
    std::size_t wanted = inner < static_cast<std::int64_t>(STATISTIC_BYTES) ? static_cast<std::size_t>(inner)
                                                                             : STATISTIC_BYTES;
    std::size_t size = read_start(file, buffer.data(), wanted);
    const std::uint8_t* data = buffer.data();
    // The bytes that set Heretic and Hexen apart need no statistic; the
    // year is the last resort only for a file long enough to be a real game.
    if (candidates == (GAME_HERETIC | GAME_HEXEN_11)) {
        if (std::uint32_t evidence = lmp_heretic_hexen_evidence(data, size)) return evidence;
    }
    if (inner < 2000) {
        error = ERR_UNKNOWN_GAME_TYPE;
        return 0;
    }
    // A demo in which nothing was played (every byte between the shortest
    // header and the end marker zero) has no turning to compare: where
    // DOOM before 1.4 fits, it is taken, as Chocolate Doom writes such
    // files with an old game version (the turn statistic would never choose
    // it on equal values); Heretic and Hexen are left to the year.
    if ((candidates & GAME_DOOM_OLD) && static_cast<std::int64_t>(size) == inner && idle_demo(data, size))
        return GAME_DOOM_OLD;
    double doom_old = turn_statistic(data, size, 7, 4);
    double heretic = turn_statistic(data, size, 7, 6);
    double hexen10 = turn_statistic(data, size, 11, 6);
    double hexen11 = turn_statistic(data, size, 19, 6);

    switch (candidates) {
    case GAME_HERETIC | GAME_HEXEN_11:
        return by_year(file, data, size);
    case GAME_DOOM_OLD | GAME_HERETIC:
        return doom_old < heretic ? GAME_DOOM_OLD : GAME_HERETIC;
    case GAME_DOOM_OLD | GAME_HEXEN_10:
        return doom_old < hexen10 ? GAME_DOOM_OLD : GAME_HEXEN_10;
    case GAME_DOOM_OLD | GAME_HEXEN_11:
        return doom_old < hexen11 ? GAME_DOOM_OLD : GAME_HEXEN_11;
    case GAME_DOOM_OLD | GAME_HERETIC | GAME_HEXEN_11:
        if (doom_old < hexen11) return GAME_DOOM_OLD;
        return by_year(file, data, size);
    default:
        error = ERR_BAD_LMP;
        return 0;
    }
}

// One layout the header of a DSDA-prefixed demo may have: the game, the
// header size and the size of a tic record before its action byte.
struct dsda_layout {
    std::uint32_t game;
    int header;
    int base;
};

// The layouts the header bytes after a DSDA prefix allow, as the engine
// reads them: a version byte names its DOOM layout; a skill byte leaves
// DOOM before 1.4, Heretic and Hexen, less those the header bytes rule out.
int dsda_layouts(lmp_file& file, dsda_layout* out) {
    std::uint8_t head[LMP_MAX_HEADER] = {};
    const std::int64_t inner = file.file_size - static_cast<std::int64_t>(file.prefix.size());
    if (inner < 8) return 0;
    const std::size_t got = read_start(file, head, static_cast<std::size_t>(std::min<std::int64_t>(inner, LMP_MAX_HEADER)));
    const std::uint8_t version = head[0];
    const bool extended = lmp_is_extended_version(version) && head[1] == 0x1D;
    if (extended || (version >= 104 && version <= 111)) {
        const int header = extended ? lmp_extended_header_size(head, got) : 13;
        if (header == 0 || got < 13) return 0;
        const int fields = extended ? lmp_extended_fields_offset(head) : 1;
        std::uint32_t game = GAME_DOOM | GAME_DOOM2;
        if (head[fields + 1] >= 2)
            game = GAME_DOOM;
        else if (head[fields + 2] >= 10)
            game = GAME_DOOM2;
        out[0] = {game, header, lmp_has_long_tics(version) ? 5 : 4};
        return 1;
    }
    if (version > 4) return 0;
    const bool long_tics = head[3] & LMP_RAVEN_LONG_TICS;
    const int raven = long_tics ? 7 : 6;
    std::uint32_t allowed = GAME_HERETIC | GAME_HEXEN_10 | GAME_HEXEN_11 | (long_tics ? 0u : static_cast<std::uint32_t>(GAME_DOOM_OLD));
    if (head[1] >= 2) allowed &= ~(GAME_HEXEN_10 | GAME_HEXEN_11);
    if (head[2] >= 10 || head[4] == 2 || head[6] == 2) allowed &= ~(GAME_DOOM_OLD | GAME_HERETIC);
    const dsda_layout all[] = {
        {GAME_DOOM_OLD, 7, 4}, {GAME_HERETIC, 7, raven}, {GAME_HEXEN_10, 11, raven}, {GAME_HEXEN_11, 19, raven}};
    int count = 0;
    for (const dsda_layout& layout : all)
        if (allowed & layout.game) out[count++] = layout;
    return count;
}

// The games whose layout reads a DSDA-prefixed demo as the engine wrote
// it: key frame and records (each with its action byte and the extra bytes
// the action calls for) end at the stored end marker, as many as stored.
std::uint32_t dsda_fitting(lmp_file& file) {
    dsda_layout layouts[4];
    const int count = dsda_layouts(file, layouts);
    const std::int64_t base = static_cast<std::int64_t>(file.prefix.size());
    const std::uint32_t stored = lmp_dsda_records(file.prefix);
    const bool filled = lmp_dsda_marker(file.prefix) != 0;
    std::uint32_t games = 0;
    for (int i = 0; i < count; ++i) {
        std::int64_t start = base + layouts[i].header;
        if (lmp_dsda_key_frame(file.prefix)) {
            std::uint8_t length[4];
            if (fseeko(file.handle, start, SEEK_SET) != 0) fatal_error(errno, "%s", file.file_name.c_str());
            if (start + 4 > file.file_size || std::fread(length, 1, 4, file.handle) != 4) continue;
            start += 4 + (static_cast<std::int64_t>(length[0]) | length[1] << 8 | length[2] << 16 |
                          static_cast<std::int64_t>(length[3]) << 24);
            if (start >= file.file_size) continue;
        }
        const lmp_dsda_walk walk =
            lmp_dsda_walk_records(file.handle, start, file.file_size, layouts[i].base, filled ? static_cast<long>(stored) : -1);
        if (walk.marker == file.file_size - 1 && (!filled || walk.records == static_cast<long>(stored)))
            games |= layouts[i].game;
    }
    return games;
}

std::uint32_t detect_dsda(lmp_file& file, int& error) {
    const std::uint32_t games = dsda_fitting(file);
    if (games == 0) {
        error = ERR_BAD_LMP;
        return 0;
    }
    if ((games & (games - 1)) == 0 || games == (GAME_DOOM | GAME_DOOM2)) return games;
    error = ERR_UNKNOWN_GAME_TYPE;
    return 0;
}

}  // namespace

std::uint32_t lmp_prefixed_candidates(lmp_file& file) {
    if (lmp_dsda_format(file.prefix)) return dsda_fitting(file);
    return lmp_games_by_size(file.file_size - static_cast<std::int64_t>(file.prefix.size()));
}

bool lmp_is_extended_format(const std::uint8_t* data, std::size_t size) {
    return size >= 2 && data[0] >= 200 && data[1] == 0x1D;
}

std::uint32_t lmp_heretic_hexen_evidence(const std::uint8_t* data, std::size_t size) {
    // Hexen 1.1 header: skill, episode, map, then eight pairs of present
    // flag (0 or 1) and class (0 to 2) with at least one player present.
    if (size >= 19) {
        bool any_present = false;
        for (int at = 3; at < 19; at += 2) {
            if (data[at] > 1 || data[at + 1] > 2) return GAME_HERETIC;
            any_present = any_present || data[at] == 1;
        }
        if (!any_present) return GAME_HERETIC;
    }

    // Both layouts keep their 6-byte tic fields at the same offsets modulo
    // 6 (the headers differ by two records), so one walk serves both.
    // Hexen alone records the jump bit and artifacts 11 to 15 and 33;
    // Heretic alone changes to weapons 4 to 7.
    long hexen_only = 0, heretic_only = 0;
    // Counts of the walking and running speeds, forward or back, and of the
    // strafing speeds of Heretic (which a Hexen cleric shares), a Hexen
    // fighter and a Hexen mage.
    long speeds[3] = {0, 0, 0};
    constexpr int move_speeds[3][2] = {{25, 50}, {29, 60}, {22, 46}};
    constexpr int side_speeds[3][2] = {{24, 40}, {27, 59}, {21, 37}};
    for (std::size_t at = 7; at + 6 <= size; at += 6) {
        std::uint8_t buttons = data[at + 3], artifact = data[at + 5];
        const int move = std::abs(static_cast<std::int8_t>(data[at]));
        const int side = std::abs(static_cast<std::int8_t>(data[at + 1]));
        for (int k = 0; k < 3; ++k) {
            speeds[k] += move == move_speeds[k][0] || move == move_speeds[k][1];
            speeds[k] += side == side_speeds[k][0] || side == side_speeds[k][1];
        }
        std::uint8_t item = artifact & 0x7F;
        if ((artifact & 0x80) || (item >= 11 && item <= 15) || item == 33) ++hexen_only;
        if (buttons < 128 && (buttons & 4)) {
            int weapon = (buttons >> 3) & 0xF;
            if (weapon >= 4 && weapon <= 7) ++heretic_only;
        }
    }
    if (hexen_only > 0 && heretic_only == 0) return GAME_HEXEN_11;
    if (heretic_only > 0 && hexen_only == 0) return GAME_HERETIC;

    // Speeds against the class of the first present Hexen player: a
    // fighter and a mage move at speeds of their own, so dominant Heretic
    // speeds mean Heretic (a cleric's are Heretic's and decide nothing).
    if (size >= 19) {
        int player_class = -1;
        for (int at = 3; at < 19 && player_class < 0; at += 2)
            if (data[at] == 1) player_class = data[at + 1];
        long heretic_speed = speeds[0];
        long class_speed = player_class == 0 ? speeds[1] : player_class == 2 ? speeds[2] : -1;
        if (class_speed >= 0) {
            if (heretic_speed > class_speed) return GAME_HERETIC;
            if (class_speed > heretic_speed) return GAME_HEXEN_11;
        }
    }
    return 0;
}

std::uint32_t lmp_games_by_size(std::int64_t size) {
    std::uint32_t games = 0;
    if (size <= 7) return 0;
    if ((size - 8) % 4 == 0) games |= GAME_DOOM_OLD;
    if ((size - 14) % 4 == 0) games |= GAME_DOOM | GAME_DOOM2;
    if ((size - 8) % 6 == 0) games |= GAME_HERETIC;
    if ((size - 12) % 6 == 0) games |= GAME_HEXEN_10;
    if ((size - 20) % 6 == 0) games |= GAME_HEXEN_11;
    if ((size - 17) % 6 == 0) games |= GAME_STRIFE;
    return games;
}

std::uint32_t lmp_try_detect_game(lmp_file& file, int& error) {
    error = ERR_BAD_LMP;
    switch (lmp_prefix_kind_of(file.prefix)) {
    case LMP_PREFIX_UNKNOWN: return 0;
    case LMP_PREFIX_DSDA: return detect_dsda(file, error);
    default: break;
    }
    // The size of the demo from its header on.
    const std::int64_t size = file.file_size - static_cast<std::int64_t>(file.prefix.size());
    if (size <= 7) return 0;
    std::uint32_t candidates = lmp_games_by_size(size);

    std::uint8_t head[LMP_MAX_HEADER] = {};
    std::size_t got = read_start(file, head, 7);

    // The headers of later engines name their version and layout; their
    // records are counted against their own sizes when the header is read.
    if (head[0] == 111 || (lmp_is_extended_version(head[0]) && head[1] == 0x1D)) {
        std::size_t wanted = size < LMP_MAX_HEADER ? static_cast<std::size_t>(size) : LMP_MAX_HEADER;
        got = read_start(file, head, wanted);
        int fields = 1;
        if (head[0] != 111) {
            if (lmp_extended_header_size(head, got) == 0) return 0;
            fields = lmp_extended_fields_offset(head);
        } else if (got < 14) {
            return 0;
        }
        if (head[fields + 1] >= 2) return GAME_DOOM;
        if (head[fields + 2] >= 10) return GAME_DOOM2;
        return GAME_DOOM | GAME_DOOM2;
    }
    if (head[0] >= 104) {
        if (!(candidates & GAME_DOOM) || size < 14) return 0;
        read_start(file, head, 13);
        if (lmp_is_extended_format(head, 13)) return 0;
        if (head[2] >= 2) return GAME_DOOM;
        if (head[3] >= 10) return GAME_DOOM2;
        return GAME_DOOM | GAME_DOOM2;
    }
    if (head[0] == 101) {
        if (!(candidates & GAME_STRIFE) || size < 15) return 0;
        return GAME_STRIFE;
    }

    // Heretic and Hexen with two-byte turns: 7-byte records, marked in the
    // present flag of player 0, which no vanilla header sets so.
    if (head[3] & LMP_RAVEN_LONG_TICS) {
        candidates = 0;
        if ((size - 8) % 7 == 0) candidates |= GAME_HERETIC;
        if ((size - 12) % 7 == 0) candidates |= GAME_HEXEN_10;
        if ((size - 20) % 7 == 0) candidates |= GAME_HEXEN_11;
    } else {
        candidates &= GAME_DOOM_OLD | GAME_HERETIC | GAME_HEXEN_10 | GAME_HEXEN_11;
    }
    // Bytes beyond a short read stay zero and so remove nothing.
    if (head[1] >= 2) candidates &= ~(GAME_HEXEN_10 | GAME_HEXEN_11);
    if (head[2] >= 10) candidates &= ~(GAME_DOOM_OLD | GAME_HERETIC);
    if (head[4] == 2 || head[6] == 2) candidates &= ~(GAME_DOOM_OLD | GAME_HERETIC);
    if (candidates == 0) return 0;
    if ((candidates & (candidates - 1)) == 0) return candidates;
    if (head[3] & LMP_RAVEN_LONG_TICS) {
        // The turn statistic assumes 6-byte records; the year decides.
        if (candidates != (GAME_HERETIC | GAME_HEXEN_11)) return 0;
        return file.file_year <= 95 ? GAME_HERETIC : GAME_HEXEN_11;
    }
    return decide_by_statistics(file, candidates, error);
}

void lmp_detect_game(lmp_file& file) {
    int error = 0;
    file.game = lmp_try_detect_game(file, error);
    if (file.game == 0) fatal_error(error, "%s", file.file_name.c_str());
}
