#include "app/Application.h"

#include "app/EngineContext.h"
#include "data/FileSystem.h"
#include "effects/DebugOverlay.h"
#include "platform/MessageBox.h"
#include "scene/SceneRegistry.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace dp {

namespace {

// Times are signed 32-bit and wrap like the machine's registers, never as undefined overflow.
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return std::int32_t(std::uint32_t(a) + std::uint32_t(b));
}
std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return std::int32_t(std::uint32_t(a) - std::uint32_t(b));
}

constexpr std::int32_t kMicrosPerSecond = 1000000;

} // namespace

Application::Application(WindowBackend& windowBackend, TickSource& ticks, AudioOutput& audioOutput,
                         EngineContext& engine)
    : context(engine), textureServer(engine.textureBindings), timer(ticks),
      window(windowBackend, ticks, engine.glState, engine.messages), output(audioOutput),
      music(audioOutput), audioClock(ticks),
      script(&engine.registry, &textureServer, engine.messages), registry(engine.registry) {
    registry.setSceneServices(&textureServer, &engine.glState);
    window.forgetTextureBindings = [&bindings = engine.textureBindings] { bindings.forget(); };
    window.offscreen = true;
}

Application::~Application() = default;

bool Application::prepare(FileSystem& scriptFileSystem, const char* scriptName,
                          FileSystem& assetFiles, FileSystem& musicFiles) {
    assetFileSystem = &assetFiles;
    musicFileSystem = &musicFiles;

    // A script that cannot be opened leaves a reader without data: the defaults apply. The
    // run goes on as it always has; one line on stderr says why (a wrong password, say).
    FileReader& scriptReader = scriptFileSystem.reader();
    if (!scriptReader.open(scriptName, kMaxScriptBytes))
        std::fprintf(stderr, "demoplayer: %s: cannot be opened: %s\n", scriptName,
                     openFailureReason(scriptFileSystem).c_str());
    script.compile(scriptReader, assetFileSystem);
    scriptStart = script.startTime;
    if (sizeOverrideWidth > 0 && sizeOverrideHeight > 0) {
        // The picture is the largest of the presentation's shape that fits, drawn at that size
        // (not scaled up afterwards) and padded with black; stretched, it is the whole window.
        const PictureRect fitted =
            fitPicture(script.width, script.height, sizeOverrideWidth, sizeOverrideHeight);
        const bool fit = !stretchToSize && fitted.width > 0;
        window.requestedClientWidth = sizeOverrideWidth;
        window.requestedClientHeight = sizeOverrideHeight;
        script.width = fit ? fitted.width : sizeOverrideWidth;
        script.height = fit ? fitted.height : sizeOverrideHeight;
    }

    bool fullscreen = script.fullscreen;
    if (windowMode == WindowMode::Windowed) fullscreen = false;
    if (windowMode == WindowMode::Fullscreen) fullscreen = true;
    if (!window.create(script.title, script.width, script.height, 32, fullscreen)) return false;

    musicLoaded = false;
    music.initOutput();
    // The reader keeps the music bytes for the whole run: it is never opened again.
    FileReader& musicReader = musicFileSystem->reader();
    musicReader.open(script.musicFile, kMaxMusicBytes);
    startMusic(musicReader, script.musicIsModule ? MusicPlayer::kModule : MusicPlayer::kStream);
    return true;
}

void Application::startMusic(FileReader& reader, std::int32_t musicType) {
    music.load(reader.data(), musicType, reader.size());
    musicLoaded = true;
}

bool Application::initScenes() {
    Scene* failed = registry.initAll(0, assetFileSystem);
    if (!failed) return true;
    context.messages.show("Error",
                          formatMessage("Failed Initializing scene. Scene name: %s", failed->name));
    return false;
}

bool Application::toggleKeyAccepted(std::int32_t key, std::int32_t now) {
    if (key == lastToggleKey && wrapSub(now, nextToggleTime) < 0) return false;
    lastToggleKey = key;
    nextToggleTime = wrapAdd(now, kToggleInterval);
    return true;
}

