// The spine of the player: owns the texture server, the presentation clock, the window, the
// music and the script; prepare reads the script and opens the window and the music, run plays
// frames until Escape or a closed window.
//
// The platform services are injected (window backend, tick source, audio output), so the same
// loop runs live (SDL), in tests (null window, stepped clock, null audio) and in offline
// capture (stepped clock, offscreen window, frames read back through a FrameObserver). None of
// them is owned, and neither is the engine context: its registry holds the scenes (every scene
// created after construction receives this application's texture server and the context's GL
// state cache), its message layer shows the messages.
//
// One frame: one window message; quit (presented, nothing rendered) on the quit state or
// Escape; F12 shows/hides the overlay and Space switches its list, each through the 300 ms
// toggle rule; the active scenes collected by layer 0..255 (ties in table order); the timeline
// run for the frame's time; each collected scene still active rendered at its time and timed
// in microseconds; the overlay over everything while shown; the swap. No allocation per frame.
#pragma once

#include "platform/AudioOutput.h"
#include "platform/FrameTimer.h"
#include "platform/GLWindow.h"
#include "platform/MusicPlayer.h"
#include "script/Script.h"
#include "texture/TextureServer.h"

#include <cstdint>
#include <memory>

namespace dp {

class DebugOverlay;
class FileSystem;
class Scene;
class SceneRegistry;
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

class Application {
  public:
    static constexpr std::int32_t kMaxDrawList = 512;
    static constexpr std::int32_t kToggleInterval = 300;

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
    // False once the quit frame has been presented.
    bool frame();
    void end();

    bool initScenes();
    bool toggleKeyAccepted(std::int32_t key, std::int32_t now);
    void startMusic(FileReader& reader, std::int32_t musicType);

    // Application settings beside the script's.
    WindowMode windowMode = WindowMode::FromScript;
    FrameObserver* observer = nullptr;
    // A window size instead of the script's when both are above 0 (offline runs). The
    // picture is the largest of the script's shape that fits it, black bars around, unless
    // `stretchToSize` (then the picture is the whole window); prepare stores the picture's
    // size in the script, so the scenes see it too.
    std::int32_t sizeOverrideWidth = 0;
    std::int32_t sizeOverrideHeight = 0;
    bool stretchToSize = false;
    // The clock the scenes' render times are read from: the presentation clock, unless a
    // caller that steps the presentation clock wants real render times (the benchmark).
    FrameTimer* renderTimer = &timer;

    // Declared in construction order: context, texture server, clock, window, music, script.
    EngineContext& context;
    TextureServer textureServer;
    FrameTimer timer;
    GLWindow window;
    AudioOutput& output;
    MusicPlayer music;
    Script script;
    SceneRegistry& registry;
    FileSystem* assetFileSystem = nullptr;
    FileSystem* musicFileSystem = nullptr;
    bool musicLoaded = false;

    // Key-toggle state: one per application, and there is one application per process.
    std::int32_t lastToggleKey = -1;
    std::int32_t nextToggleTime = -kToggleInterval;

    // Loop state, valid between begin and end.
    struct DrawEntry {
        Scene* scene;
        std::int32_t index;
    };
    std::unique_ptr<DebugOverlay> overlay;
    std::int32_t runStart = 0;
    std::int32_t previousTime = 0;
    DrawEntry drawList[kMaxDrawList] = {};
    std::int32_t drawCount = 0;
    std::int64_t framesRun = 0;
    std::int32_t lastFrameTime = 0;

  private:
    void collectDrawList();
    void renderDrawList(std::int32_t now);
};

} // namespace dp
