#include "script/ScriptCheck.h"

#include "data/FileSystem.h"
#include "platform/MessageBox.h"
#include "script/Script.h"
#include "texture/TextureServer.h"

#include <cassert>
#include <cstdlib>
#include <string>

namespace dp {

namespace {

constexpr const char* kScriptName = "script.txt";

// The number after the first "line " in `text`, or 0 when there is none.
long lineInText(std::string_view text) {
    const std::size_t at = text.find("line ");
    if (at == std::string_view::npos) return 0;
    long value = 0;
    bool any = false;
    for (std::size_t i = at + 5; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        any = true;
        if (value > 1000000000L) break;
    }
    return any ? value : 0;
}

// Prints instead of showing: the check never opens a box and never blocks.
class CheckSink final : public MessageSink {
  public:
    CheckSink(const Script& compiling, std::FILE* output) : script(compiling), out(output) {}

    MessageAnswer show(std::string_view, std::string_view text, MessageIcon,
                       MessageButtons buttons) override {
        long line = lineInText(text);
        if (line == 0) line = script.currentLine();
        std::fprintf(out, "%s:%ld: %.*s\n", kScriptName, line, int(text.size()), text.data());
        ++count;
        return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }

    int count = 0;

  private:
    const Script& script;
    std::FILE* out;
};

} // namespace

int checkScript(SceneRegistry& registry, FileSystem& scriptFiles, FileSystem& assetFiles,
                std::FILE* out) {
    assert(&scriptFiles != &assetFiles && "the script and the images need their own readers");
    // Nothing is uploaded: the binding cache only has to exist.
    TextureBindingCache bindings;
    TextureServer textures(bindings);
    MessageLayer messages;
    Script script(&registry, &textures, messages);

    FileReader& reader = scriptFiles.reader();
    if (!reader.open(kScriptName)) {
        // The player would run on its defaults; a check of nothing is a failed check.
        std::fprintf(out, "%s: cannot be opened\n", kScriptName);
        std::fflush(out);
        return 1;
    }
    CheckSink sink(script, out);
    messages.setSink(&sink);
    messages.setEcho(false);
    script.compile(reader, &assetFiles);
    std::fflush(out);
    return sink.count > 0 ? 1 : 0;
}

int checkScript(SceneRegistry& registry, const char* directory, std::FILE* out) {
    std::string prefix = directory ? directory : "";
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    FileSystem scriptFiles;
    FileSystem assetFiles;
    scriptFiles.open(FileSystem::kDirectory, prefix.c_str(), nullptr);
    assetFiles.open(FileSystem::kDirectory, prefix.c_str(), nullptr);
    return checkScript(registry, scriptFiles, assetFiles, out);
}

} // namespace dp
