// What a jump's catch-up (Script::catchUp) costs for one slide of the Helix camera, which
// picks its set-ups by exact numbers on the way and so cannot take only the slide's last
// value: a slide from set-up 1 to 7 over a second, an hour and 27 hours, caught up to its end.
// Without a window: the script is compiled from a temporary folder, and the scenes are only
// handed their parameters.
//
//   ./build/bench/bench_catch_up
#include "data/FileSystem.h"
#include "effects/BuiltinScenes.h"
#include "platform/MessageBox.h"
#include "scene/SceneRegistry.h"
#include "script/Script.h"
#include "texture/TextureServer.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace dp;

void BM_CatchUpCameraSlide(benchmark::State& state) {
    const auto span = std::int32_t(state.range(0));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bench_catch_up_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "script.txt") << "declare \"HelixScene\", \"helix\"\nshow 0, helix, 1\n"
                                         << "slide 0, helix, \"cam\", 1, 7, " << span << "\n";
    SceneRegistry registry;
    registerBuiltinScenes(registry);
    TextureBindingCache bindings;
    TextureServer textures(bindings);
    FileSystem files;
    files.open(FileSystem::kDirectory, (folder.string() + "/").c_str(), nullptr);
    files.reader().open("script.txt");
    MessageLayer messages;
    messages.setDialogsEnabled(false);
    messages.setEcho(false);
    Script script(&registry, &textures, messages);
    script.compile(files.reader(), &files);
    std::filesystem::remove_all(folder);
    if (script.slideCount() != 1) {
        state.SkipWithError("the script did not compile");
        return;
    }
    for (auto _ : state) {
        script.rewind();
        script.catchUp(span + 1);
    }
}
BENCHMARK(BM_CatchUpCameraSlide)
    ->Arg(1000)
    ->Arg(3600000)
    ->Arg(97200000)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
