#include "data/FileSystem.h"

#include "data/RarArchive.h"
#include "platform/FixedText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace dp {

namespace {

// Reads a whole file into a new malloc'ed buffer; false when it cannot be read or is larger
// than a signed 32-bit size.
bool readWholeFile(const char* path, std::uint8_t** out, std::int32_t* outSize) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(f) : -1;
    ok = ok && length >= 0 && length <= INT32_MAX && std::fseek(f, 0, SEEK_SET) == 0;
    std::uint8_t* buffer = nullptr;
    if (ok) {
        buffer = static_cast<std::uint8_t*>(std::malloc(length > 0 ? std::size_t(length) : 1));
        ok = buffer && std::fread(buffer, 1, std::size_t(length), f) == std::size_t(length);
    }
    std::fclose(f);
    if (!ok) {
        std::free(buffer);
        return false;
    }
    *out = buffer;
    *outSize = std::int32_t(length);
    return true;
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

bool FileReader::openFromDisk(const char* name) {
    std::string path = prefix_;
    path += name;
    if (path.size() > 511) return false;
    std::uint8_t* buffer = nullptr;
    std::int32_t length = 0;
    if (!readWholeFile(path.c_str(), &buffer, &length)) return false;
    data_ = buffer;
    size_ = length;
    cursor_ = data_;
    position_ = 0;
    return true;
}

bool FileReader::open(const char* name) {
    if (mode_ == FileSystem::kDirectory) {
        close();
        if (!name) return false;
        return openFromDisk(name);
    }
    if (mode_ == FileSystem::kArchive && archive_) {
        releaseData();
        if (looseFirst_ && name && openFromDisk(name)) return true;
        std::uint8_t* member = nullptr;
        std::uint32_t memberSize = 0;
        if (rarGet(*decoder_, &member, &memberSize, name, view_, password_) == 0 ||
            memberSize > INT32_MAX) {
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
    if (source && readWholeFile(source, &buffer, &length)) {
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
