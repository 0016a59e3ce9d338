/*
 * Draws pictures in memory and saves them as PNG, JPEG or TGA. A picture is a row-by-row array of
 * float RGBA; discs, rectangles and text all reach it through blend(), so clipping and mixing are
 * settled in one place. Text takes its glyphs from font faces that are opened once and shared by
 * the whole process. The writers at the end get their pixels from bytes(), which turns the floats
 * into 8-bit channels.
 */
#include "Canvas.h"

#include "texture/PngWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

const std::string kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

namespace {

FT_Library library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

// Opens each font file once and hands out the same face afterwards. A failure is stored as null,
// so a missing font is not tried again and callers have to test for null.
FT_Face face(const std::string& file) {
    static std::map<std::string, FT_Face> faces;
    auto it = faces.find(file);
    if (it != faces.end()) return it->second;
    FT_Face f = nullptr;
    if (FT_New_Face(library(), file.c_str(), 0, &f)) f = nullptr;
    faces[file] = f;
    return f;
}

// Values outside 0..1 are clamped before scaling; 0.5 becomes 127.5 and rounds to 128.
std::uint8_t byte(float v) {
    return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

} // namespace

Canvas::Canvas(int width, int height) : w_(width), h_(height), px_(std::size_t(width) * height) {}

// Unlike set() and blend(), this does no range check: x and y must lie on the canvas.
Rgba Canvas::get(int x, int y) const {
    return px_[std::size_t(y) * w_ + x];
}
void Canvas::set(int x, int y, Rgba c) {
    if (x >= 0 && y >= 0 && x < w_ && y < h_) px_[std::size_t(y) * w_ + x] = c;
}

// The stored colours are not multiplied by alpha, so the weighted sum is divided by the resulting
// alpha. Half-covered opaque white over opaque black gives 0.5 with alpha 1; over a transparent
// pixel it stays pure white with alpha 0.5.
void Canvas::blend(int x, int y, Rgba c, float coverage) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    Rgba& d = px_[std::size_t(y) * w_ + x];
    const float a = std::clamp(c.a * coverage, 0.0f, 1.0f);
    const float outA = a + d.a * (1 - a);
    // With nothing in either layer the divisions below would be 0 / 0.
    if (outA <= 0) return;
    d.r = (c.r * a + d.r * d.a * (1 - a)) / outA;
    d.g = (c.g * a + d.g * d.a * (1 - a)) / outA;
    d.b = (c.b * a + d.b * d.a * (1 - a)) / outA;
    d.a = outA;
}

void Canvas::fill(Rgba c) {
    std::fill(px_.begin(), px_.end(), c);
}

void Canvas::disc(float cx, float cy, float radius, Rgba c) {
    for (int y = int(cy - radius - 1); y <= int(cy + radius + 1); ++y)
        for (int x = int(cx - radius - 1); x <= int(cx + radius + 1); ++x) {
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
            // The edge is a ramp one pixel wide about the radius: for radius 3, coverage is 1 up
            // to distance 2.5, 0.5 at 3 and 0 from 3.5.
            blend(x, y, c, std::clamp(radius - d + 0.5f, 0.0f, 1.0f));
        }
}

// x1 and y1 are exclusive: x0 = 2 and x1 = 5 paint columns 2 to 4.
void Canvas::rect(int x0, int y0, int x1, int y1, Rgba c) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            blend(x, y, c);
}

int Canvas::text(const std::string& fontFile, int pixelSize, int x, int baseline,
                 const std::string& s, Rgba c) {
    FT_Face f = face(fontFile);
    if (!f) return 0;
    // The face is shared and keeps the size of its last user, so it is set again on each call.
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixelSize));
    const int start = x;
    for (unsigned char ch : s) {
        if (FT_Load_Char(f, ch, FT_LOAD_RENDER)) continue;
        const FT_GlyphSlot g = f->glyph;
        for (unsigned row = 0; row < g->bitmap.rows; ++row)
            for (unsigned col = 0; col < g->bitmap.width; ++col)
                blend(x + g->bitmap_left + int(col), baseline - g->bitmap_top + int(row), c,
                      g->bitmap.buffer[row * unsigned(g->bitmap.pitch) + col] / 255.0f);
        x += int(g->advance.x >> 6);
    }
    return x - start;
}

// Follows the advances of text() without rendering, so a string can be placed before it is drawn.
int Canvas::textWidth(const std::string& fontFile, int pixelSize, const std::string& s) {
    FT_Face f = face(fontFile);
    if (!f) return 0;
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixelSize));
    int width = 0;
    for (unsigned char ch : s)
        if (!FT_Load_Char(f, ch, FT_LOAD_DEFAULT)) width += int(f->glyph->advance.x >> 6);
    return width;
}

