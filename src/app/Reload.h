// Reload for --edit: the presentation is checked as `--check` checks it (the script compiled as
// start-up compiles it, textures decoded, instances declared, the files the scenes read and the
// music looked at), in objects of its own, while the running presentation goes on; when that
// gives no error, the presentation is made again from the files (Application::rebuild) at the
// same time, with the same loop and pause. A script with an error keeps the running
// presentation. Either way every error and warning goes to the reporter's stream (stderr) as the
// checker prints it ("script.txt:LINE:COLUMN: error: TEXT") and the first of them, with a count
// of the rest, to the window title. Start-up prints the same check (Reloader::reportStartup).
//
// The presentation's folder is held by its path, not by the working directory the process
// entered: every reload enters it again, so a folder that was removed and made again (a
// `git checkout`, an editor replacing it) is the one read. In archive mode the archive file is
// read again first (it may have been repacked); what makes it unreadable is said as a fresh
// start says it.
//
// Asked for by R or F5, and by the file watcher once the files have been quiet for
// kQuietMs of real time after a change (a save is often several writes).
#pragma once

#include "script/ScriptCheck.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dp {

class Application;
class FileSystem;
class FileWatcher;
class MessageLayer;
class PlaybackControl;
struct PresentationDraft;

struct PresentationFiles {
    FileSystem* script = nullptr;
    FileSystem* assets = nullptr;
    FileSystem* music = nullptr;
    // The checker's own reader of the music (the music's reader holds what plays); null: a
    // file system on the script's folder is made for each check.
    FileSystem* checkMusic = nullptr;
    // The archive file to read again in archive mode (empty: none).
    std::string archive;
    // The presentation's folder, entered again before each check (empty: stay where it is).
    std::string directory;
};

struct ReloadResult {
    bool reloaded = false;
    // What the check found; with an error the running presentation stays.
    CheckReport check;
};

// The check as a reload makes it, compiling into `draft`.
CheckReport checkPresentationFiles(PresentationDraft& draft, const PresentationFiles& files);

// One reload as described above.
ReloadResult reloadPresentation(Application& app, const PresentationFiles& files);

// What the title says about a check: empty without errors and warnings; otherwise
// "[FIRST]" or "[FIRST (+N more)]", the first error (else the first warning) as the checker
// prints it, after "reload failed: " when `failed`.
std::string checkTitleNote(const CheckReport& check, bool failed);

class Reloader {
  public:
    static constexpr std::int32_t kQuietMs = 150;

    // Sets itself as the control's reload; `watcher` may be null. None is owned. The check's
    // lines and "reloaded" are said through `reporter`.
    Reloader(Application& app, const PresentationFiles& files, PlaybackControl& control,
             FileWatcher* watcher, MessageLayer& reporter);

    // Start-up: prints the check of the presentation as it was loaded and puts it in the title.
    void reportStartup();
    void reload();
    // Before each frame: a change seen by the watcher becomes a reload once it is quiet.
    void poll(std::int32_t realMs);

    std::int32_t reloads = 0;
    std::int32_t failures = 0;
    // The last check's lines as printed, in order (the editor panel's messages).
    std::vector<std::string> messages;

  private:
    void print(const CheckReport& check);

    Application& app_;
    PresentationFiles files_;
    PlaybackControl& control_;
    FileWatcher* watcher_;
    MessageLayer& reporter_;
    bool pending_ = false;
    std::int32_t dueAt_ = 0;
    std::string note_;
};

} // namespace dp
