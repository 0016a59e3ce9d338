#include "web/WebPlayer.h"

#include "app/ExitStatus.h"
#include "app/FrameRate.h"
#include "app/SteppedRun.h"
#include "data/Secret.h"
#include "effects/BuiltinScenes.h"

#include <algorithm>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace dp {

// Made at build time from the native build's sample-password (cmake/web/EmbedPassword.cmake).
extern const unsigned char kBundledSamplePassword[];

// Everything of one open presentation, gone with the next open. Declared in the order of a
// desktop run: the engine outlives the readers, which outlive the application (the music plays
// from the music reader's bytes).
struct WebPlayer::Session {
    Session() : script(engine.archives), assets(engine.archives), music(engine.archives) {
        for (FileSystem* files : {&script, &assets, &music})
            files->setMessages(&engine.messages);
        registerBuiltinScenes(engine.registry);
    }

    EngineContext engine;
    WindowBackendWeb window;
    WebTickSource ticks;
    std::unique_ptr<SteppedTickSource> stepped;
    // The page's sound for a live run; a stepped frame's (and the audio render's) is pulled.
    AudioOutputWeb webAudio;
    NullAudioOutput pulled;
    FileSystem script;
    FileSystem assets;
    FileSystem music;
    std::unique_ptr<Application> app;
    bool live = false;
};

WebPlayer::WebPlayer() = default;

WebPlayer::~WebPlayer() {
    if (session_ && session_->live) stopWebMainLoop();
}

int WebPlayer::open(const char* folder, const char* password) {
    if (session_ && session_->live) stopWebMainLoop();
    session_.reset();
    const std::string where = folder && *folder ? folder : ".";
    if (chdir(where.c_str()) != 0) {
        MessageLayer messages;
        messages.notice("cannot enter the directory '" + where + "': " + std::strerror(errno));
        return kExitUsage;
    }
    session_ = std::make_unique<Session>();
    Session& s = *session_;

    std::string key = password ? password : "";
    if (key.empty() && where == bundledFolder)
        key = reinterpret_cast<const char*>(kBundledSamplePassword);
    const char* given = key.empty() ? nullptr : key.c_str();
    s.script.open(FileSystem::kArchive, "data.pak", given);
    s.assets.open(FileSystem::kArchive, "data.pak", given);
    s.music.open(FileSystem::kArchive, "data.pak", given);
    wipeSecret(key.data(), key.size());
    key.clear();
    // As a live run: a missing archive means loose files, one that cannot be read is said so.
    if (const FileError& fault = s.script.archiveError(); fault.refused())
        s.engine.messages.notice(
            formatMessage("cannot read the archive '%s': %s; playing loose files", "data.pak",
                          fileErrorText(fault).c_str()));
    return kExitOk;
}

bool WebPlayer::prepare(Session& s, TickSource& ticks, AudioOutput& audio, bool stepped) {
    s.app = std::make_unique<Application>(s.window, ticks, audio, s.engine);
    s.app->setWindowMode(WindowMode::Windowed);
    // A stepped frame as a capture has it: the picture's alpha opaque, kept in the canvas.
    s.app->setOpaqueAlpha(stepped);
    s.window.setKeepPicture(stepped);
    if (s.app->prepare(s.script, "script.txt", s.assets, s.music)) return true;
    if (*s.window.lastError()) s.engine.messages.notice(s.window.lastError());
    s.app.reset();
    return false;
}

bool WebPlayer::prepareLive(Session& s) {
    if (s.app) return !s.stepped;
    s.webAudio.clock = &s.ticks;
    s.webAudio.messages = &s.engine.messages;
    s.webAudio.setGain(volume_);
    return prepare(s, s.ticks, s.webAudio, false);
}

int WebPlayer::play(std::int32_t startMs) {
    if (!session_) return kExitUsage;
    Session& s = *session_;
    if (s.live) {
        s.app->jumpTo(std::max(startMs, 0));
        return kExitOk;
    }
    if (!prepareLive(s)) return kExitNoWindow;
    const ScriptSettings& settings = s.app->script().settings();
    if (settings.duration > 0 && startMs > settings.duration) {
        s.engine.messages.notice(formatMessage(
            "t=%d lies past the presentation's end (%d ms, its duration): starting at the end",
            int(startMs), int(settings.duration)));
        startMs = settings.duration;
    }
    s.app->begin(std::max(startMs, 0));
    s.live = true;
    runWebMainLoop(liveFrame, this);
    return kExitOk;
}

