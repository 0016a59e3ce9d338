// The presentation clock of --clock audio: the music's playback position as the audio output
// reports it (the frames its device has been given, less the frames still queued ahead of the
// listener, carried forward on the tick clock since the last report), in milliseconds from the
// start time, less an offset for latency the device does not report (positive: the picture
// later).
//
// Reports come in steps of a device buffer and with the jitter of the audio thread, so the
// clock does not show them as they are: each reading moves on by the tick time elapsed since the
// previous one, plus a share of the distance to the reported position (the share grows with the
// elapsed time, kTimeConstantMs for the whole distance). That correction is at most the elapsed
// time ahead and half of it back: time never runs backwards or stands still, never moves more
// than one frame's length past where the free clock would be, and follows a device whose clock
// runs fast or slow to a fraction of a millisecond; after a gap in the sound (a device that came
// back) the picture runs at half speed until the sound has caught up. Without a valid report (no
// device, a device gone for good) it runs on the tick clock alone. No allocation, no failure.
#pragma once

#include "platform/AudioOutput.h"
#include "platform/TickSource.h"

#include <cstdint>

namespace dp {

class AudioClock {
  public:
    static constexpr double kTimeConstantMs = 200.0;

    explicit AudioClock(TickSource& ticks);

    // From now on the clock reads startMs plus the music's played time, less offsetMs; the first
    // reading is startMs.
    void start(std::int32_t startMs, std::int32_t sampleRate, std::int32_t offsetMs);
    // One reading per frame, with the output's latest report (MusicPlayer::playedPosition).
    std::int32_t now(const AudioPosition& played);
    // The unsmoothed position the last reading aimed at, in milliseconds (for tests and the
    // overlay); the reading itself when there was no report.
    double target() const { return target_; }
    double exact() const { return value_; }

  private:
    TickSource& ticks_;
    double frequency_ = 1;
    double startMs_ = 0;
    double sampleRate_ = 44100;
    double offsetMs_ = 0;
    double value_ = 0;
    double target_ = 0;
    std::int64_t lastTicks_ = 0;
    bool first_ = true;
};

} // namespace dp
