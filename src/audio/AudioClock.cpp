#include "audio/AudioClock.h"

#include <algorithm>
#include <cmath>

namespace dp {

AudioClock::AudioClock(TickSource& ticks)
    : ticks_(ticks), frequency_(double(std::max<std::int64_t>(ticks.frequency(), 1))) {}

void AudioClock::start(std::int32_t startMs, std::int32_t sampleRate, std::int32_t offsetMs) {
    startMs_ = startMs;
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100;
    offsetMs_ = offsetMs;
    value_ = target_ = startMs;
    first_ = true;
}

std::int32_t AudioClock::now(const AudioPosition& played) {
    const std::int64_t ticks = ticks_.ticks();
    if (first_) {
        first_ = false;
        lastTicks_ = ticks;
        return std::int32_t(std::llround(value_));
    }
    const double elapsedMs = double(ticks - lastTicks_) * 1000.0 / frequency_;
    lastTicks_ = ticks;
    const double free = value_ + std::max(elapsedMs, 0.0);
    if (!played.valid) {
        value_ = target_ = free;
        return std::int32_t(std::llround(value_));
    }
    const double framesHeard = double(played.frames - played.latencyFrames) +
                               double(ticks - played.ticks) * sampleRate_ / frequency_;
    target_ = startMs_ + framesHeard * 1000.0 / sampleRate_ - offsetMs_;
    const double step = std::max(elapsedMs, 0.0);
    const double share = std::min(1.0, step / kTimeConstantMs);
    // Behind the sound it may run up to twice as fast, ahead of it no slower than half speed:
    // the picture never stops to wait (a device back after a gap).
    const double correction = std::clamp((target_ - free) * share, -step / 2, step);
    value_ = std::max(value_, free + correction);
    return std::int32_t(std::llround(value_));
}

} // namespace dp
