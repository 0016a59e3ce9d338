/*
 * Opens files by name, from a folder or from a RAR archive held in memory, and hands out their
 * bytes. FileSystem::open loads or shares the archive and sets up its reader_, which borrows
 * pointers to the archive, its view and the password; FileSystem::close therefore has to clear
 * them together. FileReader::open then fetches one file whole, either through resolveLoosePath and
 * readWholeFile or as a shared archive member, and the reading calls move through it. A non-null
 * data_ is what marks a file as open, and cursor_ and position_ advance in step.
 */
#include "data/FileSystem.h"

#include "core/FixedText.h"
#include "data/RarArchive.h"
#include "data/RarArchiveCache.h"
#include "platform/MessageBox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace dp {

namespace {

// Reads a whole file into a new malloc'ed buffer, deciding from its size before allocating.
// Only a regular file is read: a FIFO would block the open until some writer came (O_NONBLOCK
// returns at once instead), a device could deliver without end, a directory has no bytes.
FileCause readWholeFile(const char* path, std::int64_t maxBytes, std::uint8_t** out,
                        std::int32_t* outSize, int* error, struct stat* identity = nullptr) {
    *error = 0;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = errno;
        // Only these two errors mean that there is no such file. Another one, such as EACCES, is
        // Unreadable, which reportRefusal turns into a notice while Missing stays silent.
        return errno == ENOENT || errno == ENOTDIR ? FileCause::Missing : FileCause::Unreadable;
    }
    struct stat info;
    FileCause problem = FileCause::None;
    if (fstat(fd, &info) != 0) {
        *error = errno;
        problem = FileCause::Unreadable;
    } else if (!S_ISREG(info.st_mode)) {
        // The size limit of INT32_MAX holds whatever the caller's budget is, because the length is
        // returned in 32 bits.
        problem = FileCause::NotRegular;
    } else if (info.st_size > maxBytes || info.st_size > INT32_MAX) {
        problem = FileCause::TooLarge;
    }
    std::uint8_t* buffer = nullptr;
    std::size_t filled = 0;
    const std::size_t length = problem == FileCause::None ? std::size_t(info.st_size) : 0;
    if (problem == FileCause::None) {
        // An empty file still gets a one-byte buffer: malloc(0) may return null, which would look
        // like a lack of memory here and like a closed file in FileReader.
        buffer = static_cast<std::uint8_t*>(std::malloc(length > 0 ? length : 1));
        if (!buffer) {
            *error = ENOMEM;
            problem = FileCause::Unreadable;
        }
    }
    // A read may deliver less than was asked for, so it repeats until the size from fstat is
    // reached; bytes appended to the file since then are not read.
    while (problem == FileCause::None && filled < length) {
        const ssize_t n = ::read(fd, buffer + filled, length - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // An error, or a file that shrank while it was read.
            *error = n < 0 ? errno : EIO;
            problem = FileCause::Unreadable;
            break;
        }
        filled += std::size_t(n);
    }
    ::close(fd);
    if (problem != FileCause::None) {
        std::free(buffer);
        return problem;
    }
    // The outputs are written on success only; from then on the caller owns the malloc'ed buffer
    // and must free it.
    if (identity) *identity = info;
    *out = buffer;
    *outSize = std::int32_t(length);
    return FileCause::None;
}

// Folds ASCII letters only, so other bytes must match exactly. Both texts must end together: "ab"
// against "abc" leaves the loop at i = 2 and fails the last test.
bool sameNameNoCase(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] && i < b.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return !a[i] && i == b.size();
}

// Accepts a folder as well as a file, since resolveLoosePath also tests the middle parts of a
// path.
bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The entry of `folder` named `part` without regard to case; the smallest in byte order.
bool findNoCase(const std::string& folder, const std::string& part, std::string& found) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool any = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (!sameNameNoCase(entry->d_name, part)) continue;
        // readdir gives entries in no fixed order; taking the smallest keeps the choice between
        // "A.png" and "a.PNG" the same on each run ("A.png" wins).
        if (!any || std::strcmp(entry->d_name, found.c_str()) < 0) found = entry->d_name;
        any = true;
    }
    ::closedir(dir);
    return any;
}

} // namespace

