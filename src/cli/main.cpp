// Program entry: reads the command line, builds the application and its three file systems,
// registers the scene types, opens the data, prepares and runs the presentation.
//
// --capture and --benchmark play the same presentation offline (Capture.h, Benchmark.h).
//
// Exit status: 0 after Escape or a closed window, 1 when the window cannot be created, 2 for a
// bad command line, 3 when an offline run cannot do its work. DIR becomes the working directory, so
// data.pak and loose files are found in it; a file or folder given with --archive, --capture or
// --ffmpeg is taken from where the program was started.
#include "app/Application.h"
#include "app/EditorSession.h"
#include "app/EngineContext.h"
#include "app/PlaybackControl.h"
#include "app/Reload.h"
#include "cli/CommandLine.h"
#include "cli/TimelineListing.h"
#include "core/Diagnostic.h"
#include "data/FileSystem.h"
#include "data/Secret.h"
#include "effects/BuiltinScenes.h"
#include "effects/DebugOverlay.h"
#include "offline/Benchmark.h"
#include "offline/Capture.h"
#include "offline/CaptureJobs.h"
#include "offline/CaptureParts.h"
#include "offline/CaptureStop.h"
#include "offline/FrameBudget.h"
#include "offline/OfflineData.h"
#include "platform/AudioOutputSdl.h"
#include "platform/FileWatcher.h"
#include "platform/GLDriverPreload.h"
#include "platform/HiddenWindowBackend.h"
#include "platform/MessageBox.h"
#include "platform/TickSource.h"
#include "platform/WindowBackendSdl.h"
#include "scene/SceneRegistry.h"
#include "script/ScriptCheck.h"
#include "starter/Starter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

int usageError(dp::MessageLayer& messages, const std::string& text) {
    messages.notice(text);
    return dp::kExitUsage;
}

// Offline capture and tests may ask for SDL's invisible drivers; a live run never falls back
// to them silently.
bool headlessRequested() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

std::string fromStartFolder(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char here[4096];
    return getcwd(here, sizeof here) ? std::string(here) + "/" + path : path;
}

// Counts what the presentation reports in an offline run, where nobody answers a box: a
// question gets the answer of a run without dialogs.
class ReportCounter final : public dp::MessageSink {
  public:
    dp::MessageAnswer show(std::string_view, std::string_view, dp::MessageIcon,
                           dp::MessageButtons buttons) override {
        ++count;
        return buttons == dp::MessageButtons::YesNo ? dp::MessageAnswer::Yes
                                                    : dp::MessageAnswer::Ok;
    }
    std::int64_t count = 0;
};

// Edit mode prints the checker's lines instead: the compile's own messages would repeat them
// in the message boxes' older words.
class DroppedDiagnostics final : public dp::DiagnosticSink {
  public:
    void report(const dp::Diagnostic&) override {}
};

// A start past the presentation's end (its duration) starts at the end, with a notice.
std::int32_t startWithinPresentation(dp::MessageLayer& messages, const dp::ScriptSettings& settings,
                                     std::int32_t startMs) {
    if (settings.duration <= 0 || startMs <= settings.duration) return startMs;
    messages.notice(dp::formatMessage(
        "--start %d lies past the presentation's end (%d ms, its duration): starting at the end",
        int(startMs), int(settings.duration)));
    return settings.duration;
}

void wipe(std::string& secret) {
    dp::wipeSecret(secret.data(), secret.size());
    secret.clear();
}

} // namespace