void WebPlayer::liveFrame(void* self) {
    Session& s = *static_cast<WebPlayer*>(self)->session_;
    if (s.app->frame()) return;
    // Escape: the picture stays as it was, the music stops.
    stopWebMainLoop();
    s.live = false;
    s.app->end();
}

void WebPlayer::pause(bool paused) {
    if (session_ && session_->live) session_->app->setPaused(paused);
}

void WebPlayer::seek(std::int32_t ms) {
    if (session_ && session_->live) session_->app->jumpTo(std::max(ms, 0));
}

void WebPlayer::setVolume(float gain) {
    volume_ = std::clamp(gain, 0.0f, 1.0f);
    if (session_) session_->webAudio.setGain(volume_);
}

std::int32_t WebPlayer::renderAudio(std::int32_t ms) {
    samples_.clear();
    if (!session_ || ms <= 0 || session_->live) return 0;
    Session& s = *session_;
    if (!prepareLive(s) || !s.app->musicLoaded()) return 0;
    // A player of its own over the same bytes, on the pulled output, from where an uninterrupted
    // run's music is at the script's start: the capture's sound from its first frame.
    const FileReader& reader = s.app->musicFileSystem()->reader();
    MusicPlayer music(s.pulled);
    music.setMessages(&s.engine.messages);
    music.initOutput();
    if (music.load(reader.data(), s.app->music().type(), std::int32_t(reader.size())) == 0)
        return 0;
    music.play();
    music.setPosition(std::uint32_t(s.app->musicTimeAt(s.app->scriptStart())));
    const FrameRate rate;
    const std::int64_t sampleRate = music.sampleRate();
    const std::int64_t total = std::int64_t(ms) * sampleRate / 1000;
    samples_.resize(std::size_t(total) * AudioOutput::kChannels);
    std::int64_t done = 0;
    for (std::int64_t k = 0; done < total; ++k) {
        const std::int64_t count =
            std::min(rate.samplesAt(k + 1, sampleRate), total) - rate.samplesAt(k, sampleRate);
        s.pulled.render(samples_.data() + done * AudioOutput::kChannels, std::int32_t(count));
        done += count;
    }
    music.stop();
    return std::int32_t(total);
}

std::int32_t WebPlayer::nowMs() const {
    return session_ && session_->app ? session_->app->lastFrameTime() : 0;
}

std::int32_t WebPlayer::durationMs() const {
    return session_ && session_->app ? session_->app->script().settings().duration : 0;
}

std::int32_t WebPlayer::width() const {
    return session_ && session_->app ? session_->app->script().settings().width : 0;
}

std::int32_t WebPlayer::height() const {
    return session_ && session_->app ? session_->app->script().settings().height : 0;
}

int WebPlayer::renderFrame(std::int32_t ms, std::int32_t fps) {
    if (!session_) return kExitUsage;
    Session& s = *session_;
    FrameRate rate;
    rate.numerator = fps > 0 ? fps : 60;
    if (rate.numerator > FrameRate::kMaxFramesPerSecond || ms < 0 || s.app) {
        s.engine.messages.notice(
            formatMessage("frame=%d&fps=%d: not a frame to render here", int(ms), int(fps)));
        return kExitUsage;
    }
    // As a capture: a stepped clock at the frame rate.
    s.stepped = std::make_unique<SteppedTickSource>(rate.numerator);
    if (!prepare(s, *s.stepped, s.pulled, true)) return kExitNoWindow;
    // The first frame of --capture --from ms: a start anywhere but 0 is a jump there.
    SteppedRun run;
    run.rate = rate;
    run.from = ms;
    run.jump = ms != 0;
    run.frames = 1;
    SteppedRunHooks hooks;
    runStepped(*s.app, *s.stepped, run, hooks);
    return kExitOk;
}

} // namespace dp
