// Uncompressed (type 2) and run-length encoded (type 10) true-colour TGA, 24 or 32 bits, with
// no ID field and no colour map. Rows stay in stored order: the origin bit is not consulted.
#include "texture/ImageDecoders.h"

#include "platform/MessageBox.h"

#include <cstring>

namespace dp::detail {

namespace {

constexpr std::size_t kHeaderSize = 18;
constexpr std::size_t kTemplateSize = 12;

const char* const kCaptionError = "ERROR";
const char* const kTextWrongType = "TGALoader: TGA file be type 2 or type 10 ";
const char* const kTextInvalidInfo = "TGALoader: Invalid texture information";
const char* const kTextNoMemory = "TGALoader: Could not allocate memory for image";
const char* const kTextTooManyPixels = "TGALoader: Too many pixels read";

std::unique_ptr<Image> fail(MessageLayer& messages, const char* caption, const char* text) {
    messages.show(caption, text);
    return nullptr;
}

bool matchesTemplate(const std::uint8_t* bytes, std::uint8_t imageType) {
    std::uint8_t header[kTemplateSize] = {};
    header[2] = imageType;
    return std::memcmp(bytes, header, kTemplateSize) == 0;
}

// Stored blue, green, red (, alpha) become red, green, blue (, alpha).
void putPixel(std::uint8_t* out, const std::uint8_t* stored, std::size_t bytesPerPixel) {
    out[0] = stored[2];
    out[1] = stored[1];
    out[2] = stored[0];
    if (bytesPerPixel == 4) out[3] = stored[3];
}

// Fills `image` from the packets at data[0, size); null text on success.
const char* readRunLength(Image& image, const std::uint8_t* data, std::size_t size) {
    const std::size_t bytesPerPixel = std::size_t(image.bitsPerPixel / 8);
    const std::size_t pixelCount = std::size_t(image.width) * image.height;
    std::uint8_t* out = image.pixels.get();
    std::size_t pos = 0;
    for (std::size_t done = 0; done < pixelCount;) {
        if (pos >= size) return kTextInvalidInfo;
        const std::uint8_t header = data[pos++];
        const bool run = header >= 128;
        const std::size_t count = run ? std::size_t(header) - 127 : std::size_t(header) + 1;
        if (count > pixelCount - done) return kTextTooManyPixels;
        const std::size_t need = run ? bytesPerPixel : count * bytesPerPixel;
        if (size - pos < need) return kTextInvalidInfo;
        for (std::size_t i = 0; i < count; ++i) {
            putPixel(out, data + pos, bytesPerPixel);
            out += bytesPerPixel;
            if (!run) pos += bytesPerPixel;
        }
        if (run) pos += bytesPerPixel;
        done += count;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<Image> decodeTga(const std::uint8_t* bytes, std::size_t size,
                                 MessageLayer& messages) {
    if (size < kTemplateSize) return fail(messages, kCaptionError, kTextInvalidInfo);
    const bool runLength = matchesTemplate(bytes, 10);
    if (!runLength && !matchesTemplate(bytes, 2))
        return fail(messages, "Invalid Image", kTextWrongType);
    if (size < kHeaderSize) return fail(messages, kCaptionError, kTextInvalidInfo);

    const std::uint32_t width = std::uint32_t(bytes[12] | (bytes[13] << 8));
    const std::uint32_t height = std::uint32_t(bytes[14] | (bytes[15] << 8));
    const std::int32_t depth = bytes[16];
    if (width == 0 || height == 0 || (depth != 24 && depth != 32))
        return fail(messages, kCaptionError, kTextInvalidInfo);

    // Both sizes are below 2^16, so these products cannot overflow.
    const std::size_t bytesPerPixel = std::size_t(depth / 8);
    const std::size_t pixelCount = std::size_t(width) * height;
    const std::uint8_t* data = bytes + kHeaderSize;
    const std::size_t dataSize = size - kHeaderSize;
    // Checked before allocating, so a short file cannot claim a huge buffer: raw data must be
    // all there; run-length data needs at least one header and one pixel per 128 pixels.
    const std::size_t leastData =
        runLength ? (pixelCount + 127) / 128 * (1 + bytesPerPixel) : pixelCount * bytesPerPixel;
    if (dataSize < leastData) return fail(messages, kCaptionError, kTextInvalidInfo);

    std::unique_ptr<Image> image = createImage(width, height, depth);
    if (!image) return fail(messages, kCaptionError, kTextNoMemory);

    if (runLength) {
        if (const char* error = readRunLength(*image, data, dataSize))
            return fail(messages, kCaptionError, error);
    } else {
        std::uint8_t* out = image->pixels.get();
        for (std::size_t i = 0; i < pixelCount; ++i)
            putPixel(out + i * bytesPerPixel, data + i * bytesPerPixel, bytesPerPixel);
    }
    return image;
}

} // namespace dp::detail