void Canvas::textCentered(const std::string& fontFile, int pixelSize, int baseline,
                          const std::string& s, Rgba c) {
    // Text wider than the canvas gets a negative start, and blend() cuts it at both sides.
    text(fontFile, pixelSize, (w_ - textWidth(fontFile, pixelSize, s)) / 2, baseline, s, c);
}

std::vector<std::uint8_t> Canvas::bytes(int channels) const {
    std::vector<std::uint8_t> out;
    out.reserve(px_.size() * std::size_t(channels));
    for (const Rgba& c : px_) {
        out.push_back(byte(c.r));
        out.push_back(byte(c.g));
        out.push_back(byte(c.b));
        if (channels == 4) out.push_back(byte(c.a));
    }
    return out;
}

bool writePng(const std::filesystem::path& path, const Canvas& c, bool alpha) {
    dp::PngPicture picture;
    picture.width = std::uint32_t(c.width());
    picture.height = std::uint32_t(c.height());
    picture.colorType = alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    picture.rows = c.bytes(alpha ? 4 : 3);
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!dp::encodePng(picture, bytes, error)) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

bool writeJpeg(const std::filesystem::path& path, const Canvas& c, int quality) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler has to be in place before jpeg_create_compress, which can already report
    // through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(c.width());
    cinfo.image_height = JDIMENSION(c.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space and overwrite other settings, so the colour space is
    // set before this call and the JFIF and quality choices after it.
    jpeg_set_defaults(&cinfo);
    cinfo.write_JFIF_header = TRUE;
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> data = c.bytes(3);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &data[std::size_t(cinfo.next_scanline) * c.width() * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Finishing writes out the last buffered data, so it has to precede fclose.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(f) == 0;
}

bool writeTga(const std::filesystem::path& path, const Canvas& c, bool alpha, bool rle) {
    const int bpp = alpha ? 4 : 3;
    // The 18-byte header. Fields not set below stay 0, which means no image ID and no colour map.
    // Sizes are stored low byte first: width 300 becomes 44, 1.
    std::vector<std::uint8_t> out(18, 0);
    out[2] = rle ? 10 : 2;
    out[12] = std::uint8_t(c.width() & 0xff);
    out[13] = std::uint8_t(c.width() >> 8);
    out[14] = std::uint8_t(c.height() & 0xff);
    out[15] = std::uint8_t(c.height() >> 8);
    out[16] = std::uint8_t(bpp * 8);
    // Top row first, with the origin bit saying so: the player takes rows in stored order.
    out[17] = std::uint8_t((alpha ? 8 : 0) | 0x20);
    const std::vector<std::uint8_t> rgba = c.bytes(bpp);
    // Pixels blue, green, red (alpha).
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            const std::uint8_t* p = &rgba[(std::size_t(y) * c.width() + x) * bpp];
            pixels.insert(pixels.end(), {p[2], p[1], p[0]});
            if (alpha) pixels.push_back(p[3]);
        }
    if (!rle) {
        out.insert(out.end(), pixels.begin(), pixels.end());
    } else {
        const std::size_t count = pixels.size() / bpp;
        auto same = [&](std::size_t a, std::size_t b) {
            return std::equal(&pixels[a * bpp], &pixels[a * bpp] + bpp, &pixels[b * bpp]);
        };
        std::size_t i = 0;
        // A pixel equal to its successor starts a run packet, any other a raw packet, each of at
        // most 128 pixels. A B C C C becomes 1, A, B and then 130, C.
        while (i < count) {
            std::size_t run = 1;
            while (i + run < count && run < 128 && same(i, i + run))
                ++run;
            if (run > 1) {
                // The top bit marks a run and the other bits hold its length less one: 127 + 3 =
                // 130 = 0x80 | 2.
                out.push_back(std::uint8_t(127 + run));
                out.insert(out.end(), &pixels[i * bpp], &pixels[i * bpp] + bpp);
                i += run;
                continue;
            }
            // A raw packet stops before two equal pixels, leaving them to a run packet.
            std::size_t raw = 1;
            while (i + raw < count && raw < 128 &&
                   !(i + raw + 1 < count && same(i + raw, i + raw + 1)))
                ++raw;
            out.push_back(std::uint8_t(raw - 1));
            out.insert(out.end(), &pixels[i * bpp], &pixels[(i + raw) * bpp]);
            i += raw;
        }
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}
