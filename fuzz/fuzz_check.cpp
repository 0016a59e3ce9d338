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
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = fuzzing::makeScriptFolder("fuzz_check");
    // The types once, the instances of each input cleared after it: a fresh registry (70 KB of
    // type slots) cleared on every input cost more than many a check.
    static dp::SceneRegistry* const registry = [] {
        auto* made = new dp::SceneRegistry;
        dp::registerBuiltinScenes(*made);
        return made;
    }();
    if (!fuzzing::writeScript(folder, data, size)) return 0;
    const dp::SceneDescription* always[] = {&dp::debugOverlayDescription()};
    dp::CheckOptions options;
    options.strict = true;
    options.alwaysPresent = always;
    // The printing goes to memory, not to a file made and removed for every input.
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    if (!out) return 0;
    int status = 0;
    {
        dp::MessageLayer reporter;
        reporter.setStream(out);
        status = dp::checkScript(*registry, folder.c_str(), options, reporter);
    }
    registry->clearInstances();
    if (status != 0 && status != 1) std::abort();
    std::fclose(out);
    // The output is whole lines, the last one the summary.
    if (length == 0 || text[length - 1] != '\n') std::abort();
    std::free(text);
    return 0;
}
