/*
 * Reduces inotify's stream of events to one answer: has a file that matters changed since the last
 * call. The constructor opens a non-blocking descriptor and puts one watch on the root and one on
 * each subfolder it takes in; changed() drains that descriptor and passes the names through
 * isEditorScratchName. The descriptor is the whole state, and -1 in it means there is nothing to
 * read or close.
 */
#include "platform/FileWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

namespace dp {

namespace {

// Whole writes and renames into place: what a save, a copy or a repack ends with.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
// A folder tree larger than this is watched in part.
constexpr int kMaxFolders = 256;

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

} // namespace

bool isEditorScratchName(std::string_view name) {
    // The empty test stands first because name[0] needs a character. It also makes an event that
    // carries no name count as no change.
    return name.empty() || name[0] == '.' || endsWith(name, "~") || endsWith(name, ".swp") ||
           endsWith(name, ".swx") || endsWith(name, ".tmp") || name == "4913";
}

InotifyFileWatcher::InotifyFileWatcher(const char* folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    const std::filesystem::path root = folder && *folder ? folder : ".";
    if (inotify_add_watch(fd_, root.c_str(), kEvents) < 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    std::error_code problem;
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
}

InotifyFileWatcher::~InotifyFileWatcher() {
    if (fd_ >= 0) ::close(fd_);
}

bool InotifyFileWatcher::changed() {
    if (fd_ < 0) return false;
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    // Reads until the queue is empty, when the non-blocking read returns -1, so a burst of saves
    // is reported by one call and not again by the next.
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The length in the event counts the zero padding after the name, so the view is ended
            // by the first zero byte instead.
            const std::string_view name =
                event->len > 0 ? std::string_view(event->name) : std::string_view();
            // An overflow event has no name and would be dropped as scratch below, so it is tested
            // first; events were lost, and a change is assumed.
            if (event->mask & IN_Q_OVERFLOW)
                any = true;
            else if (!(event->mask & IN_ISDIR) && !isEditorScratchName(name))
                any = true;
            // Records vary in length: a 16-byte header with a name field of 16 bytes puts the next
            // one 32 bytes on.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return any;
}

} // namespace dp
