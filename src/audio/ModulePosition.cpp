/*
 * Plays a module through once at open and reduces it to a list of the moments its position
 * changed, which later lookups search without the library. open fills the rows and the length
 * together; at answers by binary search over the start times, timeOf by a scan from the beginning.
 */
#include "audio/ModulePosition.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>

namespace dp {

namespace {

constexpr std::int32_t kProbeRate = 8000;
// One read of this many frames, 8 at 8000 Hz, is exactly one millisecond, so counting reads counts
// time.
constexpr std::int32_t kFramesPerMs = kProbeRate / 1000;

ModulePosition currentPosition(openmpt_module* module) {
    ModulePosition position;
    position.order = openmpt_module_get_current_order(module);
    position.pattern = openmpt_module_get_current_pattern(module);
    position.row = openmpt_module_get_current_row(module);
    position.speed = openmpt_module_get_current_speed(module);
    position.tempo = openmpt_module_get_current_tempo(module);
    return position;
}

bool samePlace(const ModulePosition& a, const ModulePosition& b) {
    return a.order == b.order && a.row == b.row && a.pattern == b.pattern && a.speed == b.speed &&
           a.tempo == b.tempo;
}

} // namespace

bool ModuleRows::open(std::span<const std::uint8_t> bytes) {
    clear();
    if (bytes.empty()) return false;
    // As the player renders it: no dither, a hard stop at the song's end (no loop back).
    const openmpt_module_initial_ctl ctls[] = {
        {"play.at_end", "stop"}, {"dither", "0"}, {nullptr, nullptr}};
    openmpt_module* module = openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
        nullptr, nullptr, nullptr, ctls);
    if (!module) return false;
    std::int16_t scratch[kFramesPerMs];
    std::int32_t ms = 0;
    // After a read the library reports the tick of its last frame: the millisecond just read.
    while (ms < kMaxMs &&
           openmpt_module_read_mono(module, kProbeRate, kFramesPerMs, scratch) == kFramesPerMs) {
        const ModulePosition position = currentPosition(module);
        // An entry is added only when something changed, a speed or tempo change within a row
        // included. So startMs rises strictly, as the search in at needs, and one row may own
        // several entries.
        if (rows_.empty() || !samePlace(rows_.back().position, position))
            rows_.push_back({ms, position});
        ++ms;
    }
    lengthMs_ = ms;
    openmpt_module_destroy(module);
    if (rows_.empty()) lengthMs_ = 0;
    return !rows_.empty();
}

void ModuleRows::clear() {
    rows_.clear();
    lengthMs_ = 0;
}

ModulePosition ModuleRows::at(std::int32_t ms) const {
    if (rows_.empty() || ms < 0 || ms >= lengthMs_) return {};
    // With entries starting at 0, 120 and 240, ms 130 finds 240 as the first later start, and the
    // entry before it, 120, is the answer.
    const auto after =
        std::upper_bound(rows_.begin(), rows_.end(), ms,
                         [](std::int32_t t, const Row& row) { return t < row.startMs; });
    if (after == rows_.begin()) return {};
    return std::prev(after)->position;
}

std::int32_t ModuleRows::timeOf(std::int32_t order, std::int32_t row) const {
    // The first match wins: a row that is played again, or split by a tempo change, gives its
    // earliest start.
    for (const Row& r : rows_)
        if (r.position.order == order && r.position.row == row) return r.startMs;
    return -1;
}

} // namespace dp
