// Program entry: reads the command line, builds the application and its three file systems,
// registers the scene types, opens the data, prepares and runs the presentation.
//
// Exit status: 0 after Escape or a closed window, 1 when the window cannot be created, 2 for a
// bad command line. DIR becomes the working directory, so data.pak and loose files are found
// in it; a file given with --archive is taken from where the program was started.
#include "app/Application.h"
#include "app/BuiltinPresentation.h"
#include "app/CommandLine.h"
#include "data/FileSystem.h"
#include "effects/BuiltinScenes.h"
#include "platform/AudioOutputSdl.h"
#include "platform/MessageBox.h"
#include "platform/TickSource.h"
#include "platform/WindowBackendSdl.h"
#include "scene/SceneRegistry.h"
#include "script/ScriptCheck.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

int usageError(const std::string& text) {
    std::fprintf(stderr, "demoplayer: %s\n", text.c_str());
    return dp::kExitUsage;
}

// Offline capture and tests may ask for SDL's invisible drivers; a live run never falls back
// to them silently.
bool headlessRequested() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

void wipe(std::string& secret) {
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

} // namespace

int main(int argc, char** argv) {
    using namespace dp;

    CommandLine options;
    std::string error;
    if (!parseCommandLine(argc, argv, options, error)) return usageError(error);
    if (options.help) {
        std::fputs(helpText(), stdout);
        return kExitOk;
    }
    if (options.version) {
        std::printf("demoplayer %s\n", DP_VERSION);
        return kExitOk;
    }
    if (!options.dialogs) setDialogsEnabled(false);

    std::string password;
    bool havePassword = false;
    if (!options.passwordFile.empty()) {
        if (!readPasswordFile(options.passwordFile, password))
            return usageError("cannot read the password file '" + options.passwordFile +
                              "': " + std::strerror(errno));
        havePassword = true;
    } else if (const char* fromEnvironment = std::getenv("DEMOPLAYER_PASSWORD")) {
        password = fromEnvironment;
        havePassword = true;
    }

    std::string archive = options.archive;
    if (options.archiveGiven && !archive.empty() && archive[0] != '/') {
        char here[4096];
        if (getcwd(here, sizeof here)) archive = std::string(here) + "/" + archive;
    }
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0)
        return usageError("cannot enter the directory '" + options.directory +
                          "': " + std::strerror(errno));

    SdlWindowBackend windowBackend(headlessRequested());
    SdlTickSource ticks;
    SdlAudioOutput audioOutput;

    auto app = std::make_unique<Application>(windowBackend, ticks, audioOutput, sceneRegistry());
    app->windowMode = options.windowMode;
    app->window.vsync = options.vsync;
    auto scriptFileSystem = std::make_unique<FileSystem>();
    auto assetFileSystem = std::make_unique<FileSystem>();
    auto musicFileSystem = std::make_unique<FileSystem>();
    registerBuiltinScenes(sceneRegistry());

    // Without the archive each file system falls back to loose files in DIR.
    const char* key = havePassword ? password.c_str() : nullptr;
    scriptFileSystem->open(FileSystem::kArchive, archive.c_str(), key);
    assetFileSystem->open(FileSystem::kArchive, archive.c_str(), key);
    musicFileSystem->open(FileSystem::kArchive, archive.c_str(), key);
    wipe(password);

    if (options.check) return checkScript(*scriptFileSystem, *assetFileSystem, stderr);

    if (!app->prepare(*scriptFileSystem, "script.txt", *assetFileSystem, *musicFileSystem)) {
        if (*windowBackend.lastError())
            std::fprintf(stderr, "demoplayer: %s\n", windowBackend.lastError());
        return kExitNoWindow;
    }
    if (sceneRegistry().instanceCount() == 0) addBuiltinPresentation(app->script, sceneRegistry());

    const int status = app->run(options.startMs);
    // The music plays from the music file system's bytes: the player goes first.
    app.reset();
    return status;
}
