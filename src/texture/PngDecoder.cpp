// PNG through libpng 1.6, from memory. 8-bit truecolour with or without alpha is read as
// stored; every other colour type and depth is converted by libpng to 8-bit RGB, or RGBA when
// the file has alpha or transparency. A library error jumps back here: once the picture has
// been allocated it is returned with the rows read so far, the others left black.
#include "texture/ImageDecoders.h"

#include <csetjmp>
#include <cstring>

#include <png.h>

namespace dp::detail {

namespace {

// Everything that must survive a jump back to the recovery point lives outside the function
// that sets it.
struct PngDecode {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    std::unique_ptr<Image> image;
    std::size_t rowsRead = 0;
    std::size_t passes = 1;
};

void readBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* d = static_cast<PngDecode*>(png_get_io_ptr(png));
    if (length > d->size - d->position) png_error(png, "read past the end of the data");
    std::memcpy(out, d->bytes + d->position, length);
    d->position += length;
}

// libpng's own handlers print to stderr; its errors and warnings are ours to word, so the
// error only jumps back and a warning says nothing.
[[noreturn]] void onError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Requests the conversions for anything but 8-bit truecolour; returns the channels per pixel.
int setConversions(png_structp png, png_infop info, int colorType, int bitDepth) {
    if (bitDepth == 8 && (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGBA))
        return colorType == PNG_COLOR_TYPE_RGBA ? 4 : 3;
    const bool alpha =
        (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    // Palette to RGB, grey below 8 bits to 8 bits, transparency to an alpha channel.
    png_set_expand(png);
    if (bitDepth == 16) png_set_scale_16(png);
    if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    return alpha ? 4 : 3;
}

// Only trivially destructible locals here: a library error jumps back to the setjmp below.
bool run(PngDecode& d) {
    if (setjmp(png_jmpbuf(d.png))) {
        if (d.image && d.rowsRead < std::size_t(d.image->height) * d.passes)
            d.image->rowsMissing = true;
        return d.image != nullptr;
    }
    png_set_read_fn(d.png, &d, readBytes);
    png_read_info(d.png, d.info);

    const png_uint_32 width = png_get_image_width(d.png, d.info);
    const png_uint_32 height = png_get_image_height(d.png, d.info);
    const int colorType = png_get_color_type(d.png, d.info);
    const int bitDepth = png_get_bit_depth(d.png, d.info);
    const bool interlaced = png_get_interlace_type(d.png, d.info) != PNG_INTERLACE_NONE;

    const int channels = setConversions(d.png, d.info, colorType, bitDepth);
    // With interlacing every pass revisits every row and libpng merges its pixels in.
    d.passes = interlaced ? std::size_t(png_set_interlace_handling(d.png)) : 1;
    png_read_update_info(d.png, d.info);
    const std::size_t rowBytes = std::size_t(width) * std::size_t(channels);
    if (png_get_rowbytes(d.png, d.info) != rowBytes) return false;

    d.image = createImage(width, height, channels * 8);
    if (!d.image) return false;
    std::uint8_t* pixels = d.image->pixels.get();
    for (std::size_t pass = 0; pass < d.passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_bytep row = pixels + std::size_t(y) * rowBytes;
            png_read_rows(d.png, &row, nullptr, 1);
            ++d.rowsRead;
        }
    }
    png_read_end(d.png, d.endInfo);
    return true;
}

} // namespace

std::unique_ptr<Image> decodePng(const std::uint8_t* bytes, std::size_t size, MessageLayer&) {
    PngDecode d;
    d.bytes = bytes;
    d.size = size;
    // The library's own version text: libpng 1.6 refuses a struct for another major.minor.
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!d.png) return nullptr;
    d.info = png_create_info_struct(d.png);
    d.endInfo = png_create_info_struct(d.png);
    bool ok = false;
    if (d.info && d.endInfo) ok = run(d);
    png_destroy_read_struct(&d.png, d.info ? &d.info : nullptr, d.endInfo ? &d.endInfo : nullptr);
    if (!ok) return nullptr;
    return std::move(d.image);
}

} // namespace dp::detail
