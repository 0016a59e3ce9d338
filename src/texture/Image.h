// Decoded pictures: rows one after the other, no padding, bytes red, green, blue (and alpha at
// 32 bits). JPEG and PNG give the top row first; TGA gives its rows as stored.
//
// decodeImage reads the reader's bytes and count only, never past them, and leaves the reader
// unchanged. Formats are recognised by their first bytes, in this order: JFIF JPEG, TGA (types
// 2 and 10), PNG. Null when the reader holds no bytes, the format is unknown or decoding fails.
// The TGA decoder reports its refusals through `messages`; the others fail silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace dp {

class FileReader;
class MessageLayer;

// Pixels come from calloc: a large zero-filled image gets fresh pages from the system, which
// take no memory until something is written into them (a blank render target's never are).
struct FreePixels {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t bitsPerPixel = 24; // 24 (RGB) or 32 (RGBA)
    std::unique_ptr<std::uint8_t[], FreePixels> pixels;
    // The data ended before the last row: the rows after it are black (PNG, JPEG).
    bool rowsMissing = false;

    std::size_t byteCount() const {
        return std::size_t(width) * height * std::size_t((bitsPerPixel + 1) / 8);
    }
};

// A zero-filled image of 24 or 32 bits; null for another depth, or when the size overflows,
// exceeds 256 MiB or cannot be allocated.
std::unique_ptr<Image> createImage(std::uint32_t width, std::uint32_t height,
                                   std::int32_t bitsPerPixel);

// A copy with its own pixels; of an image without pixels (sizes only), a copy without them.
// Null when the pixels cannot be allocated.
std::unique_ptr<Image> copyImage(const Image& image);

// What a picture's first bytes say, read without decoding it: enough to refuse it before its
// pixels are allocated.
struct ImageHeader {
    const char* kind = nullptr; // "PNG", "JPEG", "TGA"; null: no kind decodeImage knows
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t bitsPerPixel = 0; // of the decoded Image; 0: the sizes are unknown
    // A kind decodeImage recognises but refuses ("CMYK JPEG", "16-bit TGA"); null otherwise.
    const char* refused = nullptr;

    // Saturates: a header may claim more than a size_t holds.
    std::size_t byteCount() const {
        std::size_t bytes = 0;
        if (__builtin_mul_overflow(std::size_t(width), std::size_t(height), &bytes) ||
            __builtin_mul_overflow(bytes, std::size_t((bitsPerPixel + 1) / 8), &bytes))
            return SIZE_MAX;
        return bytes;
    }
};
ImageHeader readImageHeader(const std::uint8_t* bytes, std::size_t size);

// The largest decoded picture decodeImage makes, in bytes.
std::size_t maxImageBytes();

std::unique_ptr<Image> decodeImage(const FileReader& reader, MessageLayer& messages);
std::unique_ptr<Image> decodeImage(const std::uint8_t* bytes, std::size_t size,
                                   MessageLayer& messages);

} // namespace dp
