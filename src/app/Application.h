// The spine of the player: owns the texture server, the presentation clock, the window, the
// music and the script; prepare reads the script and opens the window and the music, run plays
// frames until Escape or a closed window.
//
// The platform services are injected (window backend, tick source, audio output), so the same
// loop runs live (SDL), in tests (null window, stepped clock, null audio) and in offline
// capture (stepped clock, offscreen window, frames read back through a FrameObserver). None of
// them is owned, and neither is the engine context: its registry holds the scenes (every scene
// created after construction receives this application's texture server and the context's GL
// state cache), its reporter (MessageLayer) says every message.
//
// A frame renders the active scenes by layer (ties in table order) and allocates nothing.
// Paused, the scenes render once and the window shows that picture again (GLWindow::holdPicture),
// as a capture has it: rendering again would grow a motion blur's trail. F12 and Space toggle
// on the wall clock, which runs on while the presentation clock stands or jumps back.
//
// A jump to time t (a start override, a capture from t, an author's seek or reload) builds the
// state a fresh start at t builds, always by the same steps (jumpTo): every scene restarted,
// the timeline rewound, then caught up as the runs of every millisecond before the pre-roll
// would leave it (Script::catchUp, at the cost of the records, not of the time), then a short
// pre-roll: the frames of the last kPreRollFrames frame times before
// t on a stepped clock at preRollRate, whose timeline runs and of which the last ones are
// rendered (never presented) as far as a shown scene builds on earlier frames: from the
// frame on which the remaining frames no longer cover its framesOfHistory, and only up to the
// last such scene in the draw list (what lies over it leaves no trace). The music is positioned
// where an uninterrupted run has it at t: a stream at t, a module at t minus the script's own start
// (it starts from its beginning at that time), rendered forward beside the pre-roll (a start at
// t begins it before the scenes' start, the upload and the window's show) or, in edit mode,
// copied from a whole render once that is done (MusicPlayer::keepModuleRendered).
#pragma once

#include "app/FrameRate.h"
#include "audio/AudioClock.h"

#include "audio/MusicPlayer.h"
#include "platform/AudioOutput.h"
#include "platform/FrameTimer.h"
#include "platform/GLWindow.h"
#include "platform/MessageBox.h"
#include "scene/SceneRegistry.h"
#include "script/Script.h"
#include "texture/TextureServer.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace dp {

class DebugOverlay;
class FileSystem;
class Scene;
struct EngineContext;

// Told about every rendered frame just before it is presented (offline capture reads the
// frame back here; tests record the frame times).
class FrameObserver {
  public:
    virtual ~FrameObserver() = default;
    virtual void frameRendered(std::int32_t now) = 0;
};

// Ends run without a key press: after `maxFrames` frames (negative: no limit), or after the
// first frame whose time is at or past `stopTime` (when `stopAtTime` is set).
struct RunLimits {
    std::int64_t maxFrames = -1;
    bool stopAtTime = false;
    std::int32_t stopTime = 0;
};

enum class WindowMode { FromScript, Windowed, Fullscreen };

// Drawn into the window after the picture is composed, before the observer and the swap (the
// editor panel of --edit; a viewer's run and a capture have none).
class FramePanel {
  public:
    virtual ~FramePanel() = default;
    virtual void drawPanel(std::int32_t now) = 0;
};

// Free: the presentation time is the tick clock since the start. Audio: it follows the music as
// the audio output plays it (AudioClock.h); without music it falls back to the free clock.
enum class ClockSource { Free, Audio };

// A presentation made beside the running one: scenes declared, textures decoded, the script's
// records made; nothing initialised or uploaded. A reload compiles the files into one, once, and
// swaps it in when that found no error (Application::rebuild); else it is dropped.
struct PresentationDraft {
    // The scene types of `types`; the textures bind through `bindings` once taken over.
    PresentationDraft(const SceneRegistry& types, TextureBindingCache& bindings);
    PresentationDraft(const PresentationDraft&) = delete;
    PresentationDraft& operator=(const PresentationDraft&) = delete;

    SceneRegistry scenes;
    TextureServer textures;
    // Silent: whoever compiles into the draft gives the script a sink of its own.
    MessageLayer messages;
    Script script;
};

