// Reload for --edit: the script is compiled again as start-up compiles it (textures decoded,
// instances declared), in objects of its own, while the running presentation goes on; when that
// gives no error, the presentation is made again from the files (Application::rebuild) at the
// same time, with the same loop and pause. A script with an error keeps the running
// presentation: the errors go to stderr as the checker prints them ("script.txt:LINE:COLUMN:
// error: TEXT") and the first one to the window title. In archive mode the archive file is read
// again first (it may have been repacked).
//
// Asked for by R or F5, and by the file watcher once the files have been quiet for
// kQuietMs of real time after a change (a save is often several writes).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace dp {

class Application;
class FileSystem;
class FileWatcher;
class PlaybackControl;

struct PresentationFiles {
    FileSystem* script = nullptr;
    FileSystem* assets = nullptr;
    FileSystem* music = nullptr;
    // The archive file to read again in archive mode (empty: none).
    std::string archive;
};

struct ReloadResult {
    bool reloaded = false;
    // One line for each error of the failed compile.
    std::vector<std::string> messages;
};

// One reload as described above.
ReloadResult reloadPresentation(Application& app, const PresentationFiles& files);

class Reloader {
  public:
    static constexpr std::int32_t kQuietMs = 150;

    // Sets itself as the control's reload; `watcher` may be null. None is owned.
    Reloader(Application& app, const PresentationFiles& files, PlaybackControl& control,
             FileWatcher* watcher, std::FILE* report = stderr);

    void reload();
    // Before each frame: a change seen by the watcher becomes a reload once it is quiet.
    void poll(std::int32_t realMs);

    std::int32_t reloads = 0;
    std::int32_t failures = 0;

  private:
    Application& app_;
    PresentationFiles files_;
    PlaybackControl& control_;
    FileWatcher* watcher_;
    std::FILE* report_;
    bool pending_ = false;
    std::int32_t dueAt_ = 0;
    std::string note_;
};

} // namespace dp
