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
// in the message boxes' older words. The engine's reporter drops them while this lives.
class DroppedDiagnostics final : public dp::DiagnosticSink {
  public:
    explicit DroppedDiagnostics(dp::MessageLayer& messages)
        : messages_(messages), previous_(messages.setDiagnostics(this)) {}
    ~DroppedDiagnostics() override { messages_.setDiagnostics(previous_); }
    DroppedDiagnostics(const DroppedDiagnostics&) = delete;
    DroppedDiagnostics& operator=(const DroppedDiagnostics&) = delete;
    void report(const dp::Diagnostic&) override {}

  private:
    dp::MessageLayer& messages_;
    dp::DiagnosticSink* previous_;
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

int newCommand(dp::EngineContext& engine, const dp::CommandLine& options) {
    std::string error;
    if (!dp::writeStarter(options.newDirectory, error)) {
        engine.messages.notice("--new: " + error);
        return dp::kExitOfflineFailed;
    }
    std::printf("demoplayer: a starter presentation is in %s: play it with 'demoplayer %s', "
                "edit its script.txt with 'demoplayer --edit %s' running\n",
                options.newDirectory.c_str(), options.newDirectory.c_str(),
                options.newDirectory.c_str());
    return dp::kExitOk;
}

int joinPartsCommand(dp::EngineContext& engine, const dp::CommandLine& options) {
    dp::JoinOptions join;
    join.ffmpeg = options.offline.ffmpeg;
    join.force = options.offline.force;
    return dp::joinCommand(options.joinOutput, options.joinParts, join, engine.messages);
}

// The archive's password: from --password-file, else from DEMOPLAYER_PASSWORD. False when the
// file cannot be read (errno says why).
bool readPassword(const dp::CommandLine& options, std::string& password, bool& havePassword) {
    havePassword = false;
    if (!options.passwordFile.empty()) {
        if (!dp::readPasswordFile(options.passwordFile, password)) return false;
        havePassword = true;
    } else if (const char* fromEnvironment = std::getenv("DEMOPLAYER_PASSWORD")) {
        password = fromEnvironment;
        havePassword = true;
    }
    return true;
}

// Paths on the command line are taken from where the program was started, not from DIR.
// Returns the archive's path.
std::string takePathsFromStartFolder(dp::CommandLine& options) {
    std::string archive = options.archive;
    if (options.archiveGiven) archive = fromStartFolder(archive);
    options.offline.outputDir = fromStartFolder(options.offline.outputDir);
    if (options.offline.ffmpeg.find('/') != std::string::npos)
        options.offline.ffmpeg = fromStartFolder(options.offline.ffmpeg);
    return archive;
}

// --jobs runs parts of this program from where it was started, then joins them; empty when
// this process plays the capture itself.
std::optional<int> captureJobsRun(dp::EngineContext& engine, const dp::CommandLine& options,
                                  int argc, char** argv) {
    using namespace dp;
    if (options.offline.mode != OfflineMode::Capture || options.offline.partCount != 0) return {};
    const std::int32_t jobs = captureJobs(options.offline.jobs);
    if (jobs < options.offline.jobs)
        engine.messages.notice(formatMessage("--jobs %d: this process may use %d cores, so %d",
                                             int(options.offline.jobs), int(usableCores()),
                                             int(jobs)));
    if (jobs <= 1) return {};
    return captureJobsCommand(std::vector<std::string>(argv + 1, argv + argc), options.offline,
                              jobs, engine.messages);
}

// The window, the clocks and the audio outputs of a run, and the application playing on them.
// Offline runs play on a stepped clock, in a window that is never shown, into an audio output
// that the capture pulls.
struct Player {
    Player(dp::EngineContext& engine, const dp::CommandLine& options)
        : offlineRun(options.offline.mode != dp::OfflineMode::None),
          windowBackend(headlessRequested() || offlineRun), hiddenBackend(windowBackend),
          steppedTicks(options.offline.rate.numerator) {
        using namespace dp;
        const OfflineOptions& offline = options.offline;
        audioOutput.deviceName = options.audioDevice;
        audioOutput.messages = &engine.messages;
        app = std::make_unique<Application>(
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
        app->setUploadsAfterFirstFrame(!offlineRun);
        // Offline runs play on the stepped clock: the capture's sound follows it sample by sample.
        if (!offlineRun) app->setClockSource(options.clock);
        app->setAudioOffset(options.audioOffsetMs);
        app->window().setDesktopFullscreen(options.windowMode == WindowMode::Fullscreen);
        if (options.pixelPerfect) app->window().setScaling(PictureScaling::PixelPerfect);
    }

    const bool offlineRun;
    dp::SdlWindowBackend windowBackend;
    dp::HiddenWindowBackend hiddenBackend;
    dp::SdlTickSource ticks;
    dp::SteppedTickSource steppedTicks;
    dp::SdlAudioOutput audioOutput;
    dp::NullAudioOutput pulledAudio;
    std::unique_ptr<dp::Application> app;
};

// The presentation's readers; edit mode's checker reads the music through one of its own.
struct PresentationReaders {
    explicit PresentationReaders(dp::EngineContext& engine)
        : script(std::make_unique<dp::FileSystem>(engine.archives)),
          assets(std::make_unique<dp::FileSystem>(engine.archives)),
          music(std::make_unique<dp::FileSystem>(engine.archives)),
          checkMusic(std::make_unique<dp::FileSystem>(engine.archives)) {
        for (dp::FileSystem* files : all())
            files->setMessages(&engine.messages);
    }
    std::vector<dp::FileSystem*> all() const {
        return {script.get(), assets.get(), music.get(), checkMusic.get()};
    }

