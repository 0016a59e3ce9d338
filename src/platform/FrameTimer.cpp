#include "platform/FrameTimer.h"

namespace dp {

FrameTimer::FrameTimer(TickSource& tickSource) : source(&tickSource) {
    frequency = source->frequency();
    if (frequency <= 0) frequency = 1;
}

void FrameTimer::reset() {
    start = source->ticks();
}

std::int64_t FrameTimer::convert(std::int64_t factor) {
    // Unsigned arithmetic gives the two's-complement wrap of a 64-bit machine without UB.
    lastElapsed = std::int64_t(std::uint64_t(source->ticks()) - std::uint64_t(start));
    const auto product = std::int64_t(std::uint64_t(lastElapsed) * std::uint64_t(factor));
    return product / frequency;
}

std::int32_t FrameTimer::elapsedMs() {
    const auto low = std::uint32_t(std::uint64_t(convert(1000)));
    return std::int32_t(low + std::uint32_t(offset));
}

std::int32_t FrameTimer::elapsedUnits(std::int32_t unitsPerSecond) {
    return std::int32_t(std::uint32_t(std::uint64_t(convert(std::int64_t(unitsPerSecond)))));
}

} // namespace dp
