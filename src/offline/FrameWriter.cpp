#include "offline/FrameWriter.h"

#include "texture/PngWriter.h"

#include <isa-l/igzip_lib.h>
#include <png.h>
#include <zlib.h>

#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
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

bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes,
                std::string& error) {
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
    return writeBytes(path, bytes, error);
}

namespace {

// libpng's IDAT size (PNG_ZBUF_SIZE) and the size up to which it narrows zlib's window.
constexpr std::size_t kIdatBytes = 8192;
constexpr std::size_t kNarrowWindowBytes = 16384;
// Filtered rows are handed to zlib in batches of about this much.
constexpr std::size_t kBatchBytes = 64 * 1024;

void putBig(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(value >> shift));
}

void appendChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
                 std::size_t size) {
    putBig(out, std::uint32_t(size));
    const std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    const uLong crc = ::crc32(0, out.data() + at, uInt(size + 4));
    putBig(out, std::uint32_t(crc));
}

// Row y counted from the top.
const std::uint8_t* bottomUpRow(const FramePixels& frame, std::int32_t y) {
    const std::size_t stride = std::size_t(frame.width) * std::size_t(frame.bytesPerPixel);
    return frame.data + stride * std::size_t(frame.height - 1 - y);
}

#if defined(__x86_64__)
#define DP_SSSE3_FILTER 1
#define DP_SSSE3_TARGET __attribute__((target("ssse3")))

// Pixels `x` to the end of a B, G, R, x row as Sub-filtered RGB, four at a time: the bytes less
// those four to the left, then each pixel's B, G, R picked out as R, G, B. Each store writes 16
// bytes of which 12 are this group's, so it stops six pixels before the end (the scalar loop
// does the rest) and never writes past the row. Returns where it stopped.
DP_SSSE3_TARGET std::int32_t filterBgrxSsse3(const std::uint8_t* in, std::int32_t x,
                                             std::int32_t width, std::uint8_t* out) {
    const __m128i pick = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    for (; x + 6 <= width; x += 4) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * (x - 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x),
                         _mm_shuffle_epi8(_mm_sub_epi8(now, before), pick));
    }
    return x;
}

bool hasSsse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}
#else
#define DP_SSSE3_FILTER 0
#endif

// Row y (from the top) as its filter byte (Sub) and the RGB differences to the pixel before.
void filterRow(const FramePixels& frame, std::int32_t y, std::uint8_t* out) {
    const std::uint8_t* in = bottomUpRow(frame, y);
    out[0] = PNG_FILTER_VALUE_SUB;
    std::uint8_t* o = out + 1;
    const bool bgr = frame.bytesPerPixel == 4;
    const std::int32_t bpp = frame.bytesPerPixel;
    auto channel = [&](std::int32_t x, int c) -> std::uint8_t {
        return x < 0 ? 0 : in[std::size_t(x) * std::size_t(bpp) + std::size_t(bgr ? 2 - c : c)];
    };
    std::int32_t x = 0;
#if DP_SSSE3_FILTER
    static const bool ssse3 = hasSsse3();
    if (bgr && ssse3 && frame.width > 1) {
        for (int c = 0; c < 3; ++c)
            o[c] = channel(0, c);
        x = filterBgrxSsse3(in, 1, frame.width, o);
    }
#endif
    for (; x < frame.width; ++x)
        for (int c = 0; c < 3; ++c)
            o[3 * x + c] = std::uint8_t(channel(x, c) - channel(x - 1, c));
}

// Feeds the filtered rows, a batch at a time, to `pump` (which deflates what it is given, all
// of it, `last` with the final batch).
template <typename Pump> bool forEachBatch(const FramePixels& frame, Pump&& pump) {
    const std::size_t rowBytes = std::size_t(frame.width) * 3 + 1;
    const std::int32_t batchRows = std::max<std::int32_t>(1, std::int32_t(kBatchBytes / rowBytes));
    std::vector<std::uint8_t> rows(rowBytes * std::size_t(batchRows));
    for (std::int32_t y = 0; y < frame.height;) {
        const std::int32_t count = std::min(batchRows, frame.height - y);
        for (std::int32_t i = 0; i < count; ++i)
            filterRow(frame, y + i, rows.data() + rowBytes * std::size_t(i));
        y += count;
        if (!pump(rows.data(), rowBytes * std::size_t(count), y == frame.height)) return false;
    }
    return true;
}

