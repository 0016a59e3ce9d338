// The files an offline capture writes, byte for byte the same on every run with the same
// pixels and samples:
//
// - writePng: one 8-bit RGB picture, non-interlaced, the Sub row filter on every row, zlib's
//   run-length strategy, and no chunk besides IHDR, IDAT and IEND (no time stamp, no text, no
//   gamma). Measured on the sample's frames (800 x 600): about 6 to 8 ms and 141 KB a frame,
//   against 10 to 12 ms and 125 KB at zlib level 3 and 27 ms and 107 KB at level 6; the
//   encoders' time is what a capture spends beside the renderer, 13 % more disk is not.
// - WavWriter: 16-bit PCM, interleaved, little-endian, the canonical 44-byte header; the two
//   length fields are filled in by finish(). The file is written as ".NAME.partial-PID" beside
//   its name and renamed once complete, so a killed capture never leaves a WAV that claims no
//   samples under the name of a finished one.
//
// Failures (a folder that cannot be written, a full disk) return false with a one-line reason
// that names the file; nothing is left half-reported. No GL here: the caller reads the pixels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace dp {

// With the run-length strategy the level only has to be above 0 (stored).
inline constexpr int kPngLevel = 1;

// `rows[y]` is the start of row y, top row first, each `width` * 3 bytes. The file is encoded
// in `buffer` first when given: an encoder that writes many frames keeps one, because a new
// one of a frame's size comes from mmap and goes back with munmap, whose TLB flush interrupts
// every thread of the process (the renderer's among them) twice a frame.
bool writePng(const std::string& path, std::int32_t width, std::int32_t height,
              const std::uint8_t* const* rows, std::string& error,
              std::vector<std::uint8_t>* buffer = nullptr);

// A frame as read back, rows bottom first, tightly packed: RGB (3 bytes a pixel) or B, G, R
// and an unused byte (4).
struct FramePixels {
    const std::uint8_t* data = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bytesPerPixel = 3;
};

// How a capture's frames are deflated. Zlib (the default): the bytes writePng makes of the same
// picture (zlib's run-length strategy), the same on every run and in every thread. Isal: ISA-L's
// level 1, about a fifth of Zlib's time for 2 % more bytes, the same pixels but now and then
// other bytes for a frame between runs. Stored: no compression (zlib's stored blocks), about ten
// times the disk, for frames that are encoded again anyway.
enum class PngCompression { Isal, Zlib, Stored };
// "isal", "zlib" or "none", as --png-deflate names them.
const char* pngDeflateName(PngCompression compression);

// The encoder's work on the way (the deflated stream, ISA-L's level buffer), kept by the caller
// from frame to frame: buffers of a frame's size come from mmap and go back with munmap, whose
// TLB flush interrupts every thread of the process.
struct PngScratch {
    std::vector<std::uint8_t> stream;
    std::vector<std::uint8_t> level;
};

// A capture's frame as PNG bytes into `out`, straight from the read-back: each row turned into
// RGB and Sub-filtered in one pass, the filtered rows deflated and cut into IDAT chunks as libpng
// cuts them, so Zlib gives writePng's file byte for byte without libpng's row copies and filter
// loop (a third of the encoder's time beside zlib's).
// Pictures of at most 16 KiB of rows go through writePng itself, as libpng narrows its zlib
// window for them.
bool encodeFramePng(const FramePixels& frame, PngCompression compression,
                    std::vector<std::uint8_t>& out, PngScratch& scratch, std::string& error);
// encodeFramePng into `buffer`, written to `path`.
bool writeFramePng(const std::string& path, const FramePixels& frame, PngCompression compression,
                   std::vector<std::uint8_t>& buffer, PngScratch& scratch, std::string& error);

class WavWriter {
  public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    bool open(const std::string& path, std::int32_t sampleRate, std::int32_t channels,
              std::string& error);
    // `frames` frames of `channels` interleaved samples each.
    bool write(const std::int16_t* samples, std::int64_t frames, std::string& error);
    // Fills in the lengths, closes the file and gives it its name. When that fails the file is
    // removed: a WAV whose header counts samples that never reached the disk would look
    // complete.
    bool finish(std::string& error);
    // Closes and removes the unfinished file: the capture it belonged to did not finish.
    void abandon();

    std::int64_t framesWritten() const { return frames_; }

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string partial_;
    std::int32_t channels_ = 2;
    std::int64_t frames_ = 0;
};

} // namespace dp