class Application {
  public:
    static constexpr std::int32_t kMaxDrawList = 512;
    // Whole-file budgets of what prepare reads, checked before anything is allocated: a script
    // is text of a few kilobytes; the music is held whole for the run.
    static constexpr std::int64_t kMaxScriptBytes = dp::kMaxScriptBytes;
    static constexpr std::int64_t kMaxMusicBytes = std::int64_t(128) << 20;
    static constexpr std::int32_t kToggleInterval = 300;
    // The longest pre-roll; a jump renders only as many of these frames as the shown scenes
    // keep history (Scene::framesOfHistory).
    static constexpr std::int32_t kPreRollFrames = 30;

    Application(WindowBackend& windowBackend, TickSource& ticks, AudioOutput& audioOutput,
                EngineContext& engine);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    ~Application();

    // Compiles the script, opens the window, opens the audio output and loads the music.
    // False when the window cannot be created (its message has been shown): end the program.
    bool prepare(FileSystem& scriptFileSystem, const char* scriptName, FileSystem& assetFiles,
                 FileSystem& musicFiles);
    // Plays until Escape or a closed window (or a limit); returns the exit status, 0.
    int run(std::int32_t startOverride, const RunLimits& limits = {});

    // run in three steps, for callers that drive frames themselves.
    void begin(std::int32_t startOverride);
    // begin with the run's first clock reading given: `runStart`, entered as a jump (timeline
    // caught up, pre-roll) when `jump` is set, else as the script's own start.
    // begin(s) is beginAt(s != 0 ? s : the script's start time, s != 0).
    void beginAt(std::int32_t runStart, bool jump);
    // False once the quit frame has been presented.
    bool frame();
    // The clock's frame time passes without a picture (a capture in parts, before its own first
    // frame): the timeline runs as frame() runs it, and once a scene has kept history since
    // begin, every frame renders unseen up to the last such scene still shown, so that the
    // state it carries (a trail's picture, across its hidden spans too) is an uninterrupted
    // run's.
    void stepUnseen();
    void end();

    // Between begin and end: the next frame shows time `t` (0 or later), with the state and
    // the music of a fresh start there. Pause and the window stay as they are.
    // With `draft` the trail's pre-roll is skipped (a scrub while the button is held; the
    // release makes the exact jump).
    void jumpTo(std::int32_t t, bool draft = false);
    // Between begin and end: `draft` (compiled from the files as they are now, without an
    // error) in place of the running presentation, at the same time, paused or not as it was:
    // its scenes, textures and records taken over, then initialised and uploaded, the model and
    // the music read. The draft is left empty.
    void rebuild(PresentationDraft& draft);
    // An empty draft with this application's scene types, for rebuild.
    std::unique_ptr<PresentationDraft> newDraft();
    // A loop's end reached (--loop's duration, or an author's loop): back to `t` as jumpTo
    // goes there, except that music which looped there itself (setLoopAtDuration,
    // setLoopRange) is left to play on.
    void loopBack(std::int32_t t);
    // An author's loop from `from` to `to` (presentation times; `to` at or below `from`: none,
    // and --loop's applies again): the music wraps in the pull of the output that reaches `to`.
    void setLoopRange(std::int32_t from, std::int32_t to);
    // The clock stops (the frames go on showing the same time) and the music pauses with it.
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    // The time the next frame shows, unless something jumps first.
    std::int32_t clockNow();
    // Where an uninterrupted run's music is at presentation time `t`, in milliseconds from
    // the music's beginning.
    std::int32_t musicTimeAt(std::int32_t t) const;

    bool initScenes();
    bool toggleKeyAccepted(std::int32_t key, std::int32_t now);
    void startMusic(FileReader& reader, std::int32_t musicType);

