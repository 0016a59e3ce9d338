// Any bytes as script.txt through `demoplayer --check --strict` with the real scene types: the
// compiler's diagnostics, the checker's look at the whole presentation (parameter tables, did-
// you-mean, slide overlaps, times, textures, files) and the printing. No crash, no read past a
// line or a field, no hang; every printed line ends in a line break.
#include "ScriptFolder.h"
#include "data/FileSystem.h"
#include "effects/BuiltinScenes.h"
#include "effects/DebugOverlay.h"
#include "platform/MessageBox.h"
#include "scene/SceneRegistry.h"
#include "script/ScriptCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = fuzzing::makeScriptFolder("fuzz_check");
    if (!fuzzing::writeScript(folder, data, size)) return 0;
    auto registry = std::make_unique<dp::SceneRegistry>();
    dp::registerBuiltinScenes(*registry);
    const dp::SceneDescription* always[] = {&dp::debugOverlayDescription()};
    dp::CheckOptions options;
    options.strict = true;
    options.alwaysPresent = always;
    std::FILE* out = std::tmpfile();
    if (!out) return 0;
    dp::MessageLayer reporter;
    reporter.setStream(out);
    const int status = dp::checkScript(*registry, folder.c_str(), options, reporter);
    if (status != 0 && status != 1) std::abort();
    // The output is whole lines, the last one the summary.
    const long length = std::ftell(out);
    if (length <= 0) std::abort();
    std::fseek(out, length - 1, SEEK_SET);
    if (std::fgetc(out) != '\n') std::abort();
    std::fclose(out);
    return 0;
}
