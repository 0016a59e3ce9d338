/*
 * Allocates blank pictures and chooses the decoder for encoded bytes. The leading bytes select one
 * decoder, which receives the whole buffer; its result is final, null included, and no other
 * decoder is tried. The reader overload only unwraps its bytes for the pointer one.
 */
#include "texture/Image.h"

#include "data/FileSystem.h"
#include "texture/ImageDecoders.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace dp {

std::unique_ptr<Image> createImage(std::uint32_t width, std::uint32_t height,
                                   std::int32_t bitsPerPixel) {
    if (bitsPerPixel != 24 && bitsPerPixel != 32) return nullptr;
    const std::size_t bytesPerPixel = std::size_t((bitsPerPixel + 1) / 8);
    std::size_t pixelCount = 0;
    std::size_t byteCount = 0;
    // The limit is compared only once both products are known not to have wrapped. 10000 by 10000
    // at 32 bits needs 400000000 bytes and is refused.
    if (__builtin_mul_overflow(std::size_t(width), std::size_t(height), &pixelCount) ||
        __builtin_mul_overflow(pixelCount, bytesPerPixel, &byteCount) ||
        byteCount > detail::kMaxImageBytes)
        return nullptr;
    auto image = std::make_unique<Image>();
    // calloc may return null for zero bytes; asking for at least one keeps an image of zero width
    // or height from looking like a failed allocation.
    image->pixels.reset(
        static_cast<std::uint8_t*>(std::calloc(std::max<std::size_t>(byteCount, 1), 1)));
    if (!image->pixels) return nullptr;
    image->width = width;
    image->height = height;
    image->bitsPerPixel = bitsPerPixel;
    return image;
}

namespace {

// Ten bytes cover the tag at offsets 6 to 9; the segment length at 4 and 5 is not tested.
bool isJfif(const std::uint8_t* b, std::size_t size) {
    return size >= 10 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && b[3] == 0xE0 &&
           std::memcmp(b + 6, "JFIF", 4) == 0;
}

// TGA has no signature at its start, so the zero header fields must serve as one; a file with an
// ID field or a colour map is not recognised.
bool isTga(const std::uint8_t* b, std::size_t size) {
    return size >= 8 && b[0] == 0 && b[1] == 0 && (b[2] == 2 || b[2] == 10) && b[3] == 0 &&
           b[4] == 0 && b[5] == 0 && b[6] == 0 && b[7] == 0;
}

bool isPng(const std::uint8_t* b, std::size_t size) {
    return size >= 4 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47;
}

} // namespace

std::unique_ptr<Image> decodeImage(const std::uint8_t* bytes, std::size_t size,
                                   MessageLayer& messages) {
    if (!bytes || size == 0) return nullptr;
    // The order matters: the first test that matches chooses, and only these bytes are read.
    if (isJfif(bytes, size)) return detail::decodeJpeg(bytes, size, messages);
    if (isTga(bytes, size)) return detail::decodeTga(bytes, size, messages);
    if (isPng(bytes, size)) return detail::decodePng(bytes, size, messages);
    return nullptr;
}

std::unique_ptr<Image> decodeImage(const FileReader& reader, MessageLayer& messages) {
    // Tested before the cast, which would turn a negative size into a huge count.
    if (reader.size() <= 0) return nullptr;
    return decodeImage(reader.data(), std::size_t(reader.size()), messages);
}

} // namespace dp
