// The SDL2 audio output: SDL's default playback device at the asked rate, 16-bit stereo (SDL
// converts if the device wants another format). SDL calls the source on its own audio thread
// with the device lock held; lock() takes that same lock. open() brings up SDL's audio
// subsystem and close() (or the destructor) takes it down again. When no device can be opened
// (no sound card, no audio driver) open() returns false, writes one line to stderr, and the
// output stays silent.
#pragma once

#include "platform/AudioOutput.h"

#include <SDL.h>

namespace dp {

class SdlAudioOutput final : public AudioOutput {
  public:
    static constexpr std::int32_t kBufferFrames = 1024;

    SdlAudioOutput() = default;
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;
    ~SdlAudioOutput() override { close(); }

    bool open(std::int32_t sampleRate, AudioSource* source) override;
    void close() override;
    bool isOpen() const override { return device_ != 0; }
    void start() override;
    void stop() override;
    void lock() override;
    void unlock() override;

  private:
    static void SDLCALL pull(void* user, Uint8* stream, int length);

    SDL_AudioDeviceID device_ = 0;
    AudioSource* source_ = nullptr;
};

} // namespace dp
