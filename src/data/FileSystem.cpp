#include "data/FileSystem.h"

#include "data/RarArchive.h"
#include "platform/FixedText.h"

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

std::string describeFileProblem(FileProblem problem, int error, std::int64_t maxBytes) {
    switch (problem) {
    case FileProblem::None:
        return "no problem";
    case FileProblem::Missing:
        return std::strerror(error ? error : ENOENT);
    case FileProblem::Unreadable:
        return std::strerror(error ? error : EIO);
    case FileProblem::NotRegular:
        return "not a regular file";
    case FileProblem::TooLarge:
        return "larger than " + std::to_string(maxBytes) + " bytes";
    }
    return "unknown";
}

namespace {

// Reads a whole file into a new malloc'ed buffer, deciding from its size before allocating.
// Only a regular file is read: a FIFO would block the open until some writer came (O_NONBLOCK
// returns at once instead), a device could deliver without end, a directory has no bytes.
FileProblem readWholeFile(const char* path, std::int64_t maxBytes, std::uint8_t** out,
                          std::int32_t* outSize, int* error) {
    *error = 0;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = errno;
        return errno == ENOENT || errno == ENOTDIR ? FileProblem::Missing : FileProblem::Unreadable;
    }
    struct stat info;
    FileProblem problem = FileProblem::None;
    if (fstat(fd, &info) != 0) {
        *error = errno;
        problem = FileProblem::Unreadable;
    } else if (!S_ISREG(info.st_mode)) {
        problem = FileProblem::NotRegular;
    } else if (info.st_size > maxBytes || info.st_size > INT32_MAX) {
        problem = FileProblem::TooLarge;
    }
    std::uint8_t* buffer = nullptr;
    std::size_t filled = 0;
    const std::size_t length = problem == FileProblem::None ? std::size_t(info.st_size) : 0;
    if (problem == FileProblem::None) {
        buffer = static_cast<std::uint8_t*>(std::malloc(length > 0 ? length : 1));
        if (!buffer) {
            *error = ENOMEM;
            problem = FileProblem::Unreadable;
        }
    }
    while (problem == FileProblem::None && filled < length) {
        const ssize_t n = ::read(fd, buffer + filled, length - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // An error, or a file that shrank while it was read.
            *error = n < 0 ? errno : EIO;
            problem = FileProblem::Unreadable;
            break;
        }
        filled += std::size_t(n);
    }
    ::close(fd);
    if (problem != FileProblem::None) {
        std::free(buffer);
        return problem;
    }
    *out = buffer;
    *outSize = std::int32_t(length);
    return FileProblem::None;
}

// A file that is there but that the player will not read is worth one line; a missing one is
// the ordinary case of a presentation without it and stays silent.
void reportRefusal(const char* path, FileProblem problem, int error, std::int64_t maxBytes) {
    if (problem == FileProblem::Missing || problem == FileProblem::None) return;
    std::fprintf(stderr, "demoplayer: cannot read '%s': %s\n", path,
                 describeFileProblem(problem, error, maxBytes).c_str());
}

} // namespace

FileReader::~FileReader() {
    releaseData();
}

void FileReader::releaseData() {
    // Archive members come from the RAR reader's allocator, files from ours; both are malloc.
    std::free(data_);
    data_ = nullptr;
    cursor_ = nullptr;
}

bool FileReader::openFromDisk(const char* name, std::int64_t maxBytes) {
    std::string path = prefix_;
    path += name;
    if (path.size() > 511) return false;
    std::uint8_t* buffer = nullptr;
    std::int32_t length = 0;
    int error = 0;
    problem_ = readWholeFile(path.c_str(), maxBytes, &buffer, &length, &error);
    if (problem_ != FileProblem::None) {
        reportRefusal(path.c_str(), problem_, error, maxBytes);
        return false;
    }
    data_ = buffer;
    size_ = length;
    cursor_ = data_;
    position_ = 0;
    return true;
}

bool FileReader::open(const char* name, std::int64_t maxBytes) {
    if (mode_ == FileSystem::kDirectory) {
        close();
        if (!name) return false;
        return openFromDisk(name, maxBytes);
    }
    if (mode_ == FileSystem::kArchive && archive_) {
        releaseData();
        if (looseFirst_ && name && openFromDisk(name, maxBytes)) return true;
        std::uint8_t* member = nullptr;
        std::uint32_t memberSize = 0;
        // The member's declared size is checked against the budget before anything is unpacked.
        const std::uint64_t cap = decoder_->sizeCap();
        decoder_->setSizeCap(
            std::min<std::uint64_t>(cap, std::uint64_t(std::max<std::int64_t>(maxBytes, 0))));
        const int got = rarGet(*decoder_, &member, &memberSize, name, view_, password_);
        decoder_->setSizeCap(cap);
        problem_ = got ? FileProblem::None : FileProblem::Missing;
        if (got == 0 || memberSize > INT32_MAX) {
            rarFree(member);
            size_ = 0;
            return false;
        }
        data_ = member;
        size_ = std::int32_t(memberSize);
        cursor_ = data_;
        position_ = 0;
        return true;
    }
    return false;
}

std::uint8_t FileReader::nextChar() {
    if (!data_ || position_ >= size_) return 0;
    ++position_;
    return *cursor_++;
}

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
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int32_t copied = 0;
    while (copied < length && position_ < size_)
        out[copied++] = nextChar();
    return copied;
}

bool FileReader::close() {
    if (!data_) return false;
    releaseData();
    return true;
}

FileSystem::FileSystem() : ownDecoder_(std::make_unique<RarArchive>()) {
    reader_.view_ = &archiveView_;
    reader_.decoder_ = ownDecoder_.get();
}

FileSystem::FileSystem(RarArchive& sharedDecoder) {
    reader_.view_ = &archiveView_;
    reader_.decoder_ = &sharedDecoder;
}

FileSystem::~FileSystem() {
    std::free(archiveData_);
    std::free(password_);
}

bool FileSystem::open(std::int32_t mode, const char* source, const char* password) {
    if (archiveData_) close();
    if (mode == kDirectory) {
        reader_.archive_ = nullptr;
        reader_.mode_ = kDirectory;
        copyText(reader_.prefix_, source ? source : "");
        return true;
    }
    if (mode != kArchive) return false;

    std::uint8_t* buffer = nullptr;
    std::int32_t length = 0;
    archiveProblem_ = FileProblem::Missing;
    archiveError_ = ENOENT;
    if (source)
        archiveProblem_ = readWholeFile(source, kMaxArchiveBytes, &buffer, &length, &archiveError_);
    if (archiveProblem_ == FileProblem::None) {
        archiveData_ = buffer;
        archiveSize_ = length;
        archiveView_ = {archiveData_, std::uint32_t(archiveSize_), 0};
        if (password) password_ = strdup(password);
        mode_ = kArchive;
        reader_.archive_ = archiveData_;
        reader_.mode_ = kArchive;
        reader_.password_ = password_;
        reader_.view_ = &archiveView_;
        return true;
    }
    mode_ = -1;
    archiveSize_ = -1;
    reader_.archive_ = nullptr;
    reader_.password_ = nullptr;
    reader_.mode_ = kDirectory;
    return false;
}

void FileSystem::close() {
    std::free(archiveData_);
    archiveData_ = nullptr;
    if (password_) std::memset(password_, 0, std::strlen(password_));
    std::free(password_);
    password_ = nullptr;
    archiveView_ = {};
    mode_ = -1;
    archiveSize_ = -1;
    reader_.archive_ = nullptr;
    reader_.password_ = nullptr;
    reader_.mode_ = -1;
}

} // namespace dp
