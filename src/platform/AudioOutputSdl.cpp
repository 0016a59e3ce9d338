/*
 * Plays an AudioSource through SDL, and lists the displays and outputs SDL can see. open() brings
 * up the audio subsystem and a paused device, and start() lets it run; from then on SDL's audio
 * thread calls pull(), which stamps position_ and asks the source for samples. position() copies
 * that stamp out under the device lock. keepAlive() has to be called regularly, since a lost
 * device is found and replaced only there. close() undoes open() and does no harm when nothing is
 * open.
 */
#include "platform/AudioOutputSdl.h"

#include "platform/MessageBox.h"

#include <cstring>

namespace dp {

void SdlAudioOutput::notice(const std::string& text) const {
    if (messages) messages->notice(text, "audio");
}

// Gives the new device's id, or 0 on failure; a null name asks SDL for its default output. SDL
// hands the device over paused, so latencyFrames is written before any pull can run on it.
SDL_AudioDeviceID SdlAudioOutput::openDevice(const char* name) {
    SDL_AudioSpec wanted = {};
    wanted.freq = sampleRate_;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = Uint8(kChannels);
    wanted.samples = Uint16(kBufferFrames);
    wanted.callback = &SdlAudioOutput::pull;
    wanted.userdata = this;
    SDL_AudioSpec obtained = {};
    // No allowed changes: SDL converts to the device's format, the source always sees ours.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(name, 0, &wanted, &obtained, 0);
    if (device != 0) position_.latencyFrames = obtained.samples;
    return device;
}

bool SdlAudioOutput::open(std::int32_t sampleRate, AudioSource* source) {
    // SDL counts the InitSubSystem calls, so an earlier open must give up its device and its count
    // before this one adds another.
    close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        notice(formatMessage("no output (%s); playing without music", SDL_GetError()));
        return false;
    }
    subsystem_ = true;
    sampleRate_ = sampleRate;
    source_ = source;
    started_ = false;
    if (!deviceName.empty()) {
        device_ = openDevice(deviceName.c_str());
        if (device_ == 0)
            notice(formatMessage("cannot open the output '%s' (%s); using the default",
                                 deviceName.c_str(), SDL_GetError()));
    }
    // device_ is 0 both when no name was given and when the named device failed, so one test
    // serves both cases.
    if (device_ == 0) device_ = openDevice(nullptr);
    if (device_ == 0) {
        notice(formatMessage("no output (%s); playing without music", SDL_GetError()));
        source_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
        return false;
    }
    return true;
}

void SdlAudioOutput::close() {
    // The device goes first: once SDL has closed it no callback runs, so source_ can be cleared
    // without the lock.
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    source_ = nullptr;
    started_ = false;
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
}

void SdlAudioOutput::start() {
    // Remembered so that keepAlive() knows whether a replacement device must be unpaused.
    started_ = device_ != 0;
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

void SdlAudioOutput::stop() {
    started_ = false;
    if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
}

void SdlAudioOutput::lock() {
    if (device_ != 0) SDL_LockAudioDevice(device_);
}

void SdlAudioOutput::unlock() {
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

AudioPosition SdlAudioOutput::position() {
    // Without the lock a pull could land in the middle of the copy and pair the frames of one pull
    // with the ticks of another.
    lock();
    const AudioPosition now = position_;
    unlock();
    return now;
}

void SdlAudioOutput::keepAlive() {
    // SDL stops a device it has lost; a paused one reports SDL_AUDIO_PAUSED.
    if (device_ == 0 || SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    // A default output that dies again at once would be reopened every frame: the second loss
    // within a few seconds ends the sound for the run.
    const Uint64 now = SDL_GetTicks64();
    // Zero means no recovery yet. After a recovery at 10000 ms, a loss at 13000 is 3000 ms later
    // and gives up; one at 16000 is past the 5000 ms limit and opens the default device again.
    const bool again = recoveredAt_ != 0 && now - recoveredAt_ < kRetryAfterMs;
    if (!again) device_ = openDevice(nullptr);
    // From here device_ stays 0 until the next open(), so later calls return at the top and the
    // notice is not repeated. subsystem_ stays set for close() to release.
    if (device_ == 0) {
        notice(formatMessage("the output is gone and no other plays%s; going on without sound",
                             again ? " for long" : ""));
        source_ = nullptr;
        return;
    }
    recoveredAt_ = now;
    notice("the output is gone; going on with the default output");
    if (started_) SDL_PauseAudioDevice(device_, 0);
}

void SDLCALL SdlAudioOutput::pull(void* user, Uint8* stream, int length) {
    auto* self = static_cast<SdlAudioOutput*>(user);
    const int frameBytes = int(sizeof(std::int16_t)) * kChannels;
    const int frames = length / frameBytes;
    AudioPosition& position = self->position_;
    // The stamp names the first frame of this buffer: with pulls of 1024 frames the first stores
    // frames 0 and leaves pulled at 1024, the second stores 1024 and leaves 2048.
    position.frames = position.pulled;
    position.ticks = std::int64_t(SDL_GetPerformanceCounter());
    position.valid = true;
    position.pulled += frames;
    if (self->source_ && frames > 0) {
        self->source_->render(reinterpret_cast<std::int16_t*>(stream), frames);
        // The source fills whole frames only, so leftover bytes are silenced here: with 4-byte
        // frames, a length of 4098 gives 1024 frames and 2 zeroed bytes.
        std::memset(stream + frames * frameBytes, 0, std::size_t(length - frames * frameBytes));
        return;
    }
    std::memset(stream, 0, std::size_t(length));
}

// Video and audio are tried independently, so one failing does not hide the other. True means that
// a subsystem came up, even if its list is empty.
bool listDevices(std::FILE* out) {
    bool any = false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        const int displays = SDL_GetNumVideoDisplays();
        std::fprintf(out, "Displays (video driver %s):\n", SDL_GetCurrentVideoDriver());
        for (int i = 0; i < displays; ++i) {
            SDL_Rect bounds{};
            SDL_GetDisplayBounds(i, &bounds);
            const char* name = SDL_GetDisplayName(i);
            std::fprintf(out, "  %d: %s, %dx%d at (%d, %d)\n", i, name ? name : "(no name)",
                         bounds.w, bounds.h, bounds.x, bounds.y);
        }
        if (displays <= 0) std::fprintf(out, "  (none)\n");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        any = true;
    } else {
        std::fprintf(out, "Displays: none (%s)\n", SDL_GetError());
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        // The 0 asks for playback devices, not capture. SDL may answer -1 when it cannot enumerate
        // them although the default can still be opened, hence the test for <= 0 below.
        const int outputs = SDL_GetNumAudioDevices(0);
        std::fprintf(out, "Audio outputs (audio driver %s; --audio-device NAME):\n",
                     SDL_GetCurrentAudioDriver());
        for (int i = 0; i < outputs; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            std::fprintf(out, "  %s\n", name ? name : "(no name)");
        }
        if (outputs <= 0) std::fprintf(out, "  (only the default output)\n");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        any = true;
    } else {
        std::fprintf(out, "Audio outputs: none (%s)\n", SDL_GetError());
    }
    return any;
}

} // namespace dp
