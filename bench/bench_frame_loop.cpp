// The main loop's own cost per frame, without drawing: the 256-layer collection over the scene
// table, the timeline, the microsecond readings around every render and the present, with the
// recording window, a stepped clock and GL calls that do nothing.
#include "app/Application.h"
#include "app/EngineContext.h"
#include "data/FileSystem.h"
#include "platform/AudioOutput.h"
#include "platform/GL.h"
#include "platform/TickSource.h"
#include "platform/WindowBackendNull.h"
#include "scene/SceneRegistry.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace dp;

class IdleScene final : public Scene {
  public:
    std::int32_t init(std::int32_t, FileSystem*) override { return 0; }
    std::int32_t render(std::int32_t time) override {
        benchmark::DoNotOptimize(time);
        return 0;
    }
};

std::unique_ptr<Scene> makeIdle() {
    return std::make_unique<IdleScene>();
}

// Arguments: scenes in the table, how many of them are shown (spread over the layers).
void BM_Frame(benchmark::State& state) {
    const GLApi saved = gl;
    gl = nullGLApi(); // the engine's own work, no driver
    NullWindowBackend backend;
    backend.recordSwaps = false;
    SteppedTickSource ticks(1000000);
    NullAudioOutput audio;
    auto engine = std::make_unique<EngineContext>();
    SceneRegistry* registry = &engine->registry;
    registry->registerType("Idle", &makeIdle);
    {
        Application app(backend, ticks, audio, *engine);
        FileSystem files;
        files.open(FileSystem::kDirectory, "/nonexistent/", nullptr);
        if (!app.prepare(files, "script.txt", files, files)) {
            state.SkipWithError("no window");
            gl = saved;
            return;
        }
        const auto scenes = std::int32_t(state.range(0));
        const auto shown = std::int32_t(state.range(1));
        for (std::int32_t i = 0; i < scenes; ++i) {
            registry->createInstance("Idle", ("s" + std::to_string(i)).c_str());
            Scene* scene = registry->instance(i);
            scene->active = i < shown;
            scene->layer = (i * 37) % 256;
        }
        app.begin(0);
        for (auto _ : state) {
            ticks.advance(16667);
            benchmark::DoNotOptimize(app.frame());
        }
        state.counters["drawn"] = double(app.drawList().size());
        app.end();
    }
    gl = saved;
}
BENCHMARK(BM_Frame)->Args({0, 0})->Args({16, 16})->Args({255, 16})->Args({255, 255});

} // namespace

BENCHMARK_MAIN();
