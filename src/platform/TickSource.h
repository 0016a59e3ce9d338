// The one source of time: a monotonic 64-bit tick counter with a fixed number of ticks per
// second. The real program reads SDL's performance counter; tests and offline capture use a
// stepped source whose counter moves only when its owner says so, at any frequency.
#pragma once

#include <cstdint>

namespace dp {

class TickSource {
  public:
    virtual ~TickSource() = default;
    virtual std::int64_t ticks() = 0;
    // Fixed for the life of the source; greater than 0.
    virtual std::int64_t frequency() = 0;
};

// SDL_GetPerformanceCounter / SDL_GetPerformanceFrequency (CLOCK_MONOTONIC on Linux).
class SdlTickSource final : public TickSource {
  public:
    std::int64_t ticks() override;
    std::int64_t frequency() override;
};

class SteppedTickSource final : public TickSource {
  public:
    explicit SteppedTickSource(std::int64_t ticksPerSecond = 1000) : rate_(ticksPerSecond) {}

    std::int64_t ticks() override { return now_; }
    std::int64_t frequency() override { return rate_; }

    void set(std::int64_t value) { now_ = value; }
    void advance(std::int64_t delta) { now_ += delta; }
    // Moves on by whole milliseconds, exact when the frequency is a multiple of 1000.
    void advanceMs(std::int64_t ms) { now_ += ms * rate_ / 1000; }

  private:
    std::int64_t rate_;
    std::int64_t now_ = 0;
};

} // namespace dp
