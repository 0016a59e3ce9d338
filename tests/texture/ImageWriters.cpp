/*
 * Builds the image files that the decoder tests feed in. PNG goes through the engine's encoder,
 * JPEG through libjpeg into a memory buffer, and TGA headers are laid out byte by byte. The JPEG
 * path follows libjpeg's fixed order: input format, defaults, overrides, start, extra markers,
 * scanlines, finish. The results are plain byte vectors, so tests can cut and alter them freely.
 */
#include "ImageWriters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <png.h>

namespace dp::test {

Bytes writePng(const PngPicture& picture) {
    Bytes out;
    std::string error;
    if (!encodePng(picture, out, error)) {
        std::fprintf(stderr, "PNG writer: %s\n", error.c_str());
        std::abort();
    }
    return out;
}

Bytes writeJpeg(JpegKind kind, std::uint32_t width, std::uint32_t height, const Bytes& pixels) {
    jpeg_compress_struct cinfo = {};
    jpeg_error_mgr errors = {};
    // libjpeg's standard error handler ends the process on a fatal error, so no failure path
    // follows here.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // Starting from null and 0 makes libjpeg allocate the buffer itself; the caller then owns it
    // and frees it below.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    switch (kind) {
    case JpegKind::Grey:
        cinfo.input_components = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
        break;
    case JpegKind::Cmyk:
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_CMYK;
        break;
    default:
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        break;
    }
    // Reads in_color_space to choose the components, so it must follow the switch; it also resets
    // the settings overridden below.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    // No chroma subsampling, so flat colour blocks come back close to exact.
    for (int c = 0; c < cinfo.num_components; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    // A CMYK file normally starts with an Adobe marker; it must pass the JFIF test to reach
    // the decoder's component check.
    cinfo.write_JFIF_header = kind != JpegKind::Exif;
    jpeg_start_compress(&cinfo, TRUE);
    if (kind == JpegKind::Exif) {
        static const JOCTET exif[] = {'E', 'x', 'i', 'f', 0, 0};
        // Extra markers are accepted only between jpeg_start_compress and the first scanline.
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
    }
    const std::size_t stride = std::size_t(width) * std::size_t(cinfo.input_components);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is not const, but compression only reads the samples.
        // jpeg_write_scanlines advances next_scanline, which drives the loop.
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The size is final only after jpeg_finish_compress, and the bytes must be copied before the
    // buffer is freed.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

Bytes tgaHeader(std::uint8_t imageType, std::uint16_t width, std::uint16_t height,
                std::uint8_t depth, std::uint16_t xOrigin, std::uint16_t yOrigin) {
    // 16-bit fields are stored low byte first: a width of 300 (0x012C) becomes 0x2C, 0x01 at bytes
    // 12 and 13.
    return {0,
            0,
            imageType,
            0,
            0,
            0,
            0,
            0,
            std::uint8_t(xOrigin),
            std::uint8_t(xOrigin >> 8),
            std::uint8_t(yOrigin),
            std::uint8_t(yOrigin >> 8),
            std::uint8_t(width),
            std::uint8_t(width >> 8),
            std::uint8_t(height),
            std::uint8_t(height >> 8),
            depth,
            0};
}

} // namespace dp::test