// Doubles `stream` past `done` bytes (never shrunk: the next frame reuses the memory).
void grow(std::vector<std::uint8_t>& stream, std::size_t done, std::uint8_t*& next,
          std::uint32_t& room) {
    stream.resize(std::max<std::size_t>(stream.size() * 2, 1 << 16));
    next = stream.data() + done;
    room = std::uint32_t(stream.size() - done);
}

// The zlib stream of the filtered rows, as libpng makes it for a picture above
// kNarrowWindowBytes: its default window and memory level, our strategy and `level` (0 for
// stored blocks, whose header is the same two bytes). zlib
// deflates them raw, between the header zlib itself writes for these settings and the
// checksum, which ISA-L sums several times faster than zlib.
bool deflateRowsZlib(const FramePixels& frame, int level, std::vector<std::uint8_t>& stream,
                     std::size_t& used, std::string& error) {
    // CMF: deflate with a 32 KiB window; FLG: the lowest level's flags and the check bits.
    constexpr std::uint8_t kHeader[2] = {0x78, 0x01};
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) {
        error = "cannot start zlib";
        return false;
    }
    // Stored blocks are cut where the room to write in ends: room for the whole stream from the
    // start keeps the bytes the same whatever the buffer held before.
    const std::size_t rowBytes = std::size_t(frame.width) * 3 + 1;
    if (level == 0)
        stream.resize(std::max<std::size_t>(
            stream.size(), 6 + deflateBound(&z, uLong(rowBytes * std::size_t(frame.height)))));
    std::memcpy(stream.data(), kHeader, 2);
    z.next_out = stream.data() + 2;
    z.avail_out = uInt(stream.size() - 2);
    int status = Z_OK;
    std::uint32_t adler = 1;
    const bool whole = forEachBatch(frame, [&](std::uint8_t* rows, std::size_t size, bool last) {
        adler = isal_adler32(adler, rows, size);
        z.next_in = rows;
        z.avail_in = uInt(size);
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            if (z.avail_out == 0) grow(stream, 2 + z.total_out, z.next_out, z.avail_out);
            status = deflate(&z, flush);
            if (status != Z_OK) return status == Z_STREAM_END;
            if (!last && z.avail_in == 0 && z.avail_out != 0) return true;
        }
    });
    used = 2 + z.total_out;
    deflateEnd(&z);
    if (!whole || status != Z_STREAM_END) {
        error = "zlib failed to compress the frame";
        return false;
    }
    if (stream.size() < used + 4) stream.resize(used + 4);
    for (int shift = 24; shift >= 0; shift -= 8)
        stream[used++] = std::uint8_t(adler >> shift);
    return true;
}

// The same rows through ISA-L's level 1, about five times faster than zlib's run-length
// encoding for 2 % more bytes. Its stream depends on the room it is given to write in, so it
// always writes into the same 64 KiB piece, copied out each time it fills. Even so, on a loaded
// machine a frame now and then deflates to other (valid) bytes, so it is not the default.
bool deflateRowsIsal(const FramePixels& frame, std::vector<std::uint8_t>& stream,
                     std::vector<std::uint8_t>& levelBuffer, std::size_t& used,
                     std::string& error) {
    constexpr std::uint32_t kPiece = 64 * 1024;
    isal_zstream z;
    isal_deflate_init(&z);
    // Cleared: a match table left by the last frame would lead to other (valid) matches.
    levelBuffer.assign(ISAL_DEF_LVL1_DEFAULT + kPiece, 0);
    z.level = 1;
    z.level_buf = levelBuffer.data();
    z.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
    z.gzip_flag = IGZIP_ZLIB;
    std::uint8_t* const piece = levelBuffer.data() + ISAL_DEF_LVL1_DEFAULT;
    z.next_out = piece;
    z.avail_out = kPiece;
    used = 0;
    const auto drain = [&] {
        const std::size_t size = kPiece - z.avail_out;
        if (stream.size() < used + size) stream.resize(std::max(stream.size() * 2, used + size));
        std::memcpy(stream.data() + used, piece, size);
        used += size;
        z.next_out = piece;
        z.avail_out = kPiece;
    };
    const bool whole = forEachBatch(frame, [&](std::uint8_t* rows, std::size_t size, bool last) {
        z.next_in = rows;
        z.avail_in = std::uint32_t(size);
        z.end_of_stream = last ? 1 : 0;
        z.flush = NO_FLUSH;
        for (;;) {
            if (isal_deflate(&z) != COMP_OK) return false;
            const bool done =
                last ? z.internal_state.state == ZSTATE_END : z.avail_in == 0 && z.avail_out != 0;
            if (z.avail_out == 0 || (done && last)) drain();
            if (done) return true;
        }
    });
    if (!whole) error = "ISA-L failed to compress the frame";
    return whole;
}

} // namespace

