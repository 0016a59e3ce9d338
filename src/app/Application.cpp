#include "app/Application.h"

#include "app/EngineContext.h"
#include "data/FileSystem.h"
#include "effects/DebugOverlay.h"
#include "platform/MessageBox.h"
#include "scene/SceneRegistry.h"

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
      music(audioOutput), script(&engine.registry, &textureServer, engine.messages),
      registry(engine.registry) {
    registry.setSceneServices(&textureServer, &engine.glState);
    window.forgetTextureBindings = [&bindings = engine.textureBindings] { bindings.forget(); };
    window.offscreen = true;
}

Application::~Application() = default;

bool Application::prepare(FileSystem& scriptFileSystem, const char* scriptName,
                          FileSystem& assetFiles, FileSystem& musicFiles) {
    assetFileSystem = &assetFiles;
    musicFileSystem = &musicFiles;

    // A script that cannot be opened leaves a reader without data: the defaults apply.
    FileReader& scriptReader = scriptFileSystem.reader();
    scriptReader.open(scriptName);
    script.compile(scriptReader, assetFileSystem);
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
    musicReader.open(script.musicFile);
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

    script.runTimeline(-1);
    for (std::int32_t t = 0; t < startOverride; ++t)
        script.runTimeline(t);

    if (musicLoaded) {
        // Under the output's lock, no sound of the piece's beginning slips out before the jump.
        AudioLock lock(output);
        music.play();
        music.setPosition(std::uint32_t(runStart));
    }

    timer.setOffset(runStart);
    timer.reset();
    window.show();

    for (std::int32_t i = 0; i < registry.instanceCount(); ++i) {
        Scene* scene = registry.instance(i);
        scene->width = script.width;
        scene->height = script.height;
    }
    previousTime = 0;
    framesRun = 0;
}

bool Application::frame() {
    window.pumpMessage();
    if (window.quitRequested() || window.isKeyDown(kKeyEscape)) {
        window.swapBuffers();
        return false;
    }
    const std::int32_t now = timer.elapsedMs();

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

void Application::renderDrawList(std::int32_t now) {
    std::int32_t mark = renderTimer->elapsedUnits(kMicrosPerSecond);
    overlay->frameStartMicros = mark;
    for (std::int32_t n = 0; n < drawCount; ++n) {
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
