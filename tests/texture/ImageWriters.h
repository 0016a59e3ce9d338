// Small image files made in memory by the tests: PNG through the engine's writer, JPEG through
// libjpeg's compressor, TGA by hand. Nothing is read from disk.
#pragma once

#include "platform/MessageBox.h"
#include "texture/Image.h"
#include "texture/PngWriter.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dp::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes pixelsOf(const Image& image) {
    return Bytes(image.pixels.get(), image.pixels.get() + image.byteCount());
}

inline std::unique_ptr<Image> decode(const Bytes& file, MessageLayer& messages) {
    return decodeImage(file.data(), file.size(), messages);
}
// Messages go to a layer of its own (stderr).
inline std::unique_ptr<Image> decode(const Bytes& file) {
    MessageLayer messages;
    return decode(file, messages);
}

// Through the engine's encoder; a picture it refuses is a fault of the test itself, which stops.
using dp::PngPicture;
Bytes writePng(const PngPicture& picture);

enum class JpegKind { Rgb, Grey, Cmyk, Exif };
// `pixels` has 3 (Rgb, Exif), 1 (Grey) or 4 (Cmyk) samples per pixel, top row first. Every
// kind but Exif begins with a JFIF APP0 marker; Exif begins with an APP1 "Exif" marker.
Bytes writeJpeg(JpegKind kind, std::uint32_t width, std::uint32_t height, const Bytes& pixels);

// An 18-byte TGA header without ID field or colour map.
Bytes tgaHeader(std::uint8_t imageType, std::uint16_t width, std::uint16_t height,
                std::uint8_t depth, std::uint16_t xOrigin = 0, std::uint16_t yOrigin = 0);

} // namespace dp::test
