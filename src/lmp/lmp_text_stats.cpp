// The statistics block at the end of an LMP text: per player the most
// frequent move, strafe and turn values, hints on the input devices, the
// share of idle tics, and a verdict on the recording engine's version.
#include <cstring>
#include <string>

#include "common/runtime.h"
#include "lmp/lmp_text.h"

namespace {

struct histogram_info {
    const char* name;
    int reported;  // top values shown in the report
};

constexpr histogram_info histogram_infos[HIST_COUNT] = {
    {"GF", 2}, {"GB", 2}, {"SL", 2}, {"SR", 2}, {"TL", 3}, {"TR", 3},
};

constexpr int CLASS_OTHER = 1;
constexpr int CLASS_NEW_TURNING = 2;
constexpr int CLASS_OLD_TURNING = 4;
constexpr int CLASS_FEW_VALUES = 6;

// Total, the three most frequent values (first of equal counts; a place
// with no counted value left holds 0) and the class byte.
void finish_histogram(lmp_histogram& h) {
    h.total = 0;
    for (unsigned long count : h.counts) h.total += count;
    bool taken[128] = {};
    for (int place = 0; place < 3; ++place) {
        int best = -1;
        for (int value = 0; value < 128; ++value) {
            if (taken[value] || h.counts[value] == 0) continue;
            if (best < 0 || h.counts[value] > h.counts[best]) best = value;
        }
        if (best >= 0) taken[best] = true;
        h.top[place] = best >= 0 ? best : 0;
    }
    unsigned long top_sum = 0;
    for (int place = 0; place < 3; ++place) {
        // A place holding 0 for want of values adds nothing: counts[0]
        // stays 0, since a zero byte has no token.
        top_sum += h.counts[h.top[place]];
    }
    h.class_byte = top_sum == h.total ? CLASS_FEW_VALUES : CLASS_OTHER;
}

bool tops_within(const lmp_histogram& h, std::initializer_list<int> allowed) {
    for (int value : h.top) {
        bool found = false;
        for (int a : allowed) found = found || a == value;
        if (!found) return false;
    }
    return true;
}

// Keyboard turning of the old and new engines leaves few distinct values.
void classify_turning(lmp_histogram& left, lmp_histogram& right) {
    if (left.class_byte != CLASS_FEW_VALUES || right.class_byte != CLASS_FEW_VALUES) return;
    bool newer = tops_within(left, {0, 1, 2, 5}) && tops_within(right, {0, 2, 3, 5});
    bool older = tops_within(left, {0, 1, 3, 5}) && tops_within(right, {0, 1, 2, 5});
    int verdict = newer ? CLASS_NEW_TURNING : older ? CLASS_OLD_TURNING : CLASS_OTHER;
    left.class_byte = right.class_byte = verdict;
}

void write_line(std::FILE* out, const std::string& line) { write_crlf_line(out, line.c_str()); }

}  // namespace

void lmp_write_statistics(lmp_text_stats& stats, const lmp_file& file, std::FILE* out) {
    enum { VERDICT_NONE, VERDICT_OLD, VERDICT_NEW } verdict = VERDICT_NONE;
    char piece[160];
    for (int position = 0; position < file.player_count; ++position) {
        lmp_player_stats& player = stats.players[position];
        lmp_histogram* h = player.histograms;
        for (int id = 0; id < HIST_COUNT; ++id) finish_histogram(h[id]);

        write_line(out, "");
        std::snprintf(piece, sizeof piece, "# Statistics for player %d", position);
        write_line(out, piece);
        classify_turning(h[HIST_TL], h[HIST_TR]);

        for (int id = 0; id < HIST_COUNT; ++id) {
            std::string joined;
            for (int place = 0; place < histogram_infos[id].reported; ++place) {
                unsigned long count = h[id].counts[h[id].top[place]];
                if (count == 0) continue;
                if (!joined.empty()) joined += ", ";
                std::snprintf(piece, sizeof piece, "%lu * %s%d", count, histogram_infos[id].name, h[id].top[place]);
                joined += piece;
            }
            if (!joined.empty()) write_line(out, "# " + joined);
        }

        auto turning_few = [](int c) {
            return c == CLASS_NEW_TURNING || c == CLASS_OLD_TURNING || c == CLASS_FEW_VALUES;
        };
        if (h[HIST_GF].class_byte == CLASS_FEW_VALUES && h[HIST_GB].class_byte == CLASS_FEW_VALUES &&
            h[HIST_SL].class_byte == CLASS_FEW_VALUES && h[HIST_SR].class_byte == CLASS_FEW_VALUES &&
            turning_few(h[HIST_TL].class_byte) && turning_few(h[HIST_TR].class_byte))
            write_line(out, "# This player plays with keyboard/joystick only. Give him a mouse.");
        if (h[HIST_SL].total == 0 && h[HIST_SR].total == 0)
            write_line(out, "# This player plays without STRAFE. Show him the README.");
        if (player.spinner) write_line(out, "# This player plays with the DOOM mouse spinner.");

        unsigned long tics = static_cast<unsigned long>(file.game_tics);
        std::snprintf(piece, sizeof piece, "# %lu * WT in %lu tics (%.1f%%)", player.wt_count, tics,
                      static_cast<double>(player.wt_count) * 100.0 / static_cast<double>(tics));
        write_line(out, piece);

        if (h[HIST_TL].class_byte == CLASS_NEW_TURNING && (file.game & (GAME_DOOM | GAME_DOOM2)))
            verdict = VERDICT_NEW;
        if (h[HIST_TL].class_byte == CLASS_OLD_TURNING && file.game == GAME_DOOM_OLD) verdict = VERDICT_OLD;
    }
    if (verdict == VERDICT_OLD)
        write_line(out, "# This LMP was originally recorded with an old version (<1.4)");
    if (verdict == VERDICT_NEW)
        write_line(out, "# This LMP was originally recorded with a new version (>=1.4)");
}