// Finds the path on disk for a name whose case or slashes may differ from the real ones. It tries
// the plain joined path first, then walks the name part by part, each looked up in the folder
// found so far. If a part has no match, the plain path comes back, and opening it reports the
// failure.
std::string resolveLoosePath(const char* prefix, const char* name) {
    std::string exact = prefix ? prefix : "";
    exact += name ? name : "";
    if (exists(exact)) return exact;
    // The prefix is taken as it stands; only the name's parts are looked up.
    std::string path = prefix ? prefix : "";
    std::string folder = path;
    std::string rest = name ? name : "";
    for (char& c : rest)
        if (c == '\\') c = '/';
    // A prefix that does not end in '/' is glued to the first part of the name.
    const std::size_t slash = folder.rfind('/');
    // With the prefix "data/ab" and the name "Img\X.png", folder becomes "data/" and rest
    // "abImg/X.png", so the first part looked up is "abImg".
    std::string glued = slash == std::string::npos ? folder : folder.substr(slash + 1);
    folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
    rest = glued + rest;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t end = rest.find('/', start);
        const std::string part = rest.substr(start, end == std::string::npos ? end : end - start);
        std::string found = part;
        // Empty parts, "." and ".." pass through unchanged, which keeps a leading or doubled
        // slash. An exact spelling is preferred over a match that ignores case.
        if (!part.empty() && part != "." && part != ".." && !exists(folder + part) &&
            !findNoCase(folder, part, found))
            return exact;
        folder += found;
        if (end == std::string::npos) break;
        folder += '/';
        start = end + 1;
    }
    return folder;
}

FileReader::~FileReader() {
    releaseData();
}

// The bytes belong either to ownedData_ (a loose file, from malloc) or to sharedMember_ (an
// archive member); data_ and cursor_ only point into them and must be cleared as well.
void FileReader::releaseData() {
    std::free(ownedData_);
    ownedData_ = nullptr;
    sharedMember_.reset();
    data_ = nullptr;
    cursor_ = nullptr;
}

// Records an error of an open by name: byName is set, so fileErrorText uses the wording for that
// case, and the errno is left at 0.
void FileReader::fail(FileCause cause, bool inArchive, std::int64_t maxBytes) {
    error_ = {cause, 0, maxBytes, inArchive, true, noArchive_};
}

void FileReader::reportRefusal(const char* path, const FileError& error) {
    if (!error.refused() || !messages_) return;
    messages_->notice(formatMessage("cannot read '%s': %s", path, fileErrorText(error).c_str()));
}

bool FileReader::openFromDisk(const char* name, std::int64_t maxBytes) {
    const std::string path = resolveLoosePath(prefix_, name);
    // Set in advance for the return just below: a path of more than 511 bytes counts as missing
    // and gives no notice.
    fail(FileCause::Missing, false, maxBytes);
    if (path.size() > 511) return false;
    std::uint8_t* buffer = nullptr;
    std::int32_t length = 0;
    int error = 0;
    const FileCause cause = readWholeFile(path.c_str(), maxBytes, &buffer, &length, &error);
    if (cause != FileCause::None) {
        // The notice names the errno; the error kept for the caller's message does not.
        fail(cause, false, maxBytes);
        reportRefusal(path.c_str(), {cause, error, maxBytes});
        return false;
    }
    ownedData_ = buffer;
    data_ = buffer;
    size_ = length;
    cursor_ = data_;
    position_ = 0;
    error_ = {};
    return true;
}