int Application::run(std::int32_t startOverride, const RunLimits& limits) {
    begin(startOverride);
    while (limits.maxFrames < 0 || framesRun < limits.maxFrames) {
        if (!frame()) break;
        if (limits.stopAtTime && wrapSub(lastFrameTime, limits.stopTime) >= 0) break;
    }
    end();
    return 0;
}

void Application::begin(std::int32_t startOverride) {
    overlay = std::make_unique<DebugOverlay>(registry, context.messages);
    runStart = startOverride != 0 ? startOverride : script.startTime;
    initScenes();

    overlay->textureServer = &textureServer;
    overlay->glState = &context.glState;
    overlay->init(0, assetFileSystem);
    overlay->active = false;

    // After every init, so the textures the scenes and the overlay added are included.
    textureServer.uploadAll();
    paused_ = startPaused;
    pausedAt_ = runStart;
    if (musicLoaded) music.setPaused(startPaused);
    framesRun = 0;

    if (startOverride != 0) {
        // A start anywhere else is a jump: the pre-roll renders, so the window comes first.
        window.show();
        for (std::int32_t i = 0; i < registry.instanceCount(); ++i) {
            Scene* scene = registry.instance(i);
            scene->width = script.width;
            scene->height = script.height;
        }
        // Just initialised: the scenes are as a restart leaves them.
        enterTime(runStart);
        return;
    }

    script.runTimeline(-1);
    if (musicLoaded) {
        // Under the output's lock, no sound of the piece's beginning slips out before the jump.
        AudioLock lock(output);
        music.play();
        music.setPosition(std::uint32_t(runStart));
    }

    timer.setOffset(runStart);
    timer.reset();
    followMusicFrom(runStart);
    window.show();

    for (std::int32_t i = 0; i < registry.instanceCount(); ++i) {
        Scene* scene = registry.instance(i);
        scene->width = script.width;
        scene->height = script.height;
    }
    previousTime = 0;
}

std::int32_t Application::musicTimeAt(std::int32_t t) const {
    const std::int64_t ms = music.type == MusicPlayer::kModule ? std::int64_t(t) - scriptStart : t;
    return std::int32_t(std::max<std::int64_t>(ms, 0));
}

void Application::jumpTo(std::int32_t t) {
    t = std::max(t, 0);
    registry.restartAll();
    script.rewind();
    enterTime(t);
}

void Application::enterTime(std::int32_t t) {
    const std::int32_t musicMs = musicTimeAt(t);
    std::thread musicWork;
    if (musicLoaded && music.musicHandle != 0)
        musicWork = std::thread([this, musicMs] { music.prepareJump(std::uint32_t(musicMs)); });
    else if (musicLoaded)
        music.prepareJump(std::uint32_t(musicMs));

    script.runTimeline(-1);
    // The pre-roll's frame times, oldest first; none before the uninterrupted run's start.
    std::int32_t times[kPreRollFrames];
    std::int32_t count = 0;
    for (std::int32_t k = kPreRollFrames; k >= 1; --k) {
        // Rounded up, so these are the times a run stepped at that rate from any earlier
        // frame time has before t, whenever t is one of its frame times.
        const std::int64_t span = k * 1000 * preRollRate.denominator;
        const std::int64_t time =
            std::int64_t(t) - (span + preRollRate.numerator - 1) / preRollRate.numerator;
        if (time >= std::max(scriptStart, 0)) times[count++] = std::int32_t(time);
    }
    const std::int32_t catchUpEnd = count > 0 ? times[0] : t;
    for (std::int32_t ms = 0; ms < catchUpEnd; ++ms)
        script.runTimeline(ms);
    previousTime = 0;
    bool rendering = false;
    for (std::int32_t n = 0; n < count; ++n)
        rendering = preRollFrame(times[n], count - n, rendering);

    if (musicWork.joinable()) musicWork.join();
    if (musicLoaded) music.finishJump(true);
    timer.setOffset(t);
    timer.reset();
    pausedAt_ = t;
    followMusicFrom(t);
}

