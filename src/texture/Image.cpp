/*
 * Allocates and copies pixel buffers, and turns a file's bytes into either a header summary or a
 * decoded picture. Both paths choose the format with the same signature tests; readImageHeader
 * then parses sizes and depth itself, while decodeImage hands the bytes to that format's decoder.
 * The JPEG and PNG decoders get their pixels from createImage, so its depth and size limits bind
 * them too. The header parsers predict the decoders' output depth, so a change to a decoder's
 * conversions needs a matching change here.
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
    // Both products are checked before the limit is compared, so a wrapped size cannot pass. 8192
    // x 8192 at 32 bits is exactly 256 MiB and is accepted; one more row is refused.
    if (__builtin_mul_overflow(std::size_t(width), std::size_t(height), &pixelCount) ||
        __builtin_mul_overflow(pixelCount, bytesPerPixel, &byteCount) ||
        byteCount > detail::kMaxImageBytes)
        return nullptr;
    auto image = std::make_unique<Image>();
    // calloc(0) may return null, so an empty picture gets one byte and is not mistaken for a
    // failed allocation.
    image->pixels.reset(
        static_cast<std::uint8_t*>(std::calloc(std::max<std::size_t>(byteCount, 1), 1)));
    if (!image->pixels) return nullptr;
    image->width = width;
    image->height = height;
    image->bitsPerPixel = bitsPerPixel;
    return image;
}

std::unique_ptr<Image> copyImage(const Image& image) {
    auto copy = std::make_unique<Image>();
    if (image.pixels) {
        copy = createImage(image.width, image.height, image.bitsPerPixel);
        if (!copy) return nullptr;
        std::memcpy(copy->pixels.get(), image.pixels.get(), image.byteCount());
    }
    // Repeats what createImage set, but an image without pixels skipped that call and gets its
    // sizes only here.
    copy->width = image.width;
    copy->height = image.height;
    copy->bitsPerPixel = image.bitsPerPixel;
    copy->rowsMissing = image.rowsMissing;
    return copy;
}

std::size_t maxImageBytes() {
    return detail::kMaxImageBytes;
}

namespace {

// The casts come first because a byte of 0x80 or more, promoted to int and shifted by 24, would
// not fit a signed int.
std::uint32_t bigEndian32(const std::uint8_t* b) {
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

std::uint32_t bigEndian16(const std::uint8_t* b) {
    return std::uint32_t(b[0]) << 8 | b[1];
}

// Bytes 4 and 5 hold the segment length and are not compared. A JPEG that opens with another
// segment, such as FF E1, does not match.
bool isJfif(const std::uint8_t* b, std::size_t size) {
    return size >= 10 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && b[3] == 0xE0 &&
           std::memcmp(b + 6, "JFIF", 4) == 0;
}

bool isTga(const std::uint8_t* b, std::size_t size) {
    return size >= 8 && b[0] == 0 && b[1] == 0 && (b[2] == 2 || b[2] == 10) && b[3] == 0 &&
           b[4] == 0 && b[5] == 0 && b[6] == 0 && b[7] == 0;
}

bool isPng(const std::uint8_t* b, std::size_t size) {
    return size >= 4 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47;
}

// The decoder makes RGBA from a colour type with alpha, or from a transparency chunk (which
// stands before the first data chunk) unless the picture is 8-bit RGB, which it reads as stored.
ImageHeader pngHeader(const std::uint8_t* b, std::size_t size) {
    ImageHeader h;
    h.kind = "PNG";
    // 33 bytes are the signature (8), the chunk's length and type (8), IHDR's data (13) and its
    // checksum (4). With fewer, only the kind is filled in.
    if (size < 33 || std::memcmp(b + 12, "IHDR", 4) != 0) return h;
    const std::uint8_t colorType = b[25];
    bool alpha = (colorType & 4) != 0;
    for (std::size_t pos = 8; size - pos >= 8;) {
        const std::size_t length = bigEndian32(b + pos);
        const std::uint8_t* type = b + pos + 4;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
        if (std::memcmp(type, "tRNS", 4) == 0 && !(b[24] == 8 && colorType == 2)) alpha = true;
        // Written as subtractions so a huge length cannot overflow. A chunk that passes ends
        // within the data, which keeps pos <= size and the loop's size - pos from wrapping.
        if (length > size - pos - 8 || size - pos - 8 - length < 4) break;
        // The 12 bytes are length, type and checksum: IHDR at 8 with length 13 leads to 33.
        pos += 12 + length;
    }
    h.width = bigEndian32(b + 16);
    h.height = bigEndian32(b + 20);
    h.bitsPerPixel = alpha ? 32 : 24;
    return h;
}

// The frame header (a SOF marker) gives the sizes and the channels; the decoder makes RGB of
// one or three channels and refuses the rest.
ImageHeader jpegHeader(const std::uint8_t* b, std::size_t size) {
    ImageHeader h;
    h.kind = "JPEG";
    for (std::size_t pos = 2; pos + 4 <= size;) {
        if (b[pos] != 0xFF) return h;
        const std::uint8_t marker = b[pos + 1];
        // A marker may be preceded by fill bytes of FF; moving one byte lets the last FF start the
        // marker.
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        // These markers stand alone, with no length field to read.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return h;
        const std::size_t length = bigEndian16(b + pos + 2);
        // C4, C8 and CC lie in the SOF range but are not frame headers.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 8 || pos + 10 > size) return h;
            h.height = bigEndian16(b + pos + 5);
            h.width = bigEndian16(b + pos + 7);
            const int channels = b[pos + 9];
            if (channels == 4)
                h.refused = "CMYK JPEG";
            else if (channels != 1 && channels != 3)
                h.refused = "JPEG of neither one nor three channels";
            else if (h.height > 0)
                h.bitsPerPixel = 24;
            return h;
        }
        // The length counts its own two bytes but not the marker's, so even a length of 0 moves
        // pos forward and the loop ends.
        pos += 2 + length;
    }
    return h;
}

ImageHeader tgaHeader(const std::uint8_t* b, std::size_t size) {
    ImageHeader h;
    h.kind = "TGA";
    if (size < 18) return h;
    // Little-endian: bytes 80 02 give 640.
    h.width = std::uint32_t(b[12] | (b[13] << 8));
    h.height = std::uint32_t(b[14] | (b[15] << 8));
    switch (b[16]) {
    case 24:
    case 32:
        h.bitsPerPixel = b[16];
        break;
    case 8:
        h.refused = "8-bit TGA";
        break;
    case 15:
        h.refused = "15-bit TGA";
        break;
    case 16:
        h.refused = "16-bit TGA";
        break;
    default:
        // Refused depths keep their width and height, but bitsPerPixel stays 0.
        h.refused = "TGA of an unknown depth";
        break;
    }
    return h;
}

} // namespace

ImageHeader readImageHeader(const std::uint8_t* bytes, std::size_t size) {
    if (!bytes || size == 0) return {};
    // The same tests in the same order as decodeImage's.
    if (isJfif(bytes, size)) return jpegHeader(bytes, size);
    if (isTga(bytes, size)) return tgaHeader(bytes, size);
    if (isPng(bytes, size)) return pngHeader(bytes, size);
    return {};
}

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
