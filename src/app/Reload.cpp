#include "app/Reload.h"

#include "app/Application.h"
#include "app/PlaybackControl.h"
#include "core/Diagnostic.h"
#include "data/FileSystem.h"
#include "platform/FileWatcher.h"
#include "platform/MessageBox.h"
#include "scene/SceneRegistry.h"
#include "script/Script.h"
#include "texture/TextureServer.h"

#include <memory>

namespace dp {

namespace {

constexpr const char* kScriptName = "script.txt";

// Faults as records (the compiler, the image decoders), and anything still shown as a message.
class Collector final : public DiagnosticSink, public MessageSink {
  public:
    void report(const Diagnostic& diagnostic) override {
        if (diagnostic.severity == Severity::Error) lines.push_back(formatDiagnostic(diagnostic));
    }
    MessageAnswer show(std::string_view, std::string_view text, MessageIcon,
                       MessageButtons buttons) override {
        lines.push_back(std::string(kScriptName) + ": error: " + std::string(text));
        return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }
    std::vector<std::string> lines;
};

// The script compiled into objects of its own, nothing uploaded: its errors.
std::vector<std::string> checkFiles(const SceneRegistry& types, const PresentationFiles& files) {
    FileReader& reader = files.script->reader();
    if (!reader.open(kScriptName, Application::kMaxScriptBytes))
        return {std::string(kScriptName) + ": error: cannot be opened"};
    auto registry = std::make_unique<SceneRegistry>();
    registry->registerTypesOf(types);
    TextureBindingCache bindings;
    TextureServer textures(bindings);
    registry->setSceneServices(&textures, nullptr);
    MessageLayer messages;
    Script script(registry.get(), &textures, messages);
    Collector collector;
    script.setDiagnostics(&collector);
    messages.setSink(&collector);
    messages.setEcho(false);
    script.compile(reader, files.assets);
    return collector.lines;
}

} // namespace

ReloadResult reloadPresentation(Application& app, const PresentationFiles& files) {
    ReloadResult result;
    if (!files.archive.empty())
        for (FileSystem* fs : {files.script, files.assets, files.music})
            fs->reopenArchive(files.archive.c_str());
    result.messages = checkFiles(app.registry(), files);
    if (!result.messages.empty()) return result;
    app.rebuild(*files.script, kScriptName);
    result.reloaded = true;
    return result;
}

Reloader::Reloader(Application& app, const PresentationFiles& files, PlaybackControl& control,
                   FileWatcher* watcher, std::FILE* report)
    : app_(app), files_(files), control_(control), watcher_(watcher), report_(report) {
    control_.reload = [this] { reload(); };
    control_.watch = [this](std::int32_t realMs) { poll(realMs); };
}

void Reloader::reload() {
    pending_ = false;
    const ReloadResult result = reloadPresentation(app_, files_);
    if (result.reloaded) {
        ++reloads;
        note_.clear();
        if (report_) std::fprintf(report_, "demoplayer: reloaded\n");
    } else {
        ++failures;
        for (const std::string& line : result.messages)
            if (report_) std::fprintf(report_, "%s\n", line.c_str());
        note_ = "[reload failed: " + result.messages.front() + "]";
    }
    if (report_) std::fflush(report_);
    control_.setTitleNote(note_.c_str());
}

void Reloader::poll(std::int32_t realMs) {
    if (watcher_ && watcher_->changed()) {
        pending_ = true;
        dueAt_ = realMs + kQuietMs;
    }
    if (pending_ && realMs - dueAt_ >= 0) reload();
}

} // namespace dp
