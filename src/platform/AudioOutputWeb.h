// The browser's audio output: a Web Audio context at the asked rate, whose ScriptProcessorNode
// pulls the source on the page's main thread (no threads, so lock() has nothing to guard) and
// plays it through a gain node (the page's volume). Browsers start a context only after a
// gesture on the page: the context resumes on the page's first click, key or touch, and until
// then nothing is pulled, so the music waits where it was.
//
// The page can record what the output sent: Module.dpAudioTap = {samples: Int16Array(2 * N),
// filled: 0} (or {ms: MS, filled: 0}, sized at the first pull) makes every started pull copy
// its interleaved frames there, before the gain, until it is full, then calls its onfull (the
// browser tests compare them with the native capture's WAV).
//
// Each pull is stamped from `clock` (the presentation's clock) for position(); the latency
// reported is one processor buffer, which the browser plays after the pull.
#pragma once

#include "platform/AudioOutput.h"

#include <cstdint>
#include <vector>

namespace dp {

class MessageLayer;

class AudioOutputWeb final : public AudioOutput {
  public:
    // Frames of one pull: a frame of the software renderer may hold the main thread for tens of
    // milliseconds, which a smaller buffer would turn into gaps.
    static constexpr std::int32_t kBufferFrames = 4096;

    AudioOutputWeb() = default;
    AudioOutputWeb(const AudioOutputWeb&) = delete;
    AudioOutputWeb& operator=(const AudioOutputWeb&) = delete;
    ~AudioOutputWeb() override { close(); }

    bool open(std::int32_t sampleRate, AudioSource* source) override;
    void close() override;
    bool isOpen() const override { return open_; }
    void start() override;
    void stop() override;
    void lock() override {}
    void unlock() override {}
    AudioPosition position() override { return position_; }

    // The volume, 0 (silent) to 1 (as the source renders it), kept across a reopen; what the tap
    // records is unchanged.
    void setGain(float gain);

    // Fills the output's buffer with `frames` frames from the source (silence when stopped) and
    // returns it; called by the processor node.
    const std::int16_t* pull(std::int32_t frames);

    // Where the pulls are stamped from (not owned); without a clock no pull is stamped.
    TickSource* clock = nullptr;
    // Who is told the output's one-line notices ("audio: ..."; not owned); null: nobody.
    MessageLayer* messages = nullptr;

  private:
    AudioSource* source_ = nullptr;
    std::vector<std::int16_t> buffer_;
    AudioPosition position_;
    float gain_ = 1.0f;
    bool open_ = false;
    bool started_ = false;
};

} // namespace dp
