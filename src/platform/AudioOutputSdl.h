// The SDL2 audio output: SDL's default playback device (or the one named by `deviceName`) at
// the asked rate, 16-bit stereo (SDL converts if the device wants another format). SDL calls
// the source on its own audio thread with the device lock held; lock() takes that same lock.
// open() brings up SDL's audio subsystem and close() (or the destructor) takes it down again.
// When no device can be opened (no sound card, no audio driver) open() returns false, writes
// one line to stderr, and the output stays silent. A named device that cannot be opened gives
// one line and the default device instead.
//
// Each pull is stamped with SDL's performance counter for position(); the latency reported is
// the device buffer SDL obtained. keepAlive() notices a device that SDL has found gone
// (unplugged headphones, a stopped sound server): it opens the default device in its place,
// with the same source, or, where that fails too, goes on silently; either way with one line
// on stderr, and the frame counts run on.
#pragma once

#include "platform/AudioOutput.h"

#include <SDL.h>

#include <cstdio>
#include <string>

namespace dp {

class MessageLayer;

class SdlAudioOutput final : public AudioOutput {
  public:
    static constexpr std::int32_t kBufferFrames = 1024;
    static constexpr std::uint64_t kRetryAfterMs = 5000;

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
    AudioPosition position() override;
    void keepAlive() override;

    // Empty: the default device. Read by open.
    std::string deviceName;
    // Who is told the output's one-line notices ("audio: ..."; not owned); null: nobody.
    MessageLayer* messages = nullptr;

  private:
    static void SDLCALL pull(void* user, Uint8* stream, int length);
    SDL_AudioDeviceID openDevice(const char* name);
    void notice(const std::string& text) const;

    SDL_AudioDeviceID device_ = 0;
    AudioSource* source_ = nullptr;
    std::int32_t sampleRate_ = 0;
    bool started_ = false;
    bool subsystem_ = false;
    std::uint64_t recoveredAt_ = 0;
    // Written on the audio thread under the device lock.
    AudioPosition position_;
};

// Prints the displays SDL's video driver offers and the audio outputs of its audio driver, one
// per line, for --list-devices. False when neither can be listed.
bool listDevices(std::FILE* out);

} // namespace dp
