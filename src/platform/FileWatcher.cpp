/*
 * Reports file changes below a folder by draining a non-blocking inotify instance at each
 * changed() call. The constructor sets up the watches through watchTree(), which also records the
 * folder's device and inode. changed() compares these with what the path names now; on a mismatch
 * it closes the instance and sets lost_, and later calls run watchTree() until it succeeds.
 */
#include "platform/FileWatcher.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

namespace dp {

namespace {

// Whole writes and renames into place: what a save, a copy or a repack ends with.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
// The folder itself removed or moved away: it is then looked for by its name.
constexpr std::uint32_t kRootEvents = IN_DELETE_SELF | IN_MOVE_SELF;
// A folder tree larger than this is watched in part.
constexpr int kMaxFolders = 256;

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the tail.
bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

} // namespace

bool isEditorScratchName(std::string_view name) {
    // An empty name counts as scratch because events about a watched folder itself carry no name,
    // and they are not file changes.
    return name.empty() || name[0] == '.' || endsWith(name, "~") || endsWith(name, ".swp") ||
           endsWith(name, ".swx") || endsWith(name, ".tmp") || name == "4913";
}

InotifyFileWatcher::InotifyFileWatcher(const char* folder)
    : folder_(folder && *folder ? folder : ".") {
    watchTree();
}

bool InotifyFileWatcher::watchTree() {
    if (fd_ >= 0) ::close(fd_);
    rootWatch_ = -1;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    const std::filesystem::path root = folder_;
    struct stat identity {};
    // Read before the watch is added: if the folder is swapped in between, changed() finds a
    // different inode and starts over.
    if (::stat(root.c_str(), &identity) == 0) {
        rootDevice_ = identity.st_dev;
        rootInode_ = identity.st_ino;
    }
    rootWatch_ = inotify_add_watch(fd_, root.c_str(), kEvents | kRootEvents);
    if (rootWatch_ < 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    std::error_code problem;
    // An inotify watch does not reach into subfolders, so each gets its own. The root counts as
    // one, which leaves room for 255 more; a folder whose watch fails still uses up a place.
    int folders = 1;
    for (std::filesystem::recursive_directory_iterator
             it(root, std::filesystem::directory_options::skip_permission_denied, problem),
         end;
         it != end && folders < kMaxFolders; it.increment(problem)) {
        if (problem) break;
        if (it->is_directory(problem) && !isEditorScratchName(it->path().filename().native())) {
            inotify_add_watch(fd_, it->path().c_str(), kEvents);
            ++folders;
        }
    }
    return true;
}

InotifyFileWatcher::~InotifyFileWatcher() {
    if (fd_ >= 0) ::close(fd_);
}

bool InotifyFileWatcher::changed() {
    if (lost_) {
        // Back under its name: a new folder to watch, and everything in it is new.
        if (!watchTree()) return false;
        lost_ = false;
        return true;
    }
    if (fd_ < 0) return false;
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        // With IN_NONBLOCK an empty queue gives -1, which ends the loop.
        if (got <= 0) break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string_view name =
                event->len > 0 ? std::string_view(event->name) : std::string_view();
            if (event->wd == rootWatch_ && (event->mask & (kRootEvents | IN_IGNORED))) lost_ = true;
            // On overflow the kernel has dropped events, so a change is assumed.
            if (event->mask & IN_Q_OVERFLOW)
                any = true;
            else if (!(event->mask & IN_ISDIR) && !isEditorScratchName(name))
                any = true;
            // Events vary in length: the name is padded with zeros and len includes the padding,
            // so a 16-byte header with len 16 steps 32 bytes.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    struct stat identity {};
    if (::stat(folder_.c_str(), &identity) != 0 || identity.st_dev != rootDevice_ ||
        identity.st_ino != rootInode_)
        lost_ = true;
    // Closing also drops the watches on the old subfolders. Changes already read are still
    // returned by this call.
    if (lost_) {
        ::close(fd_);
        fd_ = -1;
        rootWatch_ = -1;
    }
    return any;
}

} // namespace dp