// In folder mode only the disk is tried. In archive mode a loose file may come first, and if it
// fails for whatever reason the archive is asked and its result replaces the loose file's error.
// The previous file is released before the new one is looked for, so a failed open leaves none
// open.
bool FileReader::open(const char* name, std::int64_t maxBytes) {
    if (mode_ == FileSystem::kDirectory) {
        close();
        fail(FileCause::Missing, false, maxBytes);
        if (!name) return false;
        return openFromDisk(name, maxBytes);
    }
    if (mode_ == FileSystem::kArchive && archive_) {
        releaseData();
        if (looseFirst_ && name && openFromDisk(name, maxBytes)) return true;
        // The decoder's own cap (RarArchive::kDefaultSizeCap) bounds the allocation by the
        // member's declared size before it unpacks; the caller's smaller budget is applied to the
        // result, not to the decoder, which also unpacks the earlier members of a solid chain.
        FileError why{FileCause::NotFound, 0, 0, true};
        std::shared_ptr<const SharedMember> member =
            sharedArchive_ ? sharedArchive_->member(name, view_, password_, UINT64_MAX, &why)
                           : nullptr;
        if (member && std::int64_t(member->size) > maxBytes) {
            why.cause = FileCause::TooLarge;
            member.reset();
        } else if (member && member->size > INT32_MAX) {
            // size_ and position_ are signed 32-bit, so a larger member cannot be represented even
            // if the caller's budget allows it.
            why.cause = FileCause::MemberTooLarge;
            member.reset();
        }
        if (!member) {
            size_ = 0;
            fail(why.cause, true, maxBytes);
            reportRefusal(name, error_);
            return false;
        }
        error_ = {};
        // Holding the shared pointer keeps the member's bytes alive for as long as data_ and
        // cursor_ point into them.
        sharedMember_ = std::move(member);
        data_ = sharedMember_->data;
        size_ = std::int32_t(sharedMember_->size);
        cursor_ = data_;
        position_ = 0;
        return true;
    }
    return false;
}

// Returns 0 at the end of the data or with no file open, which a caller cannot tell from a zero
// byte in the file.
std::uint8_t FileReader::nextChar() {
    if (!data_ || position_ >= size_) return 0;
    ++position_;
    return *cursor_++;
}

// Returns a malloc'ed line that the caller must free. A CR ends the line and is kept in it, a zero
// byte ends it and is dropped, and a line feed is an ordinary byte: "ab\r\ncd" gives "ab\r", then
// "\ncd".
char* FileReader::readLine(std::int32_t /*maxLength*/) {
    if (!data_) return nullptr;
    // A line longer than the caller's maximum comes back whole: never cut, never overrun.
    const std::int32_t begin = position_;
    std::int32_t length = 0;
    bool endedByCR = false;
    while (position_ < size_) {
        const std::uint8_t c = nextChar();
        if (c == 0) break;
        if (c == 13) {
            endedByCR = true;
            break;
        }
        ++length;
    }
    // Null does not only mean the end: a CR or zero byte right at the start gives it too, and that
    // byte has been consumed.
    if (length == 0) return nullptr;
    const std::int32_t kept = length + (endedByCR ? 1 : 0);
    char* line = static_cast<char*>(std::malloc(std::size_t(kept) + 1));
    if (!line) return nullptr;
    std::memcpy(line, data_ + begin, std::size_t(kept));
    line[kept] = '\0';
    return line;
}

std::int32_t FileReader::read(void* buffer, std::int32_t length) {
    if (!buffer || !data_) return 0;
    // The same as taking the bytes one by one with nextChar, in one copy.
    const std::int32_t copied = std::max(0, std::min(length, size_ - position_));
    if (copied > 0) std::memcpy(buffer, cursor_, std::size_t(copied));
    cursor_ += copied;
    position_ += copied;
    return copied;
}

bool FileReader::close() {
    if (!data_) return false;
    releaseData();
    return true;
}

FileSystem::FileSystem() : ownCache_(std::make_unique<RarArchiveCache>()), cache_(ownCache_.get()) {
    reader_.view_ = &archiveView_;
}

// The cache is borrowed, not owned, so it must outlive the calls to open that use it.
FileSystem::FileSystem(RarArchiveCache& sharedCache) : cache_(&sharedCache) {
    reader_.view_ = &archiveView_;
}

FileSystem::~FileSystem() {
    close();
}

