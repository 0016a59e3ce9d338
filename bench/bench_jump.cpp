// What an author waits for in --edit, on the bundled sample in a hidden window (an X server or
// SDL's offscreen driver): a seek (Application::jumpTo: scenes restarted, timeline caught up,
// the trail's pre-roll rendered, the module rendered forward to the new time) and a reload
// (the script checked, then scenes, textures, overlay and music made again, then the jump).
// Each iteration ends with glFinish, so the pre-roll's drawing is counted. The CPU column is the
// whole process's (llvmpipe's rasterizer threads too, where the pre-roll's work is done): near
// or above the wall time, it shows a jump computing, not waiting. As in edit mode the module is
// rendered whole once after loading (not timed for seeks; a reload of the unchanged piece keeps
// that render). Reads the sample's loose files from the build folder (the sample target makes
// them), and the ten-minute script of 3,600 timeline lines made from it (tools/mklongsample),
// where a seek's cost shows whether it grows with the time and the lines.
//
//   xvfb-run -a ./build/bench/bench_jump
#include "app/Application.h"
#include "app/EngineContext.h"
#include "app/Reload.h"
#include "data/FileSystem.h"
#include "effects/BuiltinScenes.h"
#include "platform/AudioOutput.h"
#include "platform/GL.h"
#include "platform/HiddenWindowBackend.h"
#include "platform/TickSource.h"
#include "platform/WindowBackendSdl.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace dp;

// One prepared and begun application on the sample, for all iterations of one benchmark.
struct SampleRun {
    explicit SampleRun(bool started = true, const char* folder = DP_SAMPLE_DIR "/") : hidden(sdl) {
        registerBuiltinScenes(engine.registry);
        app = std::make_unique<Application>(hidden, ticks, audio, engine);
        app->setWindowMode(WindowMode::Windowed);
        app->setVsync(false);
        // As in edit mode: once the module is rendered whole, jumps copy from there (not for
        // the fresh start, a viewer's).
        app->setEditMode(started);
        for (FileSystem* files : {&scriptFiles, &assetFiles, &musicFiles})
            files->open(FileSystem::kDirectory, folder, nullptr);
        if (started && prepare()) app->begin(0);
    }
    ~SampleRun() {
        if (ready && !ended) app->end();
    }
    bool prepare() {
        ready = app->prepare(scriptFiles, "script.txt", assetFiles, musicFiles);
        if (ready) app->waitForModuleRender();
        return ready;
    }

    EngineContext engine;
    SdlWindowBackend sdl{true};
    HiddenWindowBackend hidden;
    SteppedTickSource ticks{60};
    NullAudioOutput audio;
    FileSystem scriptFiles{engine.archives};
    FileSystem assetFiles{engine.archives};
    FileSystem musicFiles{engine.archives};
    std::unique_ptr<Application> app;
    bool ready = false;
    bool ended = false;
};

// Argument: the time jumped to. Each iteration jumps there from 1 s before it, as an author
// stepping back and forth does; the module is rendered forward from its start every time.
void seek(benchmark::State& state, const char* folder) {
    SampleRun run(true, folder);
    if (!run.ready) {
        state.SkipWithError("no GL window");
        return;
    }
    const auto target = std::int32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        run.app->jumpTo(target - 1000);
        run.app->frame();
        gl.Finish();
        state.ResumeTiming();
        run.app->jumpTo(target);
        gl.Finish();
    }
}
void BM_Seek(benchmark::State& state) {
    seek(state, DP_SAMPLE_DIR "/");
}
// The title, the helix, the trails (old pictures keep 0.8 and 0.6 of their share per frame),
// the credits, the end (the longest forward render of the module).
void atSampleMoments(benchmark::internal::Benchmark* b) {
    for (std::int64_t t : {4000, 12000, 30000, 66000, 40000, 76000})
        b->Arg(t);
    b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}
BENCHMARK(BM_Seek)->Apply(atSampleMoments);

// The ten-minute script near its start, in its middle and near its end; at 595000 the trail of
// one copy shows, at 590000 none does.
void BM_SeekLong(benchmark::State& state) {
    seek(state, DP_LONG_SAMPLE_DIR "/");
}
BENCHMARK(BM_SeekLong)
    ->Arg(5000)
    ->Arg(300000)
    ->Arg(590000)
    ->Arg(595000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// What the same moment cost before there was a seek: a fresh start at the time, as a restart
// with --start gives (the window made, the script compiled, textures decoded and uploaded,
// scenes initialised, then the same way to the time and the first frame).
void BM_FreshStart(benchmark::State& state) {
    const auto target = std::int32_t(state.range(0));
    for (auto _ : state) {
        SampleRun run(false);
        if (!run.prepare()) {
            state.SkipWithError("no GL window");
            break;
        }
        run.app->begin(target);
        run.app->frame();
        gl.Finish();
        state.PauseTiming();
        run.app->end();
        run.ended = true;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FreshStart)->Apply(atSampleMoments);

// Argument: the time the reload happens at.
void BM_Reload(benchmark::State& state) {
    SampleRun run;
    if (!run.ready) {
        state.SkipWithError("no GL window");
        return;
    }
    PresentationFiles files;
    files.script = &run.scriptFiles;
    files.assets = &run.assetFiles;
    files.music = &run.musicFiles;
    run.app->jumpTo(std::int32_t(state.range(0)));
    for (auto _ : state) {
        const ReloadResult result = reloadPresentation(*run.app, files);
        if (!result.reloaded) {
            state.SkipWithError("the sample's script did not reload");
            break;
        }
        gl.Finish();
    }
}
BENCHMARK(BM_Reload)
    ->Arg(4000)
    ->Arg(30000)
    ->Arg(76000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
