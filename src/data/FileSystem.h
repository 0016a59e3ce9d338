// Where every byte of a presentation comes from: a directory on disk under a path prefix, or
// one RAR archive held whole in memory and opened with a password.
//
// Each FileSystem has exactly one FileReader, which holds one whole file at a time. Opening the
// next file releases the previous one, so a caller that keeps a file's bytes keeps its reader
// (the music does). Failures are false or null results and a FileError saying why; the only
// messages are one notice for a file that exists but is refused (not a regular file, over its
// budget, unreadable).
//
// Budgets: every file is read whole, so its size is checked before anything is allocated: at
// most kMaxFileBytes unless the caller gives a smaller budget for what it reads, kMaxArchiveBytes
// for an archive. Only regular files are opened; a FIFO, a device or a directory is refused at
// once, never waited on.
//
// Names follow one rule in both modes, the archive's: ASCII case does not matter and '\\' is
// the same as '/' (the archive also takes '_' for either; loose files do not). On disk an exact
// path is taken first; failing that each part of the name is looked up in its folder without
// regard to case (the first match in byte order wins), so a presentation that plays from its
// archive plays the same unpacked. The reader keeps why its last open failed.
//
// Archive files are held in a RarArchiveCache: the file system's own, or one the application
// shares between its file systems, so that file systems on one archive file hold one copy of it,
// and readers holding the same member share its one decoded copy (RarArchiveCache.h). The
// password copy is wiped when it is given back.
#pragma once

#include "data/FileError.h"
#include "data/RarReader.h"
#include "data/Secret.h"

#include <cstdint>
#include <memory>
#include <string>

namespace dp {

class MessageLayer;
class RarArchiveCache;
class SharedArchive;
struct SharedMember;

// The largest file read whole when the caller names no smaller budget: the size of the largest
// archive member and of the largest decoded image the player accepts.
inline constexpr std::int64_t kMaxFileBytes = std::int64_t(256) << 20;
// The largest archive: it is held whole in memory.
inline constexpr std::int64_t kMaxArchiveBytes = std::int64_t(1) << 30;

class FileReader {
  public:
    FileReader() = default;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();

    // Loads the whole file `name`, replacing the current one. Directory mode: prefix + name,
    // nothing between them. Archive mode: the member of that name. Closed: false, and the
    // current file stays.
    // At most `maxBytes` are read: a larger file (or member, by its declared size) is refused
    // before anything is allocated.
    bool open(const char* name, std::int64_t maxBytes = kMaxFileBytes);
    // The byte at the cursor, or 0 at the end (or without data).
    std::uint8_t nextChar();
    // Bytes up to a CR, a zero byte or the end; the CR is kept, nothing else is removed. Null
    // when no byte came before the terminator. A line longer than `maxLength` is returned whole.
    char* readLine(std::int32_t maxLength);
    // Copies up to `length` bytes from the cursor; returns the count.
    std::int32_t read(void* buffer, std::int32_t length);
    // Releases the current file; false when there was none.
    bool close();

    const std::uint8_t* data() const { return data_; }
    std::int32_t size() const { return size_; }
    std::int32_t position() const { return position_; }
    std::int32_t mode() const { return mode_; }
    const char* prefix() const { return prefix_; }
    // Why the last open failed, worded for the presentation's reader (FileError::byName); a
    // refusal's text names the budget the open was given.
    const FileError& error() const { return error_; }

  private:
    friend class FileSystem;
    void releaseData();
    bool openFromDisk(const char* name, std::int64_t maxBytes);
    void fail(FileCause cause, bool inArchive, std::int64_t maxBytes);
    // A file that is there but will not be read is worth one line; a missing one is the
    // ordinary case of a presentation without it and stays silent.
    void reportRefusal(const char* path, const FileError& error);

    MessageLayer* messages_ = nullptr;
    const std::uint8_t* data_ = nullptr;
    std::uint8_t* ownedData_ = nullptr;                // a file from disk
    std::shared_ptr<const SharedMember> sharedMember_; // or a member of the archive
    SharedArchive* sharedArchive_ = nullptr;
    const std::uint8_t* cursor_ = nullptr;
    std::int32_t mode_ = 0;
    const std::uint8_t* archive_ = nullptr;
    const char* password_ = nullptr;
    char prefix_[256] = {};
    RarArchiveView* view_ = nullptr;
    bool looseFirst_ = false;
    bool noArchive_ = false; // the file system found no archive file: only loose files
    FileError error_;
    std::int32_t position_ = 0;
    std::int32_t size_ = 0;
};

class FileSystem {
  public:
    static constexpr std::int32_t kDirectory = 0;
    static constexpr std::int32_t kArchive = 2;

    // With an archive cache of its own.
    FileSystem();
    // Shares archives through `sharedCache` (not owned).
    explicit FileSystem(RarArchiveCache& sharedCache);
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;
    ~FileSystem();

    // Mode 0: `source` is the path prefix (or null). Mode 2: `source` is the archive file;
    // when it cannot be read the reader falls back to directory mode and open returns false.
    bool open(std::int32_t mode, const char* source, const char* password);
    // Gives back the archive and the password; the reader opens nothing until the next open.
    void close();
    // Archive mode: reads the archive file `source` again (it changed on disk) with the
    // password given to open. False as open's; directory mode: nothing to do, true.
    bool reopenArchive(const char* source);

    // Archive mode: the archive's members are decoded on a worker from now on, for this file
    // system's password, until stopDecodingAhead (SharedArchive::decodeAhead); readers get the
    // same bytes and failures, sooner. Directory mode: nothing.
    void decodeAhead();
    void stopDecodingAhead();

    // Who is told of a file that is there but refused (not owned); null: nobody.
    void setMessages(MessageLayer* messages) { reader_.messages_ = messages; }
    // Authoring aid: in archive mode a file on disk (prefix + name) wins over the member.
    void setLooseFirst(bool enabled) { reader_.looseFirst_ = enabled; }
    bool looseFirst() const { return reader_.looseFirst_; }

    FileReader& reader() { return reader_; }
    const FileReader& reader() const { return reader_; }
    std::int32_t mode() const { return mode_; }
    std::int32_t archiveSize() const { return archiveSize_; }
    // Why the last archive open failed: Missing (the silent fallback to loose files), or an
    // archive file that is there but cannot be read (with its errno and kMaxArchiveBytes).
    const FileError& archiveError() const { return archiveError_; }
    // The archive's bytes while one is open (archiveSize of them), else null.
    const std::uint8_t* archiveData() const;
    // The archive while one is open, shared with every file system of the cache on that file.
    const SharedArchive* archive() const { return archiveData_.get(); }

  private:
    std::int32_t mode_ = -1;
    std::shared_ptr<SharedArchive> archiveData_;
    std::int32_t archiveSize_ = -1;
    SecretText password_;
    RarArchiveView archiveView_ = {};
    std::unique_ptr<RarArchiveCache> ownCache_;
    RarArchiveCache* cache_ = nullptr;
    FileError archiveError_;
    FileReader reader_;
};

// The path on disk that `name` means under `prefix` by the lookup rule above; the exact
// path when nothing matches.
std::string resolveLoosePath(const char* prefix, const char* name);

} // namespace dp
