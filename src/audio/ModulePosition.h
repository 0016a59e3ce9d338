// Where a module's song is at a time, in its own units, as libopenmpt reports it while playing
// it: the order, its pattern, the row, the speed (ticks a row) and the tempo. The edit-mode
// title shows the order and row ("o3r8"), the cue sheet of --timeline "3:8".
//
// ModuleRows plays the module once, silently, at open (8 kHz mono in millisecond steps, with
// the player's stop at the song's end: about 45 ms for a song of 77 s) and keeps where each row
// began, to the millisecond; libopenmpt's own seek cannot serve, since it lands on the row
// that begins at or after the time asked for. The bytes need not outlive open. Bytes that are no
// module leave it empty, and every position is then invalid.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace dp {

struct ModulePosition {
    std::int32_t order = -1;
    std::int32_t pattern = -1;
    std::int32_t row = -1;
    std::int32_t speed = 0;
    std::int32_t tempo = 0;
    bool valid() const { return order >= 0 && row >= 0; }
};

class ModuleRows {
  public:
    // Songs longer than this keep only their first part's rows (the title shows none later).
    static constexpr std::int32_t kMaxMs = 60 * 60 * 1000;

    // False (and empty) for bytes that are no module.
    bool open(std::span<const std::uint8_t> bytes);
    void clear();
    bool empty() const { return rows_.empty(); }
    // The position `ms` after the song's beginning; invalid before it, at or past its end, or
    // when empty.
    ModulePosition at(std::int32_t ms) const;
    // When row `row` of order `order` first begins, in milliseconds after the song's beginning;
    // -1 when the song never plays it.
    std::int32_t timeOf(std::int32_t order, std::int32_t row) const;
    // The song's length in milliseconds as played (0 when empty).
    std::int32_t lengthMs() const { return lengthMs_; }

  private:
    struct Row {
        std::int32_t startMs;
        ModulePosition position;
    };
    std::vector<Row> rows_;
    std::int32_t lengthMs_ = 0;
};

} // namespace dp
