#include "ImageWriters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace dp::test {

namespace {

void appendPng(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushPng(png_structp) {}

// A writer error is a fault of the test itself; stop at once rather than jump over C++ frames.
[[noreturn]] void pngWriteError(png_structp, png_const_charp message) {
    std::fprintf(stderr, "PNG writer: %s\n", message);
    std::abort();
}

} // namespace

Bytes writePng(const PngPicture& picture) {
    Bytes out;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngWriteError, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendPng, flushPng);
    if (picture.chunkSize) png_set_compression_buffer_size(png, picture.chunkSize);
    png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, picture.colorType,
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (std::size_t i = 0; i + 2 < picture.palette.size(); i += 3)
        palette.push_back({picture.palette[i], picture.palette[i + 1], picture.palette[i + 2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    png_color_16 key = {};
    if (!picture.transparent.empty()) {
        if (picture.colorType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, picture.transparent.data(), int(picture.transparent.size()),
                         nullptr);
        } else {
            key.gray = key.red = picture.transparent[0];
            key.green = picture.transparent.size() > 1 ? picture.transparent[1] : 0;
            key.blue = picture.transparent.size() > 2 ? picture.transparent[2] : 0;
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    png_write_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    if (picture.rows.size() != rowBytes * picture.height)
        throw std::invalid_argument("PNG rows do not match the header");
    std::vector<png_bytep> rows;
    for (std::uint32_t y = 0; y < picture.height; ++y)
        rows.push_back(const_cast<png_bytep>(picture.rows.data() + y * rowBytes));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes writeJpeg(JpegKind kind, std::uint32_t width, std::uint32_t height, const Bytes& pixels) {
    jpeg_compress_struct cinfo = {};
    jpeg_error_mgr errors = {};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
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
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
    }
    const std::size_t stride = std::size_t(width) * std::size_t(cinfo.input_components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

Bytes tgaHeader(std::uint8_t imageType, std::uint16_t width, std::uint16_t height,
                std::uint8_t depth, std::uint16_t xOrigin, std::uint16_t yOrigin) {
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
