/*
 * Turns the ticks since reset() into 32-bit readings; both readings go through convert(), which
 * also records the elapsed ticks for lastElapsed().
 */
#include "platform/FrameTimer.h"

namespace dp {

FrameTimer::FrameTimer(TickSource& tickSource) : source_(&tickSource) {
    frequency_ = source_->frequency();
    // Keeps the division in convert() away from zero.
    if (frequency_ <= 0) frequency_ = 1;
}

void FrameTimer::reset() {
    start_ = source_->ticks();
}

std::int64_t FrameTimer::convert(std::int64_t factor) {
    // Unsigned arithmetic gives the two's-complement wrap of a 64-bit machine without UB.
    lastElapsed_ = std::int64_t(std::uint64_t(source_->ticks()) - std::uint64_t(start_));
    // Multiplying before dividing keeps the fraction: 1500 ticks at 1000000 per second and a
    // factor of 1000 give 1 ms, where dividing first would give 0.
    const auto product = std::int64_t(std::uint64_t(lastElapsed_) * std::uint64_t(factor));
    return product / frequency_;
}

std::int32_t FrameTimer::elapsedMs() {
    const auto low = std::uint32_t(std::uint64_t(convert(1000)));
    // Added unsigned, so a sum past 32 bits wraps instead of being signed overflow.
    return std::int32_t(low + std::uint32_t(offset_));
}

std::int32_t FrameTimer::elapsedUnits(std::int32_t unitsPerSecond) {
    return std::int32_t(std::uint32_t(std::uint64_t(convert(std::int64_t(unitsPerSecond)))));
}

} // namespace dp
