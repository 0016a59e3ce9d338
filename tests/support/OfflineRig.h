// What the offline-run tests share: a scratch folder, a scene that paints its own clock, and
// an application over a stepped clock and the null audio output, prepared from a script in
// the folder, with either the recording window (no GL needed) or a hidden SDL window.
#pragma once

#include "app/Application.h"
#include "app/EngineContext.h"
#include "data/FileSystem.h"
#include "effects/BuiltinScenes.h"
#include "platform/AudioOutput.h"
#include "platform/GL.h"
#include "platform/HiddenWindowBackend.h"
#include "platform/TickSource.h"
#include "platform/WindowBackendNull.h"
#include "platform/WindowBackendSdl.h"
#include "scene/SceneRegistry.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace dp::test {

class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& tag) {
        static std::atomic<int> serial{0};
        path =
            std::filesystem::temp_directory_path() / ("dp_offline_" + std::to_string(::getpid()) +
                                                      "_" + tag + "_" + std::to_string(serial++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path / name, std::ios::binary) << text;
    }
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        std::ofstream(path / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::filesystem::path path;
};

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Clears to a red level that shows the time it is rendered at: (time / 10) / 255, so a pixel
// tells the scene's clock (timer offsets included) to 10 ms.
class ClockColourScene final : public Scene {
  public:
    std::int32_t init(std::int32_t, FileSystem*) override { return 0; }
    std::int32_t render(std::int32_t time) override {
        gl.ClearColor(float((time / 10) & 255) / 255.0f, 0.0f, 0.0f, 0.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return 0;
    }
};

inline std::unique_ptr<Scene> makeClockColour() {
    return std::make_unique<ClockColourScene>();
}

// One application for one offline run; `window` is the backend the application draws through.
// With a `sink` (a test's MessageRecorder) the run's messages go there instead of stderr.
class OfflineRig {
  public:
    OfflineRig(WindowBackend& window, std::int64_t ticksPerSecond, const ScratchFolder& folder,
               MessageSink* sink = nullptr)
        : OfflineRig(window, ticksPerSecond, folder.path, sink) {}
    // Over the loose files of any folder (the built sample's, for one).
    OfflineRig(WindowBackend& window, std::int64_t ticksPerSecond,
               const std::filesystem::path& folder, MessageSink* sink = nullptr)
        : ticks(ticksPerSecond) {
        if (sink) {
            engine.messages.setSink(sink);
            engine.messages.setEcho(false);
        }
        registerBuiltinScenes(engine.registry);
        engine.registry.registerType("ClockColour", &makeClockColour);
        app = std::make_unique<Application>(window, ticks, audio, engine);
        app->setWindowMode(WindowMode::Windowed);
        app->setVsync(false);
        const std::string prefix = folder.string() + "/";
        for (FileSystem* files : {&scriptFiles, &assetFiles, &musicFiles})
            files->open(FileSystem::kDirectory, prefix.c_str(), nullptr);
    }

    bool prepare() { return app->prepare(scriptFiles, "script.txt", assetFiles, musicFiles); }

    EngineContext engine;
    SteppedTickSource ticks;
    NullAudioOutput audio;
    FileSystem scriptFiles;
    FileSystem assetFiles;
    FileSystem musicFiles;
    std::unique_ptr<Application> app;
};

// The window the program uses for offline runs: SDL (an X server, or SDL's offscreen driver
// with EGL where there is none), never shown.
struct HiddenSdlWindow {
    SdlWindowBackend sdl{true};
    HiddenWindowBackend hidden{sdl};
};

} // namespace dp::test
