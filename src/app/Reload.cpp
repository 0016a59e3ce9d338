/*
 * Checks the presentation's files into a draft and, when the check finds no error, has the
 * Application rebuild from that draft. Reloader ties this to the live run: it hooks itself into
 * PlaybackControl, collects changes from the file watcher until they settle, and sends each
 * check's result to the reporter, the message list and the window title. The check enters the
 * presentation's folder with chdir, which changes the working directory of the whole process.
 */
#include "app/Reload.h"

#include "app/Application.h"
#include "app/PlaybackControl.h"
#include "core/Diagnostic.h"
#include "data/FileSystem.h"
#include "platform/FileWatcher.h"
#include "platform/MessageBox.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace dp {

namespace {

constexpr const char* kScriptName = "script.txt";

// Goes through the list once per severity, so an error is chosen even when warnings stand before
// it.
const Diagnostic* firstShown(const CheckReport& check) {
    for (const Severity wanted : {Severity::Error, Severity::Warning})
        for (const Diagnostic& d : check.diagnostics)
            if (d.severity == wanted) return &d;
    return nullptr;
}

} // namespace

CheckReport checkPresentationFiles(PresentationDraft& draft, const PresentationFiles& files) {
    if (!files.directory.empty() && ::chdir(files.directory.c_str()) != 0) {
        CheckReport failed;
        Diagnostic d;
        d.file = kScriptName;
        d.text = "cannot be opened";
        d.hint = "cannot enter the folder '" + files.directory + "': " + std::strerror(errno);
        failed.diagnostics.push_back(std::move(d));
        // The count is set by hand because reloadPresentation decides by it alone; at 0 it would
        // go on to rebuild from an empty draft.
        failed.errors = 1;
        return failed;
    }
    // The overlay's files are not looked for: edit mode has its own copies where they lack.
    const CheckOptions options;
    // Declared outside the `if` because `music` may point to it until the check returns.
    FileSystem ownMusic;
    FileSystem* music = files.checkMusic;
    if (!music) {
        ownMusic.open(FileSystem::kDirectory, files.script->reader().prefix(), nullptr);
        music = &ownMusic;
    }
    return checkPresentationInto(draft.script, draft.textures, *files.script, *files.assets, *music,
                                 options);
}

ReloadResult reloadPresentation(Application& app, const PresentationFiles& files) {
    ReloadResult result;
    // The result can be dropped: checkPresentationFiles enters the folder again and reports a
    // failure.
    if (!files.directory.empty()) (void)::chdir(files.directory.c_str());
    if (!files.archive.empty())
        for (FileSystem* fs : {files.script, files.assets, files.music, files.checkMusic})
            if (fs) fs->reopenArchive(files.archive.c_str());
    // The check's compile is the reload's only one: what it made is swapped in.
    auto draft = app.newDraft();
    result.check = checkPresentationFiles(*draft, files);
    // Returns before the running presentation is rebuilt, and the draft is discarded. Warnings
    // alone do not stop a reload.
    if (result.check.errors > 0) return result;
    app.rebuild(*draft);
    result.reloaded = true;
    return result;
}

std::string checkTitleNote(const CheckReport& check, bool failed) {
    const Diagnostic* first = firstShown(check);
    if (!first) return failed ? "[reload failed]" : "";
    std::string note =
        std::string("[") + (failed ? "reload failed: " : "") + formatDiagnostic(*first);
    // The counts include the diagnostic already shown, hence the 1 taken off: one error and two
    // warnings give "(+2 more)".
    const std::size_t more = check.errors + check.warnings - 1;
    if (more > 0) note += " (+" + std::to_string(more) + " more)";
    return note + "]";
}

Reloader::Reloader(Application& app, const PresentationFiles& files, PlaybackControl& control,
                   FileWatcher* watcher, MessageLayer& reporter)
    : app_(app), files_(files), control_(control), watcher_(watcher), reporter_(reporter) {
    // Both hooks hold `this`, so the Reloader must stay where it is and outlive the control's last
    // call to them.
    control_.reload = [this] { reload(); };
    control_.watch = [this](std::int32_t realMs) { poll(realMs); };
}

void Reloader::print(const CheckReport& check) {
    // `messages` gets every line in full; only the reporter's output below is shortened.
    messages.clear();
    for (const Diagnostic& d : check.diagnostics)
        messages.push_back(formatDiagnostic(d));
    // Files an archive cannot give for one reason (a damaged one fails every member after the
    // damage): the first few lines, then one for the rest.
    constexpr std::size_t kSameReasonShown = 3;
    const auto& list = check.diagnostics;
    for (std::size_t i = 0; i < list.size();) {
        // Counts neighbours with the same hint and severity. Diagnostics without a hint are never
        // grouped.
        std::size_t same = 1;
        while (!list[i].hint.empty() && i + same < list.size() &&
               list[i + same].hint == list[i].hint && list[i + same].severity == list[i].severity)
            ++same;
        // Four alike are all printed, since a summary would replace just one line; five give three
        // lines and "2 more lines the same".
        const std::size_t shown = same > kSameReasonShown + 1 ? kSameReasonShown : same;
        for (std::size_t k = 0; k < shown; ++k)
            reporter_.print(formatDiagnostic(list[i + k]));
        if (shown < same)
            reporter_.print(formatMessage("%s: %s: %zu more lines the same (%s)",
                                          list[i].file.c_str(), severityName(list[i].severity),
                                          same - shown, list[i].hint.c_str()));
        i += same;
    }
}

void Reloader::reportStartup() {
    auto draft = app_.newDraft();
    const CheckReport check = checkPresentationFiles(*draft, files_);
    print(check);
    // The control keeps only the pointer, so the text lives in a member, and each new text has to
    // be followed by setTitleNote.
    note_ = checkTitleNote(check, false);
    control_.setTitleNote(note_.c_str());
}

void Reloader::reload() {
    // A reload by key also covers a change still waiting for its quiet time, which would otherwise
    // reload a second time.
    pending_ = false;
    const ReloadResult result = reloadPresentation(app_, files_);
    print(result.check);
    if (result.reloaded) {
        ++reloads;
        reporter_.notice("reloaded");
    } else {
        ++failures;
    }
    note_ = checkTitleNote(result.check, !result.reloaded);
    control_.setTitleNote(note_.c_str());
}

void Reloader::poll(std::int32_t realMs) {
    if (watcher_ && watcher_->changed()) {
        pending_ = true;
        // Each further change moves the time on: changes seen at 1000 and 1100 ms make the reload
        // due at 1250, not 1150.
        dueAt_ = realMs + kQuietMs;
    }
    if (pending_ && realMs - dueAt_ >= 0) reload();
}

} // namespace dp