    std::unique_ptr<dp::FileSystem> script;
    std::unique_ptr<dp::FileSystem> assets;
    std::unique_ptr<dp::FileSystem> music;
    std::unique_ptr<dp::FileSystem> checkMusic;
};

// Opens the readers on the archive (without it each falls back to loose files in DIR) and
// wipes the password. False when an offline run cannot read its data (said so).
bool openPresentationFiles(dp::EngineContext& engine, const dp::CommandLine& options,
                           const std::string& archive, std::string& password, bool havePassword,
                           bool offlineRun, PresentationReaders& readers) {
    using namespace dp;
    const char* key = havePassword ? password.c_str() : nullptr;
    readers.script->open(FileSystem::kArchive, archive.c_str(), key);
    readers.assets->open(FileSystem::kArchive, archive.c_str(), key);
    readers.music->open(FileSystem::kArchive, archive.c_str(), key);
    if (options.playback.edit) readers.checkMusic->open(FileSystem::kArchive, archive.c_str(), key);
    // A missing archive means loose files; one that is there but cannot be read is said so.
    const std::string archiveName = options.archiveGiven ? options.archive : archive;
    if (offlineRun) {
        const OfflineDataCheck data =
            checkOfflineData(*readers.script, archiveName, key, "script.txt");
        if (!data.usable) {
            wipe(password);
            if (!data.why.empty()) engine.messages.notice(data.why);
            return false;
        }
    } else if (const FileError& fault = readers.script->archiveError(); fault.refused()) {
        engine.messages.notice(
            formatMessage("cannot read the archive '%s': %s; playing loose files",
                          archiveName.c_str(), fileErrorText(fault).c_str()));
    }
    wipe(password);
    if (options.looseFirst)
        for (FileSystem* files : readers.all())
            files->setLooseFirst(true);
    return true;
}

int checkCommand(dp::EngineContext& engine, const dp::CommandLine& options,
                 const PresentationReaders& readers) {
    using namespace dp;
    const SceneDescription* always[] = {&debugOverlayDescription()};
    CheckOptions check;
    check.strict = options.strict;
    check.alwaysPresent = always;
    if (options.archiveGiven) check.givenArchive = options.archive.c_str();
    check.looseBesideArchive = true;
    return checkScript(engine.registry, *readers.script, *readers.assets, *readers.music, check,
                       engine.messages);
}

// What a capture needs before the window opens: where it goes, a part's presentation digest,
// the stop on SIGINT and SIGTERM, and the count of messages the presentation reports.
struct CaptureSetup {
    explicit CaptureSetup(const dp::OfflineOptions& offline)
        : part(offline.mode == dp::OfflineMode::Capture && offline.partCount > 0),
          target(part ? dp::partTarget(offline) : dp::captureTarget(offline)) {}

