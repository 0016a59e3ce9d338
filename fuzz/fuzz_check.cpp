// Any bytes as script.txt through `demoplayer --check --strict` with the real scene types: the
// compiler's diagnostics, the checker's look at the whole presentation (parameter tables, did-
// you-mean, slide overlaps, times, textures, files) and the printing. No crash, no read past a
// line or a field, no hang; every printed line ends in a line break.
#include "data/FileSystem.h"
#include "effects/BuiltinScenes.h"
#include "effects/DebugOverlay.h"
#include "scene/SceneRegistry.h"
#include "script/ScriptCheck.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

const std::string& workFolder() {
    static const std::string folder = [] {
        std::string path = "/tmp/fuzz_check_" + std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(path);
        // One real picture, so "loadtexture" and texture names can succeed as well as fail.
        static const unsigned char tga[] = {0, 0, 2, 0, 0, 0,  0, 0, 0, 0, 0,
                                            0, 1, 0, 1, 0, 24, 0, 1, 2, 3};
        if (std::FILE* f = std::fopen((path + "t.tga").c_str(), "wb")) {
            std::fwrite(tga, 1, sizeof tga, f);
            std::fclose(f);
        }
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& folder = workFolder();
    if (std::FILE* f = std::fopen((folder + "script.txt").c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    auto registry = std::make_unique<dp::SceneRegistry>();
    dp::registerBuiltinScenes(*registry);
    const dp::SceneDescription* always[] = {&dp::debugOverlayDescription()};
    dp::CheckOptions options;
    options.strict = true;
    options.alwaysPresent = always;
    std::FILE* out = std::tmpfile();
    if (!out) return 0;
    const int status = dp::checkScript(*registry, folder.c_str(), options, out);
    if (status != 0 && status != 1) std::abort();
    // The output is whole lines, the last one the summary.
    const long length = std::ftell(out);
    if (length <= 0) std::abort();
    std::fseek(out, length - 1, SEEK_SET);
    if (std::fgetc(out) != '\n') std::abort();
    std::fclose(out);
    return 0;
}
