// Tells when files under a folder change on disk: a saved script, a replaced texture, a
// repacked data.pak. The Linux one watches the folder and every folder below it (as they were
// when it started) with inotify; NullFileWatcher is told by its owner. Names that editors use
// for their scratch files (beginning with '.', ending with '~', ".swp", ".swx", ".tmp", vim's
// "4913") do not count.
//
// changed() never blocks and allocates nothing while the folder is there: true when something
// changed since the last call. The folder is held by its path: when the path no longer names
// the folder watched (removed, moved away, replaced: a `git checkout`, an editor; a removed
// folder that is still some process's working directory tells inotify nothing) the watcher
// looks for a folder of that name at every call and, once there is one again, watches it (and
// the folders below it) and reports a change. A folder that cannot be watched at the start gives a
// watcher that never reports (watching() false).
#pragma once

#include <string>
#include <string_view>

namespace dp {

class FileWatcher {
  public:
    virtual ~FileWatcher() = default;
    virtual bool changed() = 0;
};

class InotifyFileWatcher final : public FileWatcher {
  public:
    explicit InotifyFileWatcher(const char* folder);
    ~InotifyFileWatcher() override;
    InotifyFileWatcher(const InotifyFileWatcher&) = delete;
    InotifyFileWatcher& operator=(const InotifyFileWatcher&) = delete;

    bool changed() override;
    bool watching() const { return fd_ >= 0; }
    // The folder itself is gone; it is looked for again at every changed().
    bool lost() const { return lost_; }

  private:
    // A fresh inotify instance on the folder and the folders below it; false when the folder
    // cannot be watched (the instance is then closed).
    bool watchTree();

    std::string folder_;
    int fd_ = -1;
    int rootWatch_ = -1;
    // The folder watched, to tell it from another one of its name.
    unsigned long rootDevice_ = 0;
    unsigned long rootInode_ = 0;
    bool lost_ = false;
};

class NullFileWatcher final : public FileWatcher {
  public:
    bool changed() override {
        const bool was = pending;
        pending = false;
        return was;
    }
    bool pending = false;
};

// True for the scratch names above.
bool isEditorScratchName(std::string_view name);

} // namespace dp