int main(int argc, char** argv) {
    using namespace dp;

    // Outlives everything below: the application, the file systems and the scenes use it, and
    // every message of the run goes through its reporter.
    EngineContext engine;
    CommandLine options;
    std::string error;
    if (!parseCommandLine(argc, argv, options, error)) return usageError(engine.messages, error);
    if (options.help) {
        std::fputs(helpText(), stdout);
        return kExitOk;
    }
    if (options.listDevices) return listDevices(stdout) ? kExitOk : kExitNoWindow;
    if (options.version) {
        std::printf("demoplayer %s\n", DP_VERSION);
        return kExitOk;
    }
    if (options.makeNew) {
        if (!writeStarter(options.newDirectory, error)) {
            engine.messages.notice("--new: " + error);
            return kExitOfflineFailed;
        }
        std::printf("demoplayer: a starter presentation is in %s: play it with 'demoplayer %s', "
                    "edit its script.txt with 'demoplayer --edit %s' running\n",
                    options.newDirectory.c_str(), options.newDirectory.c_str(),
                    options.newDirectory.c_str());
        return kExitOk;
    }
    if (options.join) {
        JoinOptions join;
        join.ffmpeg = options.offline.ffmpeg;
        join.force = options.offline.force;
        return joinCommand(options.joinOutput, options.joinParts, join, engine.messages);
    }
    // A picture size the machine cannot afford is refused before anything of its size is made.
    if (!checkFrameBudget(options.offline, error)) {
        engine.messages.notice(error);
        return kExitOfflineFailed;
    }
    // A run that opens a window loads the GL driver beside reading the presentation.
    std::optional<GLDriverPreload> driverPreload;
    if (!options.check && !options.timeline) driverPreload.emplace();
    // An author in edit mode reads messages on stderr and in the title, never in a box.
    if (!options.dialogs || options.playback.edit) engine.messages.setDialogsEnabled(false);

    std::string password;
    bool havePassword = false;
    if (!options.passwordFile.empty()) {
        if (!readPasswordFile(options.passwordFile, password))
            return usageError(engine.messages, "cannot read the password file '" +
                                                   options.passwordFile +
                                                   "': " + std::strerror(errno));
        havePassword = true;
    } else if (const char* fromEnvironment = std::getenv("DEMOPLAYER_PASSWORD")) {
        password = fromEnvironment;
        havePassword = true;
    }

    // Paths on the command line are taken from where the program was started, not from DIR.
    std::string archive = options.archive;
    if (options.archiveGiven) archive = fromStartFolder(archive);
    options.offline.outputDir = fromStartFolder(options.offline.outputDir);
    if (options.offline.ffmpeg.find('/') != std::string::npos)
        options.offline.ffmpeg = fromStartFolder(options.offline.ffmpeg);
    // --jobs runs parts of this program from where it was started, then joins them.
    if (options.offline.mode == OfflineMode::Capture && options.offline.partCount == 0) {
        const std::int32_t jobs = captureJobs(options.offline.jobs);
        if (jobs < options.offline.jobs)
            engine.messages.notice(formatMessage("--jobs %d: this process may use %d cores, so %d",
                                                 int(options.offline.jobs), int(usableCores()),
                                                 int(jobs)));
        if (jobs > 1)
            return captureJobsCommand(std::vector<std::string>(argv + 1, argv + argc),
                                      options.offline, jobs, engine.messages);
    }
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0)
        return usageError(engine.messages, "cannot enter the directory '" + options.directory +
                                               "': " + std::strerror(errno));
    // Edit mode holds DIR by its path: a reload enters it again (it may have been replaced).
    std::string editDirectory;
    if (options.playback.edit) {
        char here[4096];
        if (getcwd(here, sizeof here)) editDirectory = here;
    }

    // Offline runs play on a stepped clock, in a window that is never shown, into an audio
    // output that the capture pulls; they never wait for a click on a message box.
    const OfflineOptions& offline = options.offline;
    const bool offlineRun = offline.mode != OfflineMode::None;
    if (offlineRun) engine.messages.setDialogsEnabled(false);
    SdlWindowBackend windowBackend(headlessRequested() || offlineRun);
    HiddenWindowBackend hiddenBackend(windowBackend);
    SdlTickSource ticks;
    SteppedTickSource steppedTicks(offline.rate.numerator);
    SdlAudioOutput audioOutput;
    audioOutput.deviceName = options.audioDevice;
    audioOutput.messages = &engine.messages;
    NullAudioOutput pulledAudio;

    auto app = std::make_unique<Application>(
        offlineRun ? static_cast<WindowBackend&>(hiddenBackend) : windowBackend,
        offlineRun ? static_cast<TickSource&>(steppedTicks) : ticks,
        offlineRun ? static_cast<AudioOutput&>(pulledAudio) : audioOutput, engine);
    app->setWindowMode(offlineRun ? WindowMode::Windowed : options.windowMode);
    app->setVsync(options.vsync && !offlineRun);
    app->setOpaqueAlpha(offline.mode == OfflineMode::Capture);
    app->setSizeOverride(offline.width, offline.height, offline.stretch);
    app->window().setDisplay(options.display);
    // An author's jumps copy the module from a whole render; F12 has built-in pictures.
    app->setEditMode(options.playback.edit);
    // Offline runs play on the stepped clock: the capture's sound follows it sample by sample.
    if (!offlineRun) app->setClockSource(options.clock);
    app->setAudioOffset(options.audioOffsetMs);
    app->window().setDesktopFullscreen(options.windowMode == WindowMode::Fullscreen);
    if (options.pixelPerfect) app->window().setScaling(PictureScaling::PixelPerfect);
    auto scriptFileSystem = std::make_unique<FileSystem>(engine.archives);
    auto assetFileSystem = std::make_unique<FileSystem>(engine.archives);
    auto musicFileSystem = std::make_unique<FileSystem>(engine.archives);
    // Edit mode's checker reads the music through a reader of its own.
    auto checkMusicFileSystem = std::make_unique<FileSystem>(engine.archives);
    for (FileSystem* files : {scriptFileSystem.get(), assetFileSystem.get(), musicFileSystem.get(),
                              checkMusicFileSystem.get()})
        files->setMessages(&engine.messages);
    registerBuiltinScenes(engine.registry);

    // Without the archive each file system falls back to loose files in DIR.
    const char* key = havePassword ? password.c_str() : nullptr;
    scriptFileSystem->open(FileSystem::kArchive, archive.c_str(), key);
    assetFileSystem->open(FileSystem::kArchive, archive.c_str(), key);
    musicFileSystem->open(FileSystem::kArchive, archive.c_str(), key);
    if (options.playback.edit)
        checkMusicFileSystem->open(FileSystem::kArchive, archive.c_str(), key);
    // A missing archive means loose files; one that is there but cannot be read is said so.
    const std::string archiveName = options.archiveGiven ? options.archive : archive;
    if (offlineRun) {
        const OfflineDataCheck data =
            checkOfflineData(*scriptFileSystem, archiveName, key, "script.txt");
        if (!data.usable) {
            wipe(password);
            if (!data.why.empty()) engine.messages.notice(data.why);
            return kExitOfflineFailed;
        }
    } else if (const FileProblem problem = scriptFileSystem->archiveProblem();
               problem != FileProblem::None && problem != FileProblem::Missing) {
        engine.messages.notice(formatMessage(
            "cannot read the archive '%s': %s; playing loose files", archiveName.c_str(),
            describeFileProblem(problem, scriptFileSystem->archiveError(), kMaxArchiveBytes)
                .c_str()));
    }
    wipe(password);
    if (options.looseFirst)
        for (FileSystem* files : {scriptFileSystem.get(), assetFileSystem.get(),
                                  musicFileSystem.get(), checkMusicFileSystem.get()})
            files->setLooseFirst(true);

    if (options.check) {
        const SceneDescription* always[] = {&debugOverlayDescription()};
        CheckOptions check;
        check.strict = options.strict;
        check.alwaysPresent = always;
        if (options.archiveGiven) check.givenArchive = options.archive.c_str();
        check.looseBesideArchive = true;
        return checkScript(engine.registry, *scriptFileSystem, *assetFileSystem, *musicFileSystem,
                           check, stderr);
    }

    if (options.timeline)
        return printTimeline(engine.registry, *scriptFileSystem, *assetFileSystem,
                             *musicFileSystem);

    // A video capture that cannot finish (no ffmpeg, a file in the way) says so before the
    // window opens. From here on SIGINT and SIGTERM stop the capture, and every message the
    // presentation reports is counted: a capture of a script with errors fails.
    const bool part = offline.mode == OfflineMode::Capture && offline.partCount > 0;
    CaptureTarget target = part ? partTarget(offline) : captureTarget(offline);
    std::string digest;
    if (part && !presentationDigest(archive, offline.outputDir, digest, error)) {
        engine.messages.notice(error);
        return kExitOfflineFailed;
    }
    std::optional<CaptureStop> captureStop;
    ReportCounter reports;
    if (offline.mode == OfflineMode::Capture) {
        if (!checkCaptureTarget(target, error)) {
            engine.messages.notice(error);
            return kExitOfflineFailed;
        }
        captureStop.emplace();
        target.stop = &*captureStop;
        engine.messages.setSink(&reports);
        if (!offline.ignoreErrors) target.errorsReported = [&reports] { return reports.count; };
    }

    DroppedDiagnostics dropped;
    if (options.playback.edit) {
        app->script().setDiagnostics(&dropped);
        if (options.panel)
            app->setPanelRoom(EditorPanel::kInspectorWidth, EditorPanel::kStripHeight);
    }
    if (!app->prepare(*scriptFileSystem, "script.txt", *assetFileSystem, *musicFileSystem)) {
        if (*windowBackend.lastError()) engine.messages.notice(windowBackend.lastError());
        return kExitNoWindow;
    }

    if (offlineRun && offline.width > 0 &&
        !checkDriverLimit(offline.width, offline.height, error)) {
        engine.messages.notice(error);
        return kExitOfflineFailed;
    }
    int status = kExitOk;
    if (offline.mode == OfflineMode::Capture) {
        if (part)
            status = capturePartCommand(*app, steppedTicks, pulledAudio, offline, target, digest);
        else
            status = captureCommand(*app, steppedTicks, pulledAudio, offline, target);
        // The signals' dispositions are the process's again.
        target.stop = nullptr;
        captureStop.reset();
    } else if (offline.mode == OfflineMode::Benchmark)
        status = benchmarkCommand(*app, steppedTicks, offline);
    else if (options.playback.any()) {
        PlaybackControl control(*app, ticks, options.playback);
        app->setStartPaused(options.playback.startPaused);
        app->setLoopAtDuration(options.playback.loop);
        PresentationFiles files;
        files.script = scriptFileSystem.get();
        files.assets = assetFileSystem.get();
        files.music = musicFileSystem.get();
        files.checkMusic = checkMusicFileSystem.get();
        files.directory = editDirectory;
        if (scriptFileSystem->mode() == FileSystem::kArchive) files.archive = archive;
        std::unique_ptr<InotifyFileWatcher> watcher;
        std::unique_ptr<Reloader> reloader;
        std::unique_ptr<EditorSession> editor;
        if (options.playback.edit) {
            watcher = std::make_unique<InotifyFileWatcher>(
                editDirectory.empty() ? "." : editDirectory.c_str());
            reloader = std::make_unique<Reloader>(*app, files, control, watcher.get());
            reloader->reportStartup();
            if (options.panel) {
                editor = std::make_unique<EditorSession>(*app, control, ticks, options.beats);
                editor->setMessages(&reloader->messages);
            }
        }
        status = runLive(
            *app, control,
            startWithinPresentation(engine.messages, app->script().settings(), options.startMs));
    } else
        status = app->run(
            startWithinPresentation(engine.messages, app->script().settings(), options.startMs));
    // The music plays from the music file system's bytes: the player goes first.
    app.reset();
    engine.messages.setSink(nullptr);
    return status;
}
