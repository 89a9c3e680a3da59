// Deciding the game of an LMP file. The format has no magic number and no
// game field, so the decision comes from the file size, the header bytes,
// a statistic over the recorded turning and, as a last resort, the year of
// the file's last modification.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/runtime.h"
#include "lmp/lmp.h"
#include "lmp/lmp_detect.h"
#include "lmp/lmp_extended.h"

namespace {

constexpr std::size_t STATISTIC_BYTES = 60000;

// Bytes read from offset 0; fatal "read error" when nothing comes.
std::size_t read_start(lmp_file& file, std::uint8_t* buffer, std::size_t wanted) {
    if (std::fseek(file.handle, 0, SEEK_SET) != 0) fatal_error(errno, "%s", file.file_name.c_str());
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

std::uint32_t by_year(const lmp_file& file, const std::uint8_t* data, std::size_t size) {
    if (std::uint32_t evidence = lmp_heretic_hexen_evidence(data, size)) return evidence;
    return file.file_year <= 95 ? GAME_HERETIC : GAME_HEXEN_11;
}

std::uint32_t decide_by_statistics(lmp_file& file, std::uint32_t candidates, int& error) {
    if (file.file_size < 2000) {
        error = ERR_UNKNOWN_GAME_TYPE;
        return 0;
    }
    std::vector<std::uint8_t> buffer(STATISTIC_BYTES);
    std::size_t wanted = file.file_size < static_cast<std::int64_t>(STATISTIC_BYTES)
                             ? static_cast<std::size_t>(file.file_size)
                             : STATISTIC_BYTES;
    std::size_t size = read_start(file, buffer.data(), wanted);
    const std::uint8_t* data = buffer.data();

    double doom_old = turn_statistic(data, size, 7, 4);
    double heretic = turn_statistic(data, size, 7, 6);
    double hexen10 = turn_statistic(data, size, 11, 6);
    double hexen11 = turn_statistic(data, size, 19, 6);

    switch (candidates) {
    case GAME_DOOM_OLD | GAME_HERETIC:
        return doom_old < heretic ? GAME_DOOM_OLD : GAME_HERETIC;
    case GAME_DOOM_OLD | GAME_HEXEN_10:
        return doom_old < hexen10 ? GAME_DOOM_OLD : GAME_HEXEN_10;
    case GAME_DOOM_OLD | GAME_HEXEN_11:
        return doom_old < hexen11 ? GAME_DOOM_OLD : GAME_HEXEN_11;
    case GAME_HERETIC | GAME_HEXEN_11:
        return by_year(file, data, size);
    case GAME_DOOM_OLD | GAME_HERETIC | GAME_HEXEN_11:
        if (doom_old < hexen11) return GAME_DOOM_OLD;
        return by_year(file, data, size);
    default:
        error = ERR_BAD_LMP;
        return 0;
    }
}

}  // namespace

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
    long forward_run[3] = {0, 0, 0};  // counts of 50 (Heretic, cleric), 60 (fighter), 46 (mage)
    for (std::size_t at = 7; at + 6 <= size; at += 6) {
        std::uint8_t move = data[at], buttons = data[at + 3], artifact = data[at + 5];
        std::uint8_t item = artifact & 0x7F;
        if ((artifact & 0x80) || (item >= 11 && item <= 15) || item == 33) ++hexen_only;
        if (buttons < 128 && (buttons & 4)) {
            int weapon = (buttons >> 3) & 0xF;
            if (weapon >= 4 && weapon <= 7) ++heretic_only;
        }
        if (move == 50) ++forward_run[0];
        if (move == 60) ++forward_run[1];
        if (move == 46) ++forward_run[2];
    }
    if (hexen_only > 0 && heretic_only == 0) return GAME_HEXEN_11;
    if (heretic_only > 0 && hexen_only == 0) return GAME_HERETIC;

    // Run speed against the class of the first present Hexen player:
    // fighters run at 60 and mages at 46, so a dominant 50 means Heretic.
    if (size >= 19) {
        int player_class = -1;
        for (int at = 3; at < 19 && player_class < 0; at += 2)
            if (data[at] == 1) player_class = data[at + 1];
        long heretic_speed = forward_run[0];
        long class_speed = player_class == 0 ? forward_run[1] : player_class == 2 ? forward_run[2] : -1;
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
    std::int64_t size = file.file_size;
    error = ERR_BAD_LMP;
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
