// The audio output: a device that plays interleaved 16-bit stereo frames at one sample rate,
// pulling them from one AudioSource. The SDL implementation (AudioOutputSdl.h) pulls on SDL's
// audio thread; NullAudioOutput below has no device and no thread and is pulled by its caller,
// which makes what it "plays" sample-exact for tests and for offline capture.
//
// Threading: the source is called with the output's lock held. Whoever changes state that the
// source reads takes the same lock (AudioLock). An output that failed to open plays nothing,
// and start, stop and the lock then do nothing.
#pragma once

#include "platform/TickSource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dp {

class AudioSource {
  public:
    virtual ~AudioSource() = default;
    // Writes exactly `frames` interleaved stereo frames (silence where there is nothing to play).
    // Runs on the audio thread under the output's lock: no allocation, no blocking, no I/O.
    virtual void render(std::int16_t* out, std::int32_t frames) = 0;
};

// How far an output's device has got, for a clock that follows the sound: `frames` is the
// count of frames the source had written when the last pull began, `ticks` the reading of the
// output's tick clock at that moment (SDL's performance counter, the same the presentation
// clock reads), and `latencyFrames` the frames the device still plays between a pull and the
// listener. The device had played about frames - latencyFrames at `ticks`. `pulled` counts
// every frame written so far. Counts run on across a change of device. Not `valid` before the
// first pull.
struct AudioPosition {
    std::int64_t frames = 0;
    std::int64_t ticks = 0;
    std::int32_t latencyFrames = 0;
    std::int64_t pulled = 0;
    bool valid = false;
};

class AudioOutput {
  public:
    static constexpr std::int32_t kChannels = 2;

    virtual ~AudioOutput() = default;
    // Opens the output at `sampleRate`, 16-bit stereo, paused, pulling from `source` (not owned;
    // it must stay valid until close). False when no output can be opened.
    virtual bool open(std::int32_t sampleRate, AudioSource* source) = 0;
    // Stops pulling and forgets the source. Nothing when not open.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // Takes the lock itself (which may already be held by the caller).
    virtual AudioPosition position() = 0;
    // Called once a frame from the main thread: an output whose device has gone away (headphones
    // unplugged) goes on with the default device, or silently when there is none. Never blocks
    // for long.
    virtual void keepAlive() {}
};

// Holds an output's lock for one scope.
class AudioLock {
  public:
    explicit AudioLock(AudioOutput& output) : output_(output) { output_.lock(); }
    ~AudioLock() { output_.unlock(); }
    AudioLock(const AudioLock&) = delete;
    AudioLock& operator=(const AudioLock&) = delete;

  private:
    AudioOutput& output_;
};

// The null twin: records every call ("open 44100", "start", "stop", "close") and plays only
// when pulled with render(). A stopped or closed output renders silence without pulling, as a
// paused device would leave its source where it was.
class NullAudioOutput final : public AudioOutput {
  public:
    bool open(std::int32_t sampleRate, AudioSource* source) override;
    void close() override;
    bool isOpen() const override { return open_; }
    void start() override;
    void stop() override;
    void lock() override {}
    void unlock() override {}
    AudioPosition position() override { return position_; }

    // Pulls `frames` stereo frames into `out` (2 * frames samples).
    void render(std::int16_t* out, std::int32_t frames);
    std::vector<std::int16_t> render(std::int32_t frames);

    bool started() const { return started_; }
    std::int32_t sampleRate() const { return sampleRate_; }

    // Where the pulls are stamped from (a test's stepped clock stands in for the device's), and
    // the latency position() reports. Without a clock no pull is stamped.
    TickSource* clock = nullptr;
    std::int32_t latencyFrames = 0;
    // Makes open fail, like a machine without a sound card.
    bool failOpen = false;
    std::vector<std::string> calls;

  private:
    AudioSource* source_ = nullptr;
    AudioPosition position_;
    std::int32_t sampleRate_ = 0;
    bool open_ = false;
    bool started_ = false;
};

} // namespace dp