    // Application settings beside the script's, made before prepare (window mode, vsync, size)
    // or before begin (pause, pre-roll rate).
    void setWindowMode(WindowMode mode) { windowMode_ = mode; }
    void setVsync(bool enabled) { window_.setVsync(enabled); }
    // A window whose frames read back fast (a capture; see GLWindow::setOpaqueAlpha).
    void setOpaqueAlpha(bool enabled) { window_.setOpaqueAlpha(enabled); }
    // A window size instead of the script's when both are above 0 (offline runs). The
    // picture is the largest of the script's shape that fits it, black bars around, unless
    // `stretch` (then the picture is the whole window); prepare stores the picture's size in
    // the script, so the scenes see it too.
    void setSizeOverride(std::int32_t width, std::int32_t height, bool stretch = false) {
        sizeOverrideWidth_ = width;
        sizeOverrideHeight_ = height;
        stretchToSize_ = stretch;
    }
    // --loop (before begin): the music goes on from the script's start once it has played to
    // the duration, in the same pull of the output, so the loop leaves no gap in the sound.
    void setLoopAtDuration(bool loop) { loopAtDuration_ = loop; }
    // Edit mode's panel (not owned; null for none), and the room it takes beside the picture:
    // the window opens that much wider and taller than the picture (before prepare).
    void setPanel(FramePanel* panel) { panel_ = panel; }
    void setPanelRoom(std::int32_t right, std::int32_t bottom) {
        panelRoomRight_ = right;
        panelRoomBottom_ = bottom;
    }
    // begin opens paused: the first frames show the start time, the music waits.
    void setStartPaused(bool paused) { startPaused_ = paused; }
    void setClockSource(ClockSource source) { clockSource_ = source; }
    // With the audio clock: the picture this much later than the sound (negative: earlier).
    void setAudioOffset(std::int32_t ms) { audioOffsetMs_ = ms; }
    // The stepped clock a jump's pre-roll renders on: a live run's 60 frames/s, or an offline
    // run's own rate. Returns the previous one.
    FrameRate setPreRollRate(const FrameRate& rate);
    // Told about every rendered frame (not owned; null for none). Returns the previous one.
    FrameObserver* setObserver(FrameObserver* observer);
    // The clock the scenes' render times are read from: the presentation clock (null), or one
    // a caller that steps the presentation clock gives for real render times (the benchmark).
    // Returns the previous one (null for the presentation clock).
    FrameTimer* setRenderTimer(FrameTimer* timer);
    // Edit mode: the overlay takes its font and pictures from the program where the files lack
    // them, and a module is kept rendered whole for the jumps (before prepare).
    void setEditMode(bool edit) {
        editMode_ = edit;
        music_.setKeepModuleRendered(edit);
    }
    // A live run: the textures the first frame does not bind are uploaded after it, not
    // before (what is shown is the same; the first picture comes sooner).
    void setUploadsAfterFirstFrame(bool after) { uploadsAfterFirstFrame_ = after; }
    // Waits until the module kept for the jumps is rendered whole (benchmarks, tests).
    void waitForModuleRender() { music_.waitForModuleRender(); }

    struct DrawEntry {
        Scene* scene;
        std::int32_t index;
    };

    Script& script() { return script_; }
    const Script& script() const { return script_; }
    // How many rebuilds swapped the script's records: the new ones may sit where the old did.
    std::uint32_t rebuilds() const { return rebuilds_; }
    // The script's start setting: where the music's beginning lies on the clock.
    std::int32_t scriptStart() const { return script_.settings().startTime; }
    GLWindow& window() { return window_; }
    // The engine's reporter: every box and notice of the run goes through it.
    MessageLayer& messages();
    const GLWindow& window() const { return window_; }
    const MusicPlayer& music() const { return music_; }
    TextureServer& textureServer() { return textureServer_; }
    FrameTimer& timer() { return timer_; }
    const SceneRegistry& registry() const { return registry_; }
    FileSystem* musicFileSystem() const { return musicFileSystem_; }
    bool musicLoaded() const { return musicLoaded_; }

    // Loop state, valid between begin and end: the overlay, the run's first clock reading,
    // the scenes collected for the current frame, the frames run and the last frame's time.
    DebugOverlay* overlay() const { return overlay_.get(); }
    std::int32_t runStart() const { return runStart_; }
    std::span<const DrawEntry> drawList() const { return {drawList_, std::size_t(drawCount_)}; }
    std::int64_t framesRun() const { return framesRun_; }
    std::int32_t lastFrameTime() const { return lastFrameTime_; }
    // The frame times come from the music (the audio clock found some to follow).
    bool followingMusic() const { return followingMusic_; }