    const bool part;
    dp::CaptureTarget target;
    std::string digest;
    std::optional<dp::CaptureStop> stop;
    ReportCounter reports;
};

// A video capture that cannot finish (no ffmpeg, a file in the way) says so before the window
// opens. From here on SIGINT and SIGTERM stop the capture, and every message the presentation
// reports is counted: a capture of a script with errors fails.
bool prepareCapture(dp::EngineContext& engine, const dp::OfflineOptions& offline,
                    const std::string& archive, CaptureSetup& capture) {
    using namespace dp;
    std::string error;
    if (capture.part && !presentationDigest(archive, offline.outputDir, capture.digest, error)) {
        engine.messages.notice(error);
        return false;
    }
    if (offline.mode != OfflineMode::Capture) return true;
    if (!checkCaptureTarget(capture.target, error)) {
        engine.messages.notice(error);
        return false;
    }
    capture.stop.emplace();
    capture.target.stop = &*capture.stop;
    engine.messages.setSink(&capture.reports);
    ReportCounter& reports = capture.reports;
    if (!offline.ignoreErrors) capture.target.errorsReported = [&reports] { return reports.count; };
    return true;
}

int captureMode(Player& player, const dp::OfflineOptions& offline, CaptureSetup& capture) {
    const int status =
        capture.part ? dp::capturePartCommand(*player.app, player.steppedTicks, player.pulledAudio,
                                              offline, capture.target, capture.digest)
                     : dp::captureCommand(*player.app, player.steppedTicks, player.pulledAudio,
                                          offline, capture.target);
    // The signals' dispositions are the process's again.
    capture.target.stop = nullptr;
    capture.stop.reset();
    return status;
}

// A live run with playback controls; edit mode reloads on changes and may show the panel.
int liveMode(dp::EngineContext& engine, const dp::CommandLine& options, Player& player,
             const PresentationReaders& readers, const std::string& archive,
             const std::string& editDirectory) {
    using namespace dp;
    Application& app = *player.app;
    PlaybackControl control(app, player.ticks, options.playback);
    app.setStartPaused(options.playback.startPaused);
    app.setLoopAtDuration(options.playback.loop);
    PresentationFiles files;
    files.script = readers.script.get();
    files.assets = readers.assets.get();
    files.music = readers.music.get();
    files.checkMusic = readers.checkMusic.get();
    files.directory = editDirectory;
    if (readers.script->mode() == FileSystem::kArchive) files.archive = archive;
    std::unique_ptr<InotifyFileWatcher> watcher;
    std::unique_ptr<Reloader> reloader;
    std::unique_ptr<EditorSession> editor;
    if (options.playback.edit) {
        watcher = std::make_unique<InotifyFileWatcher>(
            editDirectory.empty() ? "." : editDirectory.c_str());
        reloader = std::make_unique<Reloader>(app, files, control, watcher.get(), engine.messages);
        reloader->reportStartup();
        if (options.panel) {
            editor = std::make_unique<EditorSession>(app, control, player.ticks, options.beats);
            editor->setMessages(&reloader->messages);
        }
    }
    return runLive(
        app, control,
        startWithinPresentation(engine.messages, app.script().settings(), options.startMs));
}

// Prepares the presentation in the player's window and plays it in the mode asked for.
int playPresentation(dp::EngineContext& engine, const dp::CommandLine& options, Player& player,
                     const PresentationReaders& readers, const std::string& archive,
                     const std::string& editDirectory) {
    using namespace dp;
    const OfflineOptions& offline = options.offline;
    CaptureSetup capture(offline);
    if (!prepareCapture(engine, offline, archive, capture)) return kExitOfflineFailed;

    std::optional<DroppedDiagnostics> dropped;
    Application& app = *player.app;
    if (options.playback.edit) {
        dropped.emplace(engine.messages);
        if (options.panel)
            app.setPanelRoom(EditorPanel::kInspectorWidth, EditorPanel::kStripHeight);
    }
    if (!app.prepare(*readers.script, "script.txt", *readers.assets, *readers.music)) {
        if (*player.windowBackend.lastError())
            engine.messages.notice(player.windowBackend.lastError());
        return kExitNoWindow;
    }
    std::string error;
    if (player.offlineRun && offline.width > 0 &&
        !checkDriverLimit(offline.width, offline.height, error)) {
        engine.messages.notice(error);
        return kExitOfflineFailed;
    }
    int status = kExitOk;
    if (offline.mode == OfflineMode::Capture)
        status = captureMode(player, offline, capture);
    else if (offline.mode == OfflineMode::Benchmark)
        status = benchmarkCommand(app, player.steppedTicks, offline);
    else if (options.playback.any())
        status = liveMode(engine, options, player, readers, archive, editDirectory);
    else
        status = app.run(
            startWithinPresentation(engine.messages, app.script().settings(), options.startMs));
    // The music plays from the music file system's bytes: the player goes first.
    player.app.reset();
    engine.messages.setSink(nullptr);
    return status;
}

// Every mode that reads the presentation: check, timeline, capture, benchmark and live.
int presentationCommand(dp::EngineContext& engine, dp::CommandLine& options, int argc,
                        char** argv) {
    using namespace dp;
    std::string password;
    bool havePassword = false;
    if (!readPassword(options, password, havePassword))
        return usageError(engine.messages, "cannot read the password file '" +
                                               options.passwordFile + "': " + std::strerror(errno));
    const std::string archive = takePathsFromStartFolder(options);
    if (const std::optional<int> status = captureJobsRun(engine, options, argc, argv))
        return *status;
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0)
        return usageError(engine.messages, "cannot enter the directory '" + options.directory +
                                               "': " + std::strerror(errno));
    // Edit mode holds DIR by its path: a reload enters it again (it may have been replaced).
    std::string editDirectory;
    if (options.playback.edit) {
        char here[4096];
        if (getcwd(here, sizeof here)) editDirectory = here;
    }

    // Offline runs never wait for a click on a message box.
    if (options.offline.mode != OfflineMode::None) engine.messages.setDialogsEnabled(false);
    Player player(engine, options);
    PresentationReaders readers(engine);
    registerBuiltinScenes(engine.registry);
    if (!openPresentationFiles(engine, options, archive, password, havePassword, player.offlineRun,
                               readers))
        return kExitOfflineFailed;

    if (options.check) return checkCommand(engine, options, readers);
    if (options.timeline)
        return printTimeline(engine.registry, *readers.script, *readers.assets, *readers.music,
                             engine.messages);
    return playPresentation(engine, options, player, readers, archive, editDirectory);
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
        engine.messages.output(helpText());
        return kExitOk;
    }
    if (options.listDevices)
        return listDevices(engine.messages.outputStream()) ? kExitOk : kExitNoWindow;
    if (options.version) {
        engine.messages.output(formatMessage("demoplayer %s", DP_VERSION));
        return kExitOk;
    }
    if (options.makeNew) return newCommand(engine, options);
    if (options.join) return joinPartsCommand(engine, options);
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
    return presentationCommand(engine, options, argc, argv);
}
