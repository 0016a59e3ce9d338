// The presentation clock: ticks of an injected TickSource since the last reset, converted to
// milliseconds (plus `offset`, so a presentation can start at any script time) or to any unit
// per second (the main loop times scenes in microseconds).
//
// Conversion: a 64-bit product of elapsed ticks and the unit factor, divided by the frequency
// in 64-bit integer arithmetic (truncating toward zero); the reading is the low 32 bits of that
// value. Products past the 64-bit range wrap as the hardware multiply would (about 9.2e12
// elapsed ticks at a factor of 1000000). The GLWindow keeps a second FrameTimer for its frame
// rate. No allocation, no failure.
#pragma once

#include "platform/TickSource.h"

#include <cstdint>

namespace dp {

class FrameTimer {
  public:
    // Reads the source's frequency once; offset 0. `start` means nothing until reset().
    explicit FrameTimer(TickSource& source);

    void reset();
    // Takes effect on the next reading; `start` is not touched.
    void setOffset(std::int32_t ms) { offset_ = ms; }
    std::int32_t elapsedMs();
    // The offset is not added.
    std::int32_t elapsedUnits(std::int32_t unitsPerSecond);

    std::int32_t offset() const { return offset_; }
    // Ticks per second of the source (1 for a source that reports none).
    std::int64_t frequency() const { return frequency_; }
    // The elapsed ticks behind the last reading.
    std::int64_t lastElapsed() const { return lastElapsed_; }

  private:
    std::int64_t convert(std::int64_t factor);

    TickSource* source_;
    std::int64_t start_ = 0;
    std::int64_t lastElapsed_ = 0;
    std::int64_t frequency_ = 1;
    std::int32_t offset_ = 0;
};

} // namespace dp