void Application::followMusicFrom(std::int32_t t) {
    followingMusic = false;
    if (clockSource != ClockSource::Audio) return;
    if (musicLoaded && music.isPlaying() && output.isOpen()) {
        audioClock.start(t, music.sampleRate, audioOffsetMs);
        followingMusic = true;
        return;
    }
    if (notices && !clockNoticeGiven) {
        std::fprintf(notices, "demoplayer: no music plays, so the picture keeps its own clock "
                              "(--clock audio has nothing to follow)\n");
        clockNoticeGiven = true;
    }
}

bool Application::preRollFrame(std::int32_t time, std::int32_t remaining, bool rendering) {
    collectDrawList();
    script.runTimeline(time);
    std::int32_t entries = 0;
    for (std::int32_t n = 0; n < drawCount; ++n) {
        const Scene& scene = *drawList[n].scene;
        const std::int32_t history = scene.active ? scene.framesOfHistory() : 0;
        if (history > 0) entries = n + 1;
        if (history >= remaining) rendering = true;
    }
    if (!rendering || entries == 0) return rendering;
    renderDrawList(time, entries);
    previousTime = time;
    return true;
}

void Application::setPaused(bool paused) {
    if (paused == paused_) return;
    if (paused) {
        pausedAt_ = clockNow();
    } else {
        timer.setOffset(pausedAt_);
        timer.reset();
    }
    paused_ = paused;
    if (musicLoaded) music.setPaused(paused);
    // The music goes on from where it stopped: the audio clock, from the time it stopped at.
    if (!paused) followMusicFrom(pausedAt_);
}

std::int32_t Application::clockNow() {
    if (paused_) return pausedAt_;
    return followingMusic ? audioClock.now(music.playedPosition()) : timer.elapsedMs();
}

bool Application::frame() {
    window.pumpMessage();
    if (window.quitRequested() || window.isKeyDown(kKeyEscape)) {
        window.swapBuffers();
        return false;
    }
    output.keepAlive();
    const std::int32_t now = clockNow();

    if (window.isKeyDown(kKeyF12) && toggleKeyAccepted(kKeyF12, now))
        overlay->active = !overlay->active;
    if (window.isKeyDown(kKeySpace) && toggleKeyAccepted(kKeySpace, now))
        overlay->showAll = overlay->showAll == 0 ? 1 : 0;

    collectDrawList();
    // Events of this frame may hide a collected scene (skipped below) or show one (drawn from
    // the next frame on).
    script.runTimeline(now);
    renderDrawList(now);

    previousTime = now;
    overlay->frameEndMicros = renderTimer->elapsedUnits(kMicrosPerSecond);
    if (overlay->active) {
        overlay->commandFloat("fps", window.fps());
        overlay->render(now);
    }
    window.composeFrame();
    if (observer) observer->frameRendered(now);
    window.swapBuffers();
    lastFrameTime = now;
    ++framesRun;
    return true;
}

void Application::collectDrawList() {
    const std::int32_t scenes = registry.instanceCount();
    drawCount = 0;
    for (std::int32_t layer = 0; layer <= 255; ++layer) {
        for (std::int32_t i = 0; i < scenes; ++i) {
            Scene* scene = registry.instance(i);
            if (scene->active && scene->layer == layer && drawCount < kMaxDrawList)
                drawList[drawCount++] = {scene, i};
        }
    }
    for (std::int32_t i = 0; i < scenes && i < DebugOverlay::kMaxScenes; ++i)
        overlay->sceneMicros[i] = 0;
}

void Application::renderDrawList(std::int32_t now, std::int32_t entries) {
    std::int32_t mark = renderTimer->elapsedUnits(kMicrosPerSecond);
    overlay->frameStartMicros = mark;
    const std::int32_t end = std::min(drawCount, entries);
    for (std::int32_t n = 0; n < end; ++n) {
        Scene* scene = drawList[n].scene;
        if (!scene->active) continue;
        scene->frameDelta = wrapSub(now, previousTime);
        scene->width = window.pictureWidth;
        scene->height = window.pictureHeight;
        scene->render(wrapAdd(scene->timeOffset, now));
        const std::int32_t reading = renderTimer->elapsedUnits(kMicrosPerSecond);
        overlay->sceneMicros[drawList[n].index] = wrapSub(reading, mark);
        mark = reading;
    }
}

void Application::end() {
    window.kill();
    music.stop();
}

} // namespace dp
