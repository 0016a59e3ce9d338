/*
 * Turns a PngPicture into PNG bytes in a vector. encodePng checks the size, creates the libpng
 * structs and holds the row pointers and error texts, while encode makes the libpng calls in
 * order: settings, header and colour chunks, rows, end. libpng hands its output to appendBytes;
 * its errors go through pngError, which stores the text and jumps back into encode. On failure
 * encodePng empties the output.
 */
#include "texture/PngWriter.h"

#include <png.h>

#include <csetjmp>

namespace dp {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// The vector needs no flushing, but a null function here would select libpng's stdio flush, which
// takes the io pointer for a FILE.
void noFlush(png_structp) {}

// libpng reports through these; the message is kept for the caller instead of printed.
void pngError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text) *text = message ? message : "libpng error";
    // An error handler must not return to libpng; the jump lands at the setjmp in encode, which
    // returns false.
    png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

// The libpng calls, on their own so that nothing that lives across the setjmp changes.
bool encode(png_structp png, png_infop info, const PngPicture& picture,
            std::vector<std::uint8_t>& out, std::vector<png_bytep>& rows, std::string& error) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_write_fn(png, &out, appendBytes, noFlush);
    if (picture.chunkSize) png_set_compression_buffer_size(png, picture.chunkSize);
    // Zero is a real setting (level 0 stores without compressing), so only negative values leave
    // libpng's default.
    if (picture.rowFilter >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, picture.rowFilter);
    if (picture.compressionLevel >= 0) png_set_compression_level(png, picture.compressionLevel);
    if (picture.compressionStrategy >= 0)
        png_set_compression_strategy(png, picture.compressionStrategy);
    png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, picture.colorType,
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // An incomplete last triple is ignored: 8 bytes give the colours at 0 and 3, then i = 6 fails
    // 8 < 8.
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
    rows.clear();
    if (picture.rowPointers) {
        for (std::uint32_t y = 0; y < picture.height; ++y)
            rows.push_back(const_cast<png_bytep>(picture.rowPointers[y]));
    } else {
        // Rows are padded to whole bytes: 10 grey pixels of 1 bit take 2 bytes, so 3 rows must
        // total exactly 6.
        if (picture.rows.size() != rowBytes * picture.height) {
            error = "the PNG rows do not fill the picture";
            return false;
        }
        for (std::uint32_t y = 0; y < picture.height; ++y)
            rows.push_back(const_cast<png_bytep>(picture.rows.data() + y * rowBytes));
    }
    // Needs every row pointer at once, because an interlaced picture is written in several passes
    // over the rows.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

} // namespace

bool encodePng(const PngPicture& picture, std::vector<std::uint8_t>& out, std::string& error) {
    out.clear();
    if (picture.width == 0 || picture.height == 0) {
        error = "a PNG picture needs a width and a height";
        return false;
    }
    std::string message;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, &pngError, &pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "cannot start the PNG encoder";
        return false;
    }
    std::vector<png_bytep> rows;
    std::string fault;
    const bool ok = encode(png, info, picture, out, rows, fault);
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        // encode's own size check fills fault; a libpng error fills message instead.
        error = !fault.empty() ? fault : message;
        out.clear();
    }
    return ok;
}

} // namespace dp
