// What the editor panel of --edit costs a frame, on the bundled sample in a hidden window of
// 1280 x 800 (an X server or SDL's offscreen driver, llvmpipe without a GPU), at 30 s: the frame
// with the panel shown against the same frame with it hidden (Tab), and the frame of a run
// without any panel (a viewer's). Each iteration is one frame (the panel's turn, the keys, the
// frame) ended with glFinish, so the panel's drawing is counted. The clock advances 1/60 s a
// frame from 30 s, so the scenes draw every frame. The counters give the heap allocations a
// frame makes (operator new of the whole process, llvmpipe's threads included).
//
//   xvfb-run -a ./build/bench/bench_panel
#include "app/Application.h"
#include "app/EditorSession.h"
#include "app/EngineContext.h"
#include "app/PlaybackControl.h"
#include "data/FileSystem.h"
#include "effects/BuiltinScenes.h"
#include "platform/AudioOutput.h"
#include "platform/GL.h"
#include "platform/HiddenWindowBackend.h"
#include "platform/TickSource.h"
#include "platform/WindowBackendSdl.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

std::atomic<long long> allocations{0};

} // namespace

// The counting operator new takes its memory from malloc, so its delete frees it (gcc's check
// cannot see the pair through inlined library code).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using namespace dp;

enum class Panel { None, Hidden, Shown };

void frames(benchmark::State& state, Panel panel) {
    EngineContext engine;
    SdlWindowBackend sdl{true};
    HiddenWindowBackend hidden(sdl);
    SteppedTickSource ticks{60000};
    NullAudioOutput audio;
    registerBuiltinScenes(engine.registry);
    FileSystem scriptFiles{engine.archives};
    FileSystem assetFiles{engine.archives};
    FileSystem musicFiles{engine.archives};
    for (FileSystem* files : {&scriptFiles, &assetFiles, &musicFiles})
        files->open(FileSystem::kDirectory, DP_SAMPLE_DIR "/", nullptr);
    Application app(hidden, ticks, audio, engine);
    app.setWindowMode(WindowMode::Windowed);
    app.setVsync(false);
    app.setEditMode(true);
    app.window().setRequestedClientSize(1280, 800);
    if (!app.prepare(scriptFiles, "script.txt", assetFiles, musicFiles)) {
        state.SkipWithError("no GL window");
        return;
    }
    app.waitForModuleRender();
    PlaybackOptions options;
    options.edit = true;
    PlaybackControl control(app, ticks, options);
    std::unique_ptr<EditorSession> editor;
    if (panel != Panel::None) {
        app.setPanelRoom(EditorPanel::kInspectorWidth, EditorPanel::kStripHeight);
        editor = std::make_unique<EditorSession>(app, control, ticks);
        editor->panel().setShown(panel == Panel::Shown);
    }
    app.begin(30000);
    for (int i = 0; i < 30; ++i) { // settle: the panel's font and lanes are made once
        control.beforeFrame();
        app.frame();
        ticks.advanceMs(16);
    }
    gl.Finish();
    long long frames = 0;
    const long long before = allocations.load();
    for (auto _ : state) {
        control.beforeFrame();
        app.frame();
        gl.Finish();
        ticks.advanceMs(16);
        ++frames;
        if (app.clockNow() > 40000) {
            state.PauseTiming();
            app.jumpTo(30000);
            state.ResumeTiming();
        }
    }
    state.counters["allocs/frame"] =
        frames > 0 ? double(allocations.load() - before) / double(frames) : 0;
    editor.reset();
    app.end();
}

void BM_FrameWithoutPanel(benchmark::State& state) {
    frames(state, Panel::None);
}
void BM_FramePanelHidden(benchmark::State& state) {
    frames(state, Panel::Hidden);
}
void BM_FramePanelShown(benchmark::State& state) {
    frames(state, Panel::Shown);
}
// A seek while the strip is dragged: the draft jump (no trail pre-roll) and the exact one on
// release, to the time given from 1 s before it, as Application::jumpTo(t, draft) makes them.
void seek(benchmark::State& state, bool draft) {
    EngineContext engine;
    SdlWindowBackend sdl{true};
    HiddenWindowBackend hidden(sdl);
    SteppedTickSource ticks{60000};
    NullAudioOutput audio;
    registerBuiltinScenes(engine.registry);
    FileSystem scriptFiles{engine.archives};
    FileSystem assetFiles{engine.archives};
    FileSystem musicFiles{engine.archives};
    for (FileSystem* files : {&scriptFiles, &assetFiles, &musicFiles})
        files->open(FileSystem::kDirectory, DP_SAMPLE_DIR "/", nullptr);
    Application app(hidden, ticks, audio, engine);
    app.setWindowMode(WindowMode::Windowed);
    app.setVsync(false);
    app.setEditMode(true);
    if (!app.prepare(scriptFiles, "script.txt", assetFiles, musicFiles)) {
        state.SkipWithError("no GL window");
        return;
    }
    app.waitForModuleRender();
    app.begin(0);
    const auto target = std::int32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        app.jumpTo(target - 1000, draft);
        app.frame();
        gl.Finish();
        state.ResumeTiming();
        app.jumpTo(target, draft);
        app.frame();
        gl.Finish();
    }
    app.end();
}
void BM_DraftSeekAndFrame(benchmark::State& state) {
    seek(state, true);
}
void BM_ExactSeekAndFrame(benchmark::State& state) {
    seek(state, false);
}
// Without a trail (the title, the helix alone, the credits), and in the trail at 30 s.
BENCHMARK(BM_DraftSeekAndFrame)
    ->Arg(4000)
    ->Arg(12000)
    ->Arg(45000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ExactSeekAndFrame)
    ->Arg(4000)
    ->Arg(12000)
    ->Arg(45000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_FrameWithoutPanel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FramePanelHidden)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FramePanelShown)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

BENCHMARK_MAIN();