  private:
    // The overlay made, every scene and the overlay initialised, the textures uploaded.
    void initPresentation();
    // The uploads still pending (all, or those after the first frame), then the heap's trim.
    void finishLoading();
    void collectDrawList();
    // Every scene told the picture's size (before the first render sets it from the window).
    void sizeScenes(std::int32_t width, std::int32_t height);
    // The first `entries` of the draw list (all by default); `unseen` for a pre-roll frame.
    void renderDrawList(std::int32_t now, std::int32_t entries = kMaxDrawList, bool unseen = false);
    // jumpTo after the restart: the steps a start override takes on freshly initialised scenes.
    // With `musicBegun` the music's move to t was begun already (beginMusicMove).
    void enterTime(std::int32_t t, bool draft = false, bool musicBegun = false);
    // The music's move to where an uninterrupted run has it at t, begun on a worker where it
    // renders a module forward, and finished (the new place taken, playing) by
    // finishMusicMove; in between nothing loads, moves or loops the music.
    void beginMusicMove(std::int32_t t);
    void finishMusicMove();
    // Arms the music's loop (setLoopAtDuration) from where it plays now.
    void armMusicLoop();
    // Picks the clock for the time from t on: the music when --clock audio has some to follow.
    void followMusicFrom(std::int32_t t);
    // One frame of the pre-roll; `remaining` frames are left before the jump's time, this one
    // included. True once it rendered.
    bool preRollFrame(std::int32_t time, std::int32_t remaining, bool rendering);

    EngineContext& context_;
    // Declared in construction order: texture server, clock, window, music, script.
    TextureServer textureServer_;
    FrameTimer timer_;
    GLWindow window_;
    AudioOutput& output_;
    MusicPlayer music_;
    AudioClock audioClock_;
    Script script_;
    SceneRegistry& registry_;
    FileSystem* assetFileSystem_ = nullptr;
    FileSystem* musicFileSystem_ = nullptr;
    bool musicLoaded_ = false;
    // The allocator's thresholds are held from the first load on (HeapTuning.h).
    bool heapThresholdsHeld_ = false;
    bool uploadsAfterFirstFrame_ = false;
    bool uploadsPending_ = false;

    WindowMode windowMode_ = WindowMode::FromScript;
    std::int32_t sizeOverrideWidth_ = 0;
    std::int32_t sizeOverrideHeight_ = 0;
    bool stretchToSize_ = false;
    bool startPaused_ = false;
    bool loopAtDuration_ = false;
    std::int32_t loopFrom_ = 0;
    std::int32_t loopTo_ = 0;
    // The next enterTime leaves the music where it is (it looped there itself).
    bool musicStays_ = false;
    // A move of the music begun and not yet finished, and its worker.
    bool musicMoving_ = false;
    std::thread musicWork_;
    ClockSource clockSource_ = ClockSource::Free;
    std::int32_t audioOffsetMs_ = 0;
    FrameRate preRollRate_;
    FrameObserver* observer_ = nullptr;
    FrameTimer* renderTimer_ = &timer_;
    FramePanel* panel_ = nullptr;
    std::int32_t panelRoomRight_ = 0;
    std::int32_t panelRoomBottom_ = 0;

    // Key-toggle state: one per application, and there is one application per process. The
    // key clock is the tick source's own time since construction.
    FrameTimer keyClock_;
    std::int32_t lastToggleKey_ = -1;
    std::int32_t nextToggleTime_ = -kToggleInterval;

    std::unique_ptr<DebugOverlay> overlay_;
    std::int32_t runStart_ = 0;
    std::int32_t previousTime_ = 0;
    DrawEntry drawList_[kMaxDrawList] = {};
    std::int32_t drawCount_ = 0;
    std::int64_t framesRun_ = 0;
    std::int32_t lastFrameTime_ = 0;
    // By instance: the scene has kept history since begin (stepUnseen).
    std::vector<std::uint8_t> keptHistory_;
    bool paused_ = false;
    std::int32_t pausedAt_ = 0;
    // This paused frame's picture is kept by the window (holdPicture).
    bool pictureHeld_ = false;
    bool editMode_ = false;
    std::uint32_t rebuilds_ = 0;
    // The frame times come from audioClock_ (decided at every start, jump and resume).
    bool followingMusic_ = false;
    bool clockNoticeGiven_ = false;
};

} // namespace dp
