// What the editor panel of --edit costs a frame, on the bundled sample in a hidden window of
// 1280 x 800 (an X server or SDL's offscreen driver, llvmpipe without a GPU), at 30 s.
//
// BM_PanelShownHiddenAbsent runs one application through rounds of three blocks, their order
// turned each round: the panel shown, the panel hidden (Tab), and no panel at all (a viewer's
// frame; the edit session is taken down for it). Each block jumps to 30 s and steps the clock
// 1/60 s a frame (the scenes draw every frame), leaves out its first frames (the font, the
// picture's new room) and times each of the rest, ended with glFinish so the panel's drawing is
// counted: the wall time, the main thread's CPU time (what the panel itself does: ImGui and the
// vertex arrays handed to the driver; other work on a loaded machine does not count) and the
// process's (llvmpipe's threads too: the panel's pixels). Each block gives its median frame; a
// cost is the median over the rounds of a block's median minus the other's in the same round,
// so a load that changes during the run falls out. `allocs/frame` counts operator new of the
// whole process (llvmpipe's threads included) over the shown blocks' timed frames, the hidden's
// and the absent's.
//
//   xvfb-run -a ./build/bench/bench_panel --benchmark_filter=PanelShown
//   LP_NUM_THREADS=2 xvfb-run -a taskset -c 0,1 ./build/bench/bench_panel ...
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <time.h>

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

enum class Panel { Absent, Hidden, Shown };
constexpr int kPanels = 3;
constexpr const char* kPanelNames[kPanels] = {"absent", "hidden", "shown"};

double cpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double wallMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// What one frame took, by each clock.
enum Clock { kWall, kThread, kProcess, kClocks };
constexpr const char* kClockNames[kClocks] = {"wall", "thread", "process"};

void BM_PanelShownHiddenAbsent(benchmark::State& state) {
    const int rounds = int(state.range(0));
    const int framesPerBlock = int(state.range(1));
    constexpr int kWarmFrames = 8;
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
    app.setPanelRoom(EditorPanel::kInspectorWidth, EditorPanel::kStripHeight);
    app.begin(30000);

    // [panel][clock]: each block's median frame, in round order.
    std::vector<double> medians[kPanels][kClocks];
    long long allocs[kPanels] = {};
    long long timedFrames[kPanels] = {};
    std::unique_ptr<EditorSession> editor;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (int k = 0; k < kPanels; ++k) {
                const auto panel = Panel((round + k) % kPanels);
                const auto p = std::size_t(panel);
                if (panel == Panel::Absent) {
                    editor.reset();
                    app.window().setPictureInset(0, 0);
                } else {
                    if (!editor) editor = std::make_unique<EditorSession>(app, control, ticks);
                    editor->panel().setShown(panel == Panel::Shown);
                }
                app.jumpTo(30000);
                std::vector<double> frameMs[kClocks];
                for (int f = 0; f < kWarmFrames + framesPerBlock; ++f) {
                    const bool timed = f >= kWarmFrames;
                    const long long allocsBefore = allocations.load();
                    const double wall = wallMs();
                    const double thread = cpuMs(CLOCK_THREAD_CPUTIME_ID);
                    const double process = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
                    control.beforeFrame();
                    app.frame();
                    gl.Finish();
                    if (!timed) {
                        ticks.advanceMs(16);
                        continue;
                    }
                    frameMs[kWall].push_back(wallMs() - wall);
                    frameMs[kThread].push_back(cpuMs(CLOCK_THREAD_CPUTIME_ID) - thread);
                    frameMs[kProcess].push_back(cpuMs(CLOCK_PROCESS_CPUTIME_ID) - process);
                    allocs[p] += allocations.load() - allocsBefore;
                    ++timedFrames[p];
                    ticks.advanceMs(16);
                }
                for (int c = 0; c < kClocks; ++c)
                    medians[p][std::size_t(c)].push_back(median(frameMs[c]));
            }
        }
    }
    // The rounds' differences: shown against hidden (the panel's cost), hidden against absent
    // (what a hidden panel costs).
    const auto cost = [&](Panel a, Panel b, int c) {
        std::vector<double> differences;
        for (int r = 0; r < rounds; ++r)
            differences.push_back(medians[std::size_t(a)][std::size_t(c)][std::size_t(r)] -
                                  medians[std::size_t(b)][std::size_t(c)][std::size_t(r)]);
        return median(differences);
    };
    for (int c = 0; c < kClocks; ++c) {
        for (int p = 0; p < kPanels; ++p)
            state.counters[std::string(kPanelNames[p]) + "_" + kClockNames[c] + "_ms"] =
                median(medians[p][std::size_t(c)]);
        state.counters[std::string("panel_cost_") + kClockNames[c] + "_ms"] =
            cost(Panel::Shown, Panel::Hidden, c);
        state.counters[std::string("hidden_cost_") + kClockNames[c] + "_ms"] =
            cost(Panel::Hidden, Panel::Absent, c);
    }
    for (int p = 0; p < kPanels; ++p)
        state.counters[std::string(kPanelNames[p]) + "_allocs/frame"] =
            timedFrames[p] > 0 ? double(allocs[p]) / double(timedFrames[p]) : 0;
    editor.reset();
    app.end();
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

// 15 rounds of 3 blocks of 40 timed frames: 1,800 timed frames.
BENCHMARK(BM_PanelShownHiddenAbsent)
    ->Args({15, 40})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
