// Tells when files under a folder change on disk: a saved script, a replaced texture, a
// repacked data.pak. The Linux one watches the folder and every folder below it (as they were
// when it started) with inotify; NullFileWatcher is told by its owner. Names that editors use
// for their scratch files (beginning with '.', ending with '~', ".swp", ".swx", ".tmp", vim's
// "4913") do not count.
//
// changed() never blocks and allocates nothing: true when something changed since the last
// call. A folder that cannot be watched gives a watcher that never reports (watching() false).
#pragma once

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

  private:
    int fd_ = -1;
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
