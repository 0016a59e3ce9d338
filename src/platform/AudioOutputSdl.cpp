#include "platform/AudioOutputSdl.h"

#include "platform/MusicDecoder.h"

#include <cstdio>
#include <cstring>

namespace dp {

// A module read in the chunks the device pulls plays exactly as a module read directly.
static_assert(SdlAudioOutput::kBufferFrames == kModuleReadFrames);

bool SdlAudioOutput::open(std::int32_t sampleRate, AudioSource* source) {
    close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "audio: no output (%s); playing without music\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec wanted = {};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = Uint8(kChannels);
    wanted.samples = Uint16(kBufferFrames);
    wanted.callback = &SdlAudioOutput::pull;
    wanted.userdata = this;
    source_ = source;
    // No allowed changes: SDL converts to the device's format, the source always sees ours.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device_ == 0) {
        std::fprintf(stderr, "audio: no output (%s); playing without music\n", SDL_GetError());
        source_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

void SdlAudioOutput::close() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    source_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioOutput::start() {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

void SdlAudioOutput::stop() {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
}

void SdlAudioOutput::lock() {
    if (device_ != 0) SDL_LockAudioDevice(device_);
}

void SdlAudioOutput::unlock() {
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

void SDLCALL SdlAudioOutput::pull(void* user, Uint8* stream, int length) {
    auto* self = static_cast<SdlAudioOutput*>(user);
    const int frameBytes = int(sizeof(std::int16_t)) * kChannels;
    const int frames = length / frameBytes;
    if (self->source_ && frames > 0) {
        self->source_->render(reinterpret_cast<std::int16_t*>(stream), frames);
        std::memset(stream + frames * frameBytes, 0, std::size_t(length - frames * frameBytes));
        return;
    }
    std::memset(stream, 0, std::size_t(length));
}

} // namespace dp
