#include "app/Application.h"

#include "app/EngineContext.h"
#include "app/HeapTuning.h"
#include "core/Threads.h"
#include "core/WrapArithmetic.h"
#include "data/FileSystem.h"
#include "effects/DebugOverlay.h"
#include "platform/MessageBox.h"
#include "scene/SceneRegistry.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <thread>

namespace dp {

namespace {

constexpr std::int32_t kMicrosPerSecond = 1000000;

} // namespace

Application::Application(WindowBackend& windowBackend, TickSource& ticks, AudioOutput& audioOutput,
                         EngineContext& engine)
    : context_(engine), textureServer_(engine.textureBindings), timer_(ticks),
      window_(windowBackend, ticks, engine.glState, engine.messages), output_(audioOutput),
      music_(audioOutput), audioClock_(ticks),
      script_(&engine.registry, &textureServer_, engine.messages), registry_(engine.registry),
      keyClock_(ticks) {
    music_.setMessages(&engine.messages);
    keyClock_.reset();
    registry_.setSceneServices(&textureServer_, &engine.glState, &engine.messages);
    window_.setForgetTextureBindings([&bindings = engine.textureBindings] { bindings.forget(); });
    window_.setOffscreen(true);
    script_.setModuleNamedHook([this] { music_.warmUpModules(); });
}

Application::~Application() {
    if (musicWork_.joinable()) musicWork_.join();
}

MessageLayer& Application::messages() {
    return context_.messages;
}

bool Application::prepare(FileSystem& scriptFileSystem, const char* scriptName,
                          FileSystem& assetFiles, FileSystem& musicFiles) {
    assetFileSystem_ = &assetFiles;
    musicFileSystem_ = &musicFiles;
    // The members are decrypted on a worker while the script compiles and the window opens;
    // initPresentation stops it once every scene has read its files.
    assetFiles.decodeAhead();
    musicFiles.decodeAhead();
    // Meanwhile the display's start-up (a good part of a window's cost) runs on this thread.
    window_.openDisplayAhead();

    // A script that cannot be opened leaves a reader without data: the defaults apply. The
    // run goes on as it always has; one line on stderr says why (a wrong password, say).
    FileReader& scriptReader = scriptFileSystem.reader();
    if (!scriptReader.open(scriptName, kMaxScriptBytes))
        context_.messages.notice(formatMessage("%s: cannot be opened: %s", scriptName,
                                               fileErrorText(scriptReader.error()).c_str()));
    script_.compile(scriptReader, assetFileSystem_);
    if (sizeOverrideWidth_ > 0 && sizeOverrideHeight_ > 0) {
        // The picture is the largest of the presentation's shape that fits, drawn at that size
        // (not scaled up afterwards) and padded with black; stretched, it is the whole window.
        const ScriptSettings& compiled = script_.settings();
        const PictureRect fitted =
            fitPicture(compiled.width, compiled.height, sizeOverrideWidth_, sizeOverrideHeight_);
        const bool fit = !stretchToSize_ && fitted.width > 0;
        window_.setRequestedClientSize(sizeOverrideWidth_, sizeOverrideHeight_);
        script_.overrideWindowSize(fit ? fitted.width : sizeOverrideWidth_,
                                   fit ? fitted.height : sizeOverrideHeight_);
    }
    const ScriptSettings& settings = script_.settings();
    if (sizeOverrideWidth_ <= 0) window_.setPanelRoom(panelRoomRight_, panelRoomBottom_);

    // The reader keeps the music bytes for the whole run: it is never opened again. Its decoder
    // is made on a worker thread while the window opens; both take long and show nothing.
    FileReader& musicReader = musicFileSystem_->reader();
    // A named piece that is not there plays as silence, as ever, but is said (as a missing
    // texture is).
    if (!musicReader.open(settings.musicFile, kMaxMusicBytes) && settings.musicFile[0] != '\0')
        context_.messages.notice(formatMessage("%s: cannot be opened: %s", settings.musicFile,
                                               fileErrorText(musicReader.error()).c_str()));
    const std::int32_t musicType =
        settings.musicIsModule ? MusicPlayer::kModule : MusicPlayer::kStream;
    music_.prefetch(musicReader.data(), musicType, musicReader.size());

    bool fullscreen = settings.fullscreen;
    if (windowMode_ == WindowMode::Windowed) fullscreen = false;
    if (windowMode_ == WindowMode::Fullscreen) fullscreen = true;
    if (!window_.create(settings.title, settings.width, settings.height, 32, fullscreen))
        return false;

    musicLoaded_ = false;
    music_.initOutput();
    startMusic(musicReader, musicType);
    return true;
}

void Application::startMusic(FileReader& reader, std::int32_t musicType) {
    music_.load(reader.data(), musicType, reader.size(), script_.settings().musicFile);
    musicLoaded_ = true;
}

bool Application::initScenes() {
    Scene* failed = registry_.initAll(0, assetFileSystem_);
    if (!failed) return true;
    context_.messages.show(
        "Error", formatMessage("Failed Initializing scene. Scene name: %s", failed->name));
    return false;
}

bool Application::toggleKeyAccepted(std::int32_t key, std::int32_t now) {
    if (key == lastToggleKey_ && wrapSub(now, nextToggleTime_) < 0) return false;
    lastToggleKey_ = key;
    nextToggleTime_ = wrapAdd(now, kToggleInterval);
    return true;
}

int Application::run(std::int32_t startOverride, const RunLimits& limits) {
    begin(startOverride);
    while (limits.maxFrames < 0 || framesRun_ < limits.maxFrames) {
        if (!frame()) break;
        if (limits.stopAtTime && wrapSub(lastFrameTime_, limits.stopTime) >= 0) break;
    }
    end();
    return 0;
}

void Application::begin(std::int32_t startOverride) {
    beginAt(startOverride != 0 ? startOverride : script_.settings().startTime, startOverride != 0);
}

void Application::initPresentation() {
    overlay_ = std::make_unique<DebugOverlay>(registry_, context_.messages);
    initScenes();

    overlay_->textureServer = &textureServer_;
    overlay_->glState = &context_.glState;
    overlay_->builtinFallback = editMode_;
    overlay_->init(0, assetFileSystem_);
    overlay_->active = false;

    if (assetFileSystem_) assetFileSystem_->stopDecodingAhead();
    if (musicFileSystem_) musicFileSystem_->stopDecodingAhead();
    // After every init, so the textures the scenes and the overlay added are included. A live
    // run's first frame uploads only what it binds; the rest follows it.
    uploadsPending_ = uploadsAfterFirstFrame_;
    if (!uploadsPending_) finishLoading();
}

void Application::finishLoading() {
    if (uploadsPending_)
        textureServer_.uploadRest();
    else
        textureServer_.uploadAll();
    uploadsPending_ = false;
    // Loading freed more than it keeps (the files' bytes, the decoders' and the driver's
    // buffers): the pages go back to the system instead of staying with the process.
    trimHeapAfterLoading();
    if (!heapThresholdsHeld_) holdHeapThresholds();
    heapThresholdsHeld_ = true;
}

void Application::beginAt(std::int32_t runStart, bool jump) {
    runStart_ = runStart;
    // A module renders forward to the time (up to a tenth of a second for a few minutes):
    // begun first, it goes on beside the scenes' start, the upload and the window's show.
    if (jump) beginMusicMove(runStart_);
    initPresentation();
    paused_ = startPaused_;
    pausedAt_ = runStart_;
    pictureHeld_ = false;
    if (musicLoaded_) music_.setPaused(startPaused_);
    framesRun_ = 0;
    keptHistory_.assign(std::size_t(registry_.instanceCount()), 0);

    if (jump) {
        // A start anywhere else is a jump: the pre-roll renders, so the window comes first.
        window_.show();
        sizeScenes(script_.settings().width, script_.settings().height);
        // Just initialised: the scenes are as a restart leaves them.
        enterTime(runStart_, false, true);
        armMusicLoop();
        return;
    }

    script_.runTimeline(-1);
    if (musicLoaded_) {
        // Under the output's lock, no sound of the piece's beginning slips out before the jump.
        AudioLock lock(output_);
        music_.play();
        music_.setPosition(std::uint32_t(runStart_));
    }

    armMusicLoop();
    timer_.setOffset(runStart_);
    timer_.reset();
    followMusicFrom(runStart_);
    window_.show();

    sizeScenes(script_.settings().width, script_.settings().height);
    previousTime_ = 0;
}

PresentationDraft::PresentationDraft(const SceneRegistry& types, TextureBindingCache& bindings)
    : textures(bindings), script(&scenes, &textures, messages) {
    scenes.registerTypesOf(types);
    // Its scenes see the draft's textures until they are taken over; they draw only after.
    scenes.setSceneServices(&textures, nullptr);
    messages.setEcho(false);
    messages.setDialogsEnabled(false);
}

std::unique_ptr<PresentationDraft> Application::newDraft() {
    return std::make_unique<PresentationDraft>(registry_, context_.textureBindings);
}

void Application::rebuild(PresentationDraft& draft) {
    const std::int32_t t = clockNow();
    const bool overlayShown = overlay_ && overlay_->active;
    const std::int32_t overlayShowAll = overlay_ ? overlay_->showAll : 0;

    // The player plays from the music reader's bytes: it lets go of them first.
    if (musicLoaded_) music_.load(nullptr, music_.type(), 0);
    if (overlay_) overlay_->releaseFont();
    overlay_.reset();
    // The window and the picture keep their size: a new "windowsize" takes effect at the next
    // start.
    const std::int32_t pictureWidth = script_.settings().width;
    const std::int32_t pictureHeight = script_.settings().height;
    // The script's records point at the scenes, the scenes at the textures: each old part goes
    // as its successor comes in.
    script_.takeRecords(draft.script);
    ++rebuilds_;
    registry_.takeInstances(draft.scenes);
    textureServer_.takeEntries(draft.textures);

    script_.overrideWindowSize(pictureWidth, pictureHeight);
    initPresentation();
    overlay_->active = overlayShown;
    overlay_->showAll = overlayShowAll;
    sizeScenes(pictureWidth, pictureHeight);

    musicLoaded_ = false;
    FileReader& musicReader = musicFileSystem_->reader();
    musicReader.open(script_.settings().musicFile, kMaxMusicBytes);
    startMusic(musicReader,
               script_.settings().musicIsModule ? MusicPlayer::kModule : MusicPlayer::kStream);
    music_.setPaused(paused_);
    jumpTo(t);
}

void Application::armMusicLoop() {
    if (!musicLoaded_) return;
    std::int32_t from = loopFrom_;
    std::int32_t to = loopTo_;
    if (to <= from && loopAtDuration_) {
        from = scriptStart();
        to = script_.settings().duration;
    }
    if (to <= from || musicTimeAt(to) <= musicTimeAt(from)) {
        music_.setLoop(0, 0);
        return;
    }
    music_.setLoop(std::uint32_t(musicTimeAt(from)), std::uint32_t(musicTimeAt(to)));
}

void Application::setLoopRange(std::int32_t from, std::int32_t to) {
    loopFrom_ = from;
    loopTo_ = to;
    armMusicLoop();
}

void Application::loopBack(std::int32_t t) {
    // Looped by the music itself, it already plays from `t`: only the picture jumps, and on its
    // own clock it starts as far on as the music went during the jump.
    musicStays_ = musicLoaded_ && music_.takeLoopWrap();
    const bool stays = musicStays_;
    const std::int32_t before = keyClock_.elapsedMs();
    jumpTo(t);
    if (stays && !followingMusic_ && !paused_) {
        timer_.setOffset(wrapAdd(std::max(t, 0), wrapSub(keyClock_.elapsedMs(), before)));
        timer_.reset();
    }
}

std::int32_t Application::musicTimeAt(std::int32_t t) const {
    const std::int64_t ms =
        music_.type() == MusicPlayer::kModule ? std::int64_t(t) - scriptStart() : t;
    return std::int32_t(std::max<std::int64_t>(ms, 0));
}

void Application::jumpTo(std::int32_t t, bool draft) {
    t = std::max(t, 0);
    pictureHeld_ = false;
    registry_.restartAll();
    script_.rewind();
    enterTime(t, draft);
}

void Application::beginMusicMove(std::int32_t t) {
    assert(!musicWork_.joinable() && "a music move is still under way");
    const std::int32_t musicMs = musicTimeAt(t);
    // The music stays where it is when it looped there itself (loopBack).
    musicMoving_ = musicLoaded_ && !musicStays_;
    musicStays_ = false;
    if (musicMoving_ && music_.musicHandle() != 0 && kThreadsAvailable)
        musicWork_ = std::thread([this, musicMs] { music_.prepareJump(std::uint32_t(musicMs)); });
    else if (musicMoving_)
        music_.prepareJump(std::uint32_t(musicMs));
}

void Application::finishMusicMove() {
    if (musicWork_.joinable()) musicWork_.join();
    if (musicMoving_) music_.finishJump(true);
    musicMoving_ = false;
}

void Application::enterTime(std::int32_t t, bool draft, bool musicBegun) {
    if (!musicBegun) beginMusicMove(t);

    // The pre-roll's frame times, oldest first; none before the uninterrupted run's start.
    std::int32_t times[kPreRollFrames];
    std::int32_t count = 0;
    for (std::int32_t k = kPreRollFrames; k >= 1; --k) {
        // Rounded up, so these are the times a run stepped at that rate from any earlier
        // frame time has before t, whenever t is one of its frame times.
        const std::int64_t span = k * 1000 * preRollRate_.denominator;
        const std::int64_t time =
            std::int64_t(t) - (span + preRollRate_.numerator - 1) / preRollRate_.numerator;
        if (time >= std::max(scriptStart(), 0) && !draft) times[count++] = std::int32_t(time);
    }
    const std::int32_t catchUpEnd = count > 0 ? times[0] : t;
    // As the runs at -1 and at every millisecond before the pre-roll leave the timeline.
    script_.catchUp(catchUpEnd);
    previousTime_ = 0;
    bool rendering = false;
    for (std::int32_t n = 0; n < count; ++n)
        rendering = preRollFrame(times[n], count - n, rendering);

    finishMusicMove();
    timer_.setOffset(t);
    timer_.reset();
    pausedAt_ = t;
    followMusicFrom(t);
}

void Application::sizeScenes(std::int32_t width, std::int32_t height) {
    for (std::int32_t i = 0; i < registry_.instanceCount(); ++i) {
        Scene* scene = registry_.instance(i);
        scene->width = width;
        scene->height = height;
    }
}

void Application::followMusicFrom(std::int32_t t) {
    followingMusic_ = false;
    if (clockSource_ != ClockSource::Audio) return;
    if (musicLoaded_ && music_.isPlaying() && output_.isOpen()) {
        audioClock_.start(t, music_.sampleRate(), audioOffsetMs_);
        followingMusic_ = true;
        return;
    }
    if (!clockNoticeGiven_) {
        context_.messages.notice("no music plays, so the picture keeps its own clock "
                                 "(--clock audio has nothing to follow)");
        clockNoticeGiven_ = true;
    }
}

bool Application::preRollFrame(std::int32_t time, std::int32_t remaining, bool rendering) {
    collectDrawList();
    script_.runTimeline(time);
    std::int32_t entries = 0;
    for (std::int32_t n = 0; n < drawCount_; ++n) {
        const Scene& scene = *drawList_[n].scene;
        const std::int32_t history = scene.active ? scene.framesOfHistory() : 0;
        if (history > 0) entries = n + 1;
        if (history >= remaining) rendering = true;
    }
    if (!rendering || entries == 0) return rendering;
    renderDrawList(time, entries, true);
    previousTime_ = time;
    return true;
}

void Application::setPaused(bool paused) {
    if (paused == paused_) return;
    if (paused) {
        pausedAt_ = clockNow();
    } else {
        timer_.setOffset(pausedAt_);
        timer_.reset();
    }
    paused_ = paused;
    pictureHeld_ = false;
    if (musicLoaded_) music_.setPaused(paused);
    // The music goes on from where it stopped: the audio clock, from the time it stopped at.
    if (!paused) followMusicFrom(pausedAt_);
}

std::int32_t Application::clockNow() {
    if (paused_) return pausedAt_;
    return followingMusic_ ? audioClock_.now(music_.playedPosition()) : timer_.elapsedMs();
}

bool Application::frame() {
    window_.pumpMessage();
    if (window_.quitRequested() || window_.isKeyDown(kKeyEscape)) {
        window_.swapBuffers();
        return false;
    }
    output_.keepAlive();
    const std::int32_t now = clockNow();
    const std::int32_t keyTime = keyClock_.elapsedMs();

    if (window_.isKeyDown(kKeyF12) && toggleKeyAccepted(kKeyF12, keyTime))
        overlay_->active = !overlay_->active;
    if (window_.isKeyDown(kKeySpace) && toggleKeyAccepted(kKeySpace, keyTime))
        overlay_->showAll = overlay_->showAll == 0 ? 1 : 0;

    if (pictureHeld_ && window_.showHeldPicture()) {
        overlay_->frameStartMicros = renderTimer_->elapsedUnits(kMicrosPerSecond);
    } else {
        collectDrawList();
        // Events of this frame may hide a collected scene (skipped below) or show one (drawn
        // from the next frame on).
        script_.runTimeline(now);
        renderDrawList(now);
        previousTime_ = now;
        pictureHeld_ = paused_ && window_.holdPicture();
    }
    overlay_->frameEndMicros = renderTimer_->elapsedUnits(kMicrosPerSecond);
    if (overlay_->active) {
        overlay_->commandFloat("fps", window_.fps());
        overlay_->render(now);
    }
    window_.composeFrame();
    if (panel_) panel_->drawPanel(now);
    if (observer_) observer_->frameRendered(now);
    window_.swapBuffers();
    if (uploadsPending_) finishLoading();
    lastFrameTime_ = now;
    ++framesRun_;
    return true;
}

void Application::stepUnseen() {
    const std::int32_t now = clockNow();
    collectDrawList();
    script_.runTimeline(now);
    std::int32_t entries = 0;
    for (std::int32_t n = 0; n < drawCount_; ++n) {
        const Scene& scene = *drawList_[n].scene;
        const auto index = std::size_t(drawList_[n].index);
        if (!scene.active || index >= keptHistory_.size()) continue;
        if (scene.framesOfHistory() > 0) keptHistory_[index] = 1;
        if (keptHistory_[index] != 0) entries = n + 1;
    }
    if (entries > 0) renderDrawList(now, entries, true);
    previousTime_ = now;
    lastFrameTime_ = now;
}

void Application::collectDrawList() {
    const std::int32_t scenes = registry_.instanceCount();
    drawCount_ = 0;
    for (std::int32_t layer = 0; layer <= 255; ++layer) {
        for (std::int32_t i = 0; i < scenes; ++i) {
            Scene* scene = registry_.instance(i);
            if (scene->active && scene->layer == layer && drawCount_ < kMaxDrawList)
                drawList_[drawCount_++] = {scene, i};
        }
    }
    for (std::int32_t i = 0; i < scenes && i < DebugOverlay::kMaxScenes; ++i)
        overlay_->sceneMicros[i] = 0;
}

void Application::renderDrawList(std::int32_t now, std::int32_t entries, bool unseen) {
    std::int32_t mark = renderTimer_->elapsedUnits(kMicrosPerSecond);
    overlay_->frameStartMicros = mark;
    const std::int32_t end = std::min(drawCount_, entries);
    for (std::int32_t n = 0; n < end; ++n) {
        Scene* scene = drawList_[n].scene;
        if (!scene->active) continue;
        scene->frameDelta = wrapSub(now, previousTime_);
        scene->width = window_.pictureWidth();
        scene->height = window_.pictureHeight();
        const std::int32_t time = wrapAdd(scene->timeOffset, now);
        if (unseen)
            scene->renderUnseen(time);
        else
            scene->render(time);
        const std::int32_t reading = renderTimer_->elapsedUnits(kMicrosPerSecond);
        overlay_->sceneMicros[drawList_[n].index] = wrapSub(reading, mark);
        mark = reading;
    }
}

FrameRate Application::setPreRollRate(const FrameRate& rate) {
    const FrameRate previous = preRollRate_;
    preRollRate_ = rate;
    return previous;
}

FrameObserver* Application::setObserver(FrameObserver* observer) {
    FrameObserver* const previous = observer_;
    observer_ = observer;
    return previous;
}

FrameTimer* Application::setRenderTimer(FrameTimer* timer) {
    FrameTimer* const previous = renderTimer_ == &timer_ ? nullptr : renderTimer_;
    renderTimer_ = timer ? timer : &timer_;
    return previous;
}

void Application::end() {
    window_.kill();
    music_.stop();
}

} // namespace dp
