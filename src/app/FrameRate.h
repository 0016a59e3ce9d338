// A frame rate as an exact fraction of frames per second (29.97 is 2997/100), and the frame
// and sample positions an offline run derives from it without any floating point, so that
// frame k of a long capture lands exactly where k / rate says, however many frames came first.
//
// The stepped clock that plays such a run counts `numerator` ticks per second and moves
// `denominator` ticks per frame. Rates are kept small enough (numerator and denominator at most
// 1000000, at most 1000 frames per second) that every product below fits in 64 bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dp {

struct FrameRate {
    static constexpr std::int64_t kMaxTerm = 1000000;
    static constexpr std::int64_t kMaxFramesPerSecond = 1000;

    std::int64_t numerator = 60;
    std::int64_t denominator = 1;

    // Ticks of the stepped clock from frame 0 to frame `frame`.
    std::int64_t ticksAt(std::int64_t frame) const { return frame * denominator; }
    // Whole milliseconds from frame 0 to frame `frame`, rounded down (what the clock reads).
    std::int64_t millisecondsAt(std::int64_t frame) const;
    // Whole samples at `sampleRate` from frame 0 to frame `frame`, rounded down: frame k's
    // sound is samples [samplesAt(k), samplesAt(k + 1)).
    std::int64_t samplesAt(std::int64_t frame, std::int64_t sampleRate) const;
    // The number of frames that start before `spanMs` milliseconds have passed.
    std::int64_t framesIn(std::int64_t spanMs) const;

    // "60" or "30000/1001": what ffmpeg takes as -framerate.
    std::string text() const;
};

// Reads "25", "12.5" (at most six decimals) or "30000/1001" into a reduced fraction. A decimal
// with two or more places that rounds an NTSC rate N * 1000 / 1001 (N = 24, 30, 48, 60, 120:
// "23.976", "29.97", "59.94") means that rate. False for anything else, zero, or a rate past
// the limits above.
bool parseFrameRate(std::string_view text, FrameRate& rate);

} // namespace dp