const char* pngDeflateName(PngCompression compression) {
    switch (compression) {
    case PngCompression::Isal:
        return "isal";
    case PngCompression::Zlib:
        return "zlib";
    case PngCompression::Stored:
        return "none";
    }
    return "isal";
}

bool encodeFramePng(const FramePixels& frame, PngCompression compression,
                    std::vector<std::uint8_t>& out, PngScratch& scratch, std::string& error) {
    if (frame.width <= 0 || frame.height <= 0 || !frame.data ||
        (frame.bytesPerPixel != 3 && frame.bytesPerPixel != 4)) {
        error = "no picture to encode";
        return false;
    }
    const std::size_t rowBytes = std::size_t(frame.width) * 3 + 1;
    if (compression == PngCompression::Zlib &&
        rowBytes * std::size_t(frame.height) <= kNarrowWindowBytes) {
        // Small enough for libpng to narrow zlib's window: its own encoder, on RGB rows.
        const std::size_t rgbBytes = rowBytes - 1;
        std::vector<std::uint8_t> rgb(rgbBytes * std::size_t(frame.height));
        std::vector<const std::uint8_t*> rows(std::size_t(frame.height));
        for (std::int32_t y = 0; y < frame.height; ++y) {
            std::uint8_t* row = rgb.data() + rgbBytes * std::size_t(y);
            const std::uint8_t* in = bottomUpRow(frame, y);
            for (std::int32_t x = 0; x < frame.width; ++x, in += frame.bytesPerPixel, row += 3) {
                row[0] = frame.bytesPerPixel == 4 ? in[2] : in[0];
                row[1] = in[1];
                row[2] = frame.bytesPerPixel == 4 ? in[0] : in[2];
            }
            rows[std::size_t(y)] = rgb.data() + rgbBytes * std::size_t(y);
        }
        PngPicture picture;
        picture.width = std::uint32_t(frame.width);
        picture.height = std::uint32_t(frame.height);
        picture.colorType = PNG_COLOR_TYPE_RGB;
        picture.rowPointers = rows.data();
        picture.rowFilter = PNG_FILTER_SUB;
        picture.compressionLevel = kPngLevel;
        picture.compressionStrategy = Z_RLE;
        return encodePng(picture, out, error);
    }
    // A first guess of an eighth of the rows is what a captured frame deflates to with room
    // to spare.
    std::vector<std::uint8_t>& stream = scratch.stream;
    if (stream.empty())
        stream.resize(std::max<std::size_t>(rowBytes * std::size_t(frame.height) / 8, 1 << 16));
    std::size_t used = 0;
    const bool deflated =
        compression == PngCompression::Isal
            ? deflateRowsIsal(frame, stream, scratch.level, used, error)
            : deflateRowsZlib(frame, compression == PngCompression::Stored ? 0 : kPngLevel, stream,
                              used, error);
    if (!deflated) return false;
    out.clear();
    out.reserve(used + used / kIdatBytes * 12 + 64);
    static constexpr std::uint8_t kSignature[8] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
    out.insert(out.end(), kSignature, kSignature + 8);
    std::uint8_t header[13] = {};
    for (int i = 0; i < 4; ++i) {
        header[i] = std::uint8_t(std::uint32_t(frame.width) >> (24 - 8 * i));
        header[4 + i] = std::uint8_t(std::uint32_t(frame.height) >> (24 - 8 * i));
    }
    header[8] = 8; // bits per channel
    header[9] = PNG_COLOR_TYPE_RGB;
    appendChunk(out, "IHDR", header, sizeof header);
    for (std::size_t at = 0; at < used; at += kIdatBytes)
        appendChunk(out, "IDAT", stream.data() + at, std::min(kIdatBytes, used - at));
    appendChunk(out, "IEND", nullptr, 0);
    return true;
}

bool writeFramePng(const std::string& path, const FramePixels& frame, PngCompression compression,
                   std::vector<std::uint8_t>& buffer, PngScratch& scratch, std::string& error) {
    std::string problem;
    if (!encodeFramePng(frame, compression, buffer, scratch, problem)) {
        error = "cannot write '" + path + "': " + problem;
        return false;
    }
    return writeBytes(path, buffer, error);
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
