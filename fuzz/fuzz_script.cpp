// Any bytes as script.txt through the compiler, then through the timeline at a spread of
// times and a jump's catch-up to some of them: no crash, no read past a line or a field, no
// overflow, and every record points at an instance and keeps its texts terminated inside their
// fields.
#include "ScriptFolder.h"
#include "data/FileSystem.h"
#include "platform/MessageBox.h"
#include "scene/SceneRegistry.h"
#include "script/Script.h"
#include "texture/TextureServer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace {

// Takes every parameter without looking at it, so the fuzzer exercises the script code only.
class SilentScene final : public dp::Scene {
  public:
    std::int32_t init(std::int32_t, dp::FileSystem*) override { return 0; }
    std::int32_t render(std::int32_t) override { return 0; }
    // The result follows the input's lengths: "abc" with "de" gives 1 + 0, so the calling code
    // meets zero and nonzero returns alike.
    std::int32_t setupString(const char* paramName, const char* text) override {
        return touch(paramName) + touch(text);
    }
    std::int32_t commandString(const char* paramName, const char* text) override {
        return touch(paramName) + touch(text);
    }
    std::int32_t setupFloat(const char* paramName, float) override { return touch(paramName); }
    std::int32_t commandFloat(const char* paramName, float) override { return touch(paramName); }

  private:
    // strlen walks to the terminator, so a text that lacks one is read past its end, where the
    // address sanitizer can see it. Returning a bit of the length keeps the call from being
    // dropped as unused. The text must not be null.
    static std::int32_t touch(const char* text) { return std::int32_t(std::strlen(text) & 1); }
};

std::unique_ptr<dp::Scene> createSilent() {
    return std::make_unique<SilentScene>();
}

// Looks only at the field's own bytes: an empty text passes at byte 0, while 16 characters filling
// a 16-byte field abort. Pass sizeof of the array itself, not of a pointer.
void requireTerminated(const char* field, std::size_t size) {
    if (!std::memchr(field, 0, size)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = fuzzing::makeScriptFolder("fuzz_script");
    // The types once, the instances of each input cleared after it: a fresh registry (70 KB of
    // type slots) cleared on every input cost more than many a compile.
    static dp::SceneRegistry* const registry = [] {
        auto* made = new dp::SceneRegistry;
        for (const char* type : {"Clear", "Fader", "Quad", "Probe"})
            made->registerType(type, createSilent);
        return made;
    }();
    struct Clear {
        ~Clear() { registry->clearInstances(); }
    } clearAfter;
    if (!fuzzing::writeScript(folder, data, size)) return 0;
    dp::TextureBindingCache bindings;
    dp::TextureServer textures(bindings);
    dp::FileSystem scriptFiles;
    dp::FileSystem assetFiles;
    scriptFiles.open(dp::FileSystem::kDirectory, folder.c_str(), nullptr);
    assetFiles.open(dp::FileSystem::kDirectory, folder.c_str(), nullptr);
    scriptFiles.reader().open("script.txt");

    dp::MessageLayer messages;
    messages.setDialogsEnabled(false);
    messages.setEcho(false);
    dp::Script script(registry, &textures, messages);
    script.compile(scriptFiles.reader(), &assetFiles);

    requireTerminated(script.settings().title, sizeof script.settings().title);
    requireTerminated(script.settings().musicFile, sizeof script.settings().musicFile);
    if (script.eventTable().size() != std::size_t(script.eventCount())) std::abort();
    if (script.slideTable().size() != std::size_t(script.slideCount())) std::abort();
    for (const dp::TimelineEvent* e : script.eventTable()) {
        if (!e->scene) std::abort();
        requireTerminated(e->paramName, sizeof e->paramName);
        requireTerminated(e->textValue, sizeof e->textValue);
    }
    for (const dp::Slide* s : script.slideTable()) {
        if (!s->scene) std::abort();
        requireTerminated(s->paramName, sizeof s->paramName);
    }

    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    for (std::int32_t t : {kMin, -1, 0, 1, 250, 1000, 5000, 60000, kMax - 1, kMax})
        script.runTimeline(t);
    // A jump's catch-up over the same records, rewound, to times as far apart.
    for (std::int32_t end : {kMin, 0, 1, 5000, kMax}) {
        script.rewind();
        script.catchUp(end);
    }
    return 0;
}