const std::uint8_t* FileSystem::archiveData() const {
    return archiveData_ ? archiveData_->data() : nullptr;
}

bool FileSystem::open(std::int32_t mode, const char* source, const char* password) {
    if (archiveData_) close();
    if (mode == kDirectory) {
        reader_.archive_ = nullptr;
        reader_.sharedArchive_ = nullptr;
        reader_.mode_ = kDirectory;
        copyText(reader_.prefix_, source ? source : "");
        return true;
    }
    if (mode != kArchive) return false;

    // A file that other file systems hold already is shared, not read again.
    archiveError_ = {FileCause::Missing, ENOENT, kMaxArchiveBytes};
    struct stat identity {};
    // stat only serves to ask the cache; whatever is not found there goes to readWholeFile, which
    // makes its own checks.
    if (source && ::stat(source, &identity) == 0 && S_ISREG(identity.st_mode)) {
        archiveData_ = cache_->find(source, identity);
        if (archiveData_) archiveError_.cause = FileCause::None;
    }
    if (source && !archiveData_) {
        std::uint8_t* buffer = nullptr;
        std::int32_t length = 0;
        // identity is overwritten from the descriptor that was read, so adopt files the bytes
        // under the right file even if the path was replaced after stat.
        archiveError_.cause = readWholeFile(source, kMaxArchiveBytes, &buffer, &length,
                                            &archiveError_.error, &identity);
        if (archiveError_.cause == FileCause::None) {
            archiveData_ = cache_->adopt(source, identity, buffer, std::size_t(length));
            if (!archiveData_) archiveError_.cause = FileCause::TooLarge;
        }
    }
    // True only if the archive file is absent; one that exists but cannot be read leaves it false,
    // and a missing name is then worded differently.
    reader_.noArchive_ = archiveError_.cause == FileCause::Missing;
    if (archiveData_) {
        archiveSize_ = std::int32_t(archiveData_->size());
        archiveView_ = {archiveData_->data(), std::uint32_t(archiveSize_), 0};
        if (password) password_.assign(password);
        mode_ = kArchive;
        reader_.archive_ = archiveData_->data();
        reader_.sharedArchive_ = archiveData_.get();
        reader_.mode_ = kArchive;
        // Points into password_, so it has to be set again or cleared whenever password_ changes.
        reader_.password_ = password_.has() ? password_.c_str() : nullptr;
        reader_.view_ = &archiveView_;
        return true;
    }
    mode_ = -1;
    archiveSize_ = -1;
    reader_.archive_ = nullptr;
    reader_.sharedArchive_ = nullptr;
    reader_.password_ = nullptr;
    // Although the call fails, the reader is left in folder mode and can still open loose files
    // under its prefix.
    reader_.mode_ = kDirectory;
    return false;
}

// Loads the archive anew with the password in use; without an open archive there is nothing to do,
// and that counts as success.
bool FileSystem::reopenArchive(const char* source) {
    if (mode_ != kArchive) return true;
    // The copy outlives close, which wipes the one kept here.
    SecretText password;
    if (password_.has()) password.assign(password_.view());
    const bool looseFirst = reader_.looseFirst_;
    const bool ok = open(kArchive, source, password.has() ? password.c_str() : nullptr);
    reader_.looseFirst_ = looseFirst;
    return ok;
}

void FileSystem::decodeAhead() {
    if (archiveData_) archiveData_->decodeAhead(password_.has() ? password_.c_str() : nullptr);
}

void FileSystem::stopDecodingAhead() {
    if (archiveData_) archiveData_->stopDecodingAhead();
}

// Drops this object's share of the archive and wipes the password. The reader's mode becomes -1,
// so its open fails until the next FileSystem::open.
void FileSystem::close() {
    archiveData_.reset();
    password_.clear();
    archiveView_ = {};
    mode_ = -1;
    archiveSize_ = -1;
    reader_.archive_ = nullptr;
    reader_.sharedArchive_ = nullptr;
    reader_.password_ = nullptr;
    reader_.mode_ = -1;
}

} // namespace dp
