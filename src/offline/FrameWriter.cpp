#include "offline/FrameWriter.h"

#include "texture/PngWriter.h"

#include <png.h>
#include <zlib.h>

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

namespace dp {

namespace {

std::string reason(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

void putLittle(std::uint8_t* at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}

constexpr std::int64_t kHeaderBytes = 44;

} // namespace

bool writePng(const std::string& path, std::int32_t width, std::int32_t height,
              const std::uint8_t* const* rows, std::string& error,
              std::vector<std::uint8_t>* buffer) {
    if (width <= 0 || height <= 0 || !rows) {
        error = "no picture to write to '" + path + "'";
        return false;
    }
    PngPicture picture;
    picture.width = std::uint32_t(width);
    picture.height = std::uint32_t(height);
    picture.colorType = PNG_COLOR_TYPE_RGB;
    picture.rowPointers = rows;
    // One filter for every row, so the bytes do not hang on an encoder heuristic.
    picture.rowFilter = PNG_FILTER_SUB;
    picture.compressionLevel = kPngLevel;
    // Runs of the byte before: what flat areas and smooth gradients become after Sub.
    picture.compressionStrategy = Z_RLE;
    std::vector<std::uint8_t> ownBuffer;
    std::vector<std::uint8_t>& bytes = buffer ? *buffer : ownBuffer;
    std::string pngMessage;
    if (!encodePng(picture, bytes, pngMessage)) {
        error = "cannot write '" + path + "': " + pngMessage;
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = reason("cannot create", path);
        return false;
    }
    errno = 0;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
              std::fflush(file) == 0 && !std::ferror(file);
    if (!ok) error = reason("cannot write", path);
    if (std::fclose(file) != 0 && ok) {
        error = reason("cannot write", path);
        ok = false;
    }
    // A cut-off frame is not left behind to pass for a whole one.
    if (!ok) std::remove(path.c_str());
    return ok;
}

WavWriter::~WavWriter() {
    abandon();
}

bool WavWriter::open(const std::string& path, std::int32_t sampleRate, std::int32_t channels,
                     std::string& error) {
    if (file_) std::fclose(file_);
    path_ = path;
    const std::filesystem::path named(path);
    partial_ = (named.parent_path() /
                ("." + named.filename().string() + ".partial-" + std::to_string(::getpid())))
                   .string();
    channels_ = channels;
    frames_ = 0;
    file_ = std::fopen(partial_.c_str(), "wb");
    if (!file_) {
        error = reason("cannot create", partial_);
        return false;
    }
    std::uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLittle(header + 16, 16, 4);
    putLittle(header + 20, 1, 2); // PCM
    putLittle(header + 22, std::uint32_t(channels), 2);
    putLittle(header + 24, std::uint32_t(sampleRate), 4);
    putLittle(header + 28, std::uint32_t(sampleRate * channels * 2), 4);
    putLittle(header + 32, std::uint32_t(channels * 2), 2);
    putLittle(header + 34, 16, 2);
    std::memcpy(header + 36, "data", 4);
    if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) {
        error = reason("cannot write", path);
        return false;
    }
    return true;
}

bool WavWriter::write(const std::int16_t* samples, std::int64_t frames, std::string& error) {
    if (!file_) {
        error = "the sound file is not open";
        return false;
    }
    if (frames <= 0) return true;
    const std::size_t count = std::size_t(frames) * std::size_t(channels_);
    bool ok = true;
    if constexpr (std::endian::native == std::endian::little) {
        ok = std::fwrite(samples, sizeof(std::int16_t), count, file_) == count;
    } else {
        std::vector<std::uint8_t> bytes(count * 2);
        for (std::size_t i = 0; i < count; ++i)
            putLittle(&bytes[i * 2], std::uint16_t(samples[i]), 2);
        ok = std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
    }
    if (!ok) {
        error = reason("cannot write", path_);
        return false;
    }
    frames_ += frames;
    return true;
}

bool WavWriter::finish(std::string& error) {
    if (!file_) {
        error = "the sound file is not open";
        return false;
    }
    const std::int64_t dataBytes = frames_ * channels_ * 2;
    if (dataBytes + kHeaderBytes - 8 > std::int64_t(std::numeric_limits<std::uint32_t>::max())) {
        error = "'" + path_ +
                "' would pass the 4 GiB that a WAV file can hold; capture a "
                "shorter stretch";
        abandon();
        return false;
    }
    std::uint8_t riffSize[4];
    std::uint8_t dataSize[4];
    putLittle(riffSize, std::uint32_t(dataBytes + kHeaderBytes - 8), 4);
    putLittle(dataSize, std::uint32_t(dataBytes), 4);
    const bool ok = std::fseek(file_, 4, SEEK_SET) == 0 &&
                    std::fwrite(riffSize, 1, 4, file_) == 4 &&
                    std::fseek(file_, 40, SEEK_SET) == 0 &&
                    std::fwrite(dataSize, 1, 4, file_) == 4 && std::fflush(file_) == 0;
    const int writeError = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok || !closed) {
        if (ok) errno = writeError;
        error = reason("cannot write", path_);
        std::remove(partial_.c_str());
        return false;
    }
    if (std::rename(partial_.c_str(), path_.c_str()) != 0) {
        error = reason("cannot rename the finished sound file to", path_);
        std::remove(partial_.c_str());
        return false;
    }
    return true;
}

void WavWriter::abandon() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(partial_.c_str());
}

} // namespace dp
