// The player the page drives: one presentation at a time from a folder of the in-memory file
// system (a data.pak or loose files), played live on the page's clock, one frame per animation
// frame, or rendered once at a time on the capture's stepped clock.
//
// open() reads nothing but the archive's listing (a missing, damaged or foreign-password one is
// said as a live run says it, and loose files are played); play(), renderAudio() or
// renderFrame() then compile the script and open the canvas's context, once per open (a live
// run's application serves play and renderAudio; a stepped frame has its own). The sizes and the
// duration are known from then on (0 before).
#pragma once

#include "app/Application.h"
#include "app/EngineContext.h"
#include "data/FileSystem.h"
#include "platform/AudioOutput.h"
#include "platform/AudioOutputWeb.h"
#include "platform/TickSource.h"
#include "platform/WindowBackendWeb.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dp {

class WebPlayer {
  public:
    WebPlayer();
    WebPlayer(const WebPlayer&) = delete;
    WebPlayer& operator=(const WebPlayer&) = delete;
    ~WebPlayer();

    // The presentation in `folder` (which becomes the working directory), with the archive's
    // password (null or empty: none, or the bundled sample's for its folder `bundledFolder`).
    // A running one stops first. 0, or the exit status of the desktop's run (said already).
    int open(const char* folder, const char* password);
    // Plays from `startMs` (0: the script's start; past its duration: its end, with a notice).
    // Again while playing: a jump there.
    int play(std::int32_t startMs);
    void pause(bool paused);
    void seek(std::int32_t ms);
    // The music's volume, 0 to 1, kept across opens.
    void setVolume(float gain);
    std::int32_t nowMs() const;
    std::int32_t durationMs() const;
    std::int32_t width() const;
    std::int32_t height() const;
    // The frame `--capture --from ms --fps fps` writes first, left in the canvas; the clock
    // does not run on. Once per open (a fresh page for the next one).
    int renderFrame(std::int32_t ms, std::int32_t fps);
    // The first `ms` milliseconds of the music as --capture's audio.wav has them (pulled as the
    // capture pulls them, frame by frame at 60 frames/s; interleaved stereo 16-bit); returns the
    // frames kept in samples() (0 when there is no music), which stay until the next call.
    std::int32_t renderAudio(std::int32_t ms);
    const std::int16_t* samples() const { return samples_.data(); }

    static constexpr const char* bundledFolder = "/data";

  private:
    struct Session;
    // The application on `ticks` and `audio`, prepared in the canvas; false (said) when it
    // cannot be.
    bool prepare(Session& session, TickSource& ticks, AudioOutput& audio, bool stepped);
    // The live run's application, prepared once; false when it cannot be (or a stepped frame
    // has the session).
    bool prepareLive(Session& session);
    static void liveFrame(void* self);

    std::unique_ptr<Session> session_;
    float volume_ = 1.0f;
    std::vector<std::int16_t> samples_;
};

} // namespace dp
