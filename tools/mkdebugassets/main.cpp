// Makes the debug overlay's assets from a monospaced font of the system and from code:
//   debug/debfont.bin          256 x 256 coverage bytes, 16 x 16 cells of 16 x 16, bottom row first
//   debug/dbTopHdr.png         the panel's title strip
//   debug/btnShowAll.png       the list button while every scene is listed
//   debug/btnShowAllPress.png  the same button pressed, while only active scenes are listed
//
// usage: mkdebugassets OUTDIR [MONO.ttf [BOLD.ttf]]
#include "texture/PngWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kMonoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct Canvas {
    int width, height;
    std::vector<std::uint8_t> rgba; // top row first

    Canvas(int w, int h) : width(w), height(h), rgba(std::size_t(w) * h * 4, 0) {}
    // Mixes a colour over the pixel by a coverage of 0..255. A pixel that is touched at all
    // becomes opaque, so a picture's ground has to be painted before its text. Red 200 at coverage
    // 128 over red 100 gives (200 * 128 + 100 * 127) / 255 = 150. Positions off the canvas are
    // ignored, which lets glyphs overhang the edges.
    void blend(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, int coverage) {
        if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0) return;
        std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
        const int a = std::min(coverage, 255);
        p[0] = std::uint8_t((r * a + p[0] * (255 - a)) / 255);
        p[1] = std::uint8_t((g * a + p[1] * (255 - a)) / 255);
        p[2] = std::uint8_t((b * a + p[2] * (255 - a)) / 255);
        p[3] = 255;
    }
};

bool writePng(const std::filesystem::path& path, const Canvas& c) {
    dp::PngPicture picture;
    picture.width = std::uint32_t(c.width);
    picture.height = std::uint32_t(c.height);
    picture.colorType = PNG_COLOR_TYPE_RGBA;
    picture.rows = c.rgba;
    std::vector<std::uint8_t> bytes;
    std::string error;
    // Encoding comes before fopen, so a failed encode leaves an existing file as it was.
    if (!dp::encodePng(picture, bytes, error)) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed after a short write too; it also reports
    // errors from flushing the last buffered bytes.
    return std::fclose(f) == 0 && written;
}

// Draws `text` with its baseline at (x, baseline) in the face's current size.
void drawString(FT_Face face, Canvas& c, int x, int baseline, const std::string& text,
                std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    for (unsigned char ch : text) {
        if (FT_Load_Char(face, ch, FT_LOAD_RENDER)) continue;
        const FT_GlyphSlot slot = face->glyph;
        // bitmap_top counts rows up from the baseline while y grows downwards, hence the
        // subtraction. Rows lie pitch bytes apart, which can be more than the width.
        for (unsigned row = 0; row < slot->bitmap.rows; ++row)
            for (unsigned col = 0; col < slot->bitmap.width; ++col)
                c.blend(x + slot->bitmap_left + int(col), baseline - slot->bitmap_top + int(row), r,
                        g, b, slot->bitmap.buffer[row * unsigned(slot->bitmap.pitch) + col]);
        // Advances are in 1/64 pixel: 640 moves the pen by 10.
        x += int(slot->advance.x >> 6);
    }
}

// One coverage byte per pixel. The bytes start at 0, so cells that are not drawn into, the space
// among them, stay blank.
class FontAtlas {
  public:
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(65536, 0);

    // Pixel (px, py) of glyph `code`, counted from the glyph's top-left corner.
    void set(int code, int px, int py, int coverage) {
        // Keeps a glyph larger than its cell from spilling into the neighbours.
        if (px < 0 || py < 0 || px > 15 || py > 15) return;
        // The last row of bytes is the top of the picture, so rows count back from 255. Code 65 is
        // in cell row 4, column 1: its top-left pixel is at (255 - 64 - 0) * 256 + 16 = 48912.
        const std::size_t at =
            std::size_t(255 - 16 * (code / 16) - py) * 256 + 16 * (code % 16) + px;
        bytes[at] = std::uint8_t(std::clamp(std::max<int>(bytes[at], coverage), 0, 255));
    }
};

// Copies each glyph's bitmap into its cell, shifted to share out the spare columns: an advance of
// 9 moves it by (12 - 9) / 2 = 1. A code that fails to load leaves its cell blank.
void renderAscii(FT_Face face, FontAtlas& atlas) {
    FT_Set_Pixel_Sizes(face, 0, 15);
    // Leaves rows 12 to 15 of the cell for descenders.
    const int baseline = 12;
    for (int code = 33; code < 127; ++code) {
        if (FT_Load_Char(face, FT_ULong(code), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT)) continue;
        const FT_GlyphSlot slot = face->glyph;
        // Centre the glyph in the 12-unit advance the overlay uses.
        const int left = (12 - int(slot->advance.x >> 6)) / 2 + slot->bitmap_left;
        for (unsigned row = 0; row < slot->bitmap.rows; ++row)
            for (unsigned col = 0; col < slot->bitmap.width; ++col)
                atlas.set(code, left + int(col), baseline - slot->bitmap_top + int(row),
                          slot->bitmap.buffer[row * unsigned(slot->bitmap.pitch) + col]);
    }
}

// The three glyphs of the old PC code page that the overlay's activity indicator uses, drawn
// from code so they look the same whatever the font offers.
void renderPcGlyphs(FontAtlas& atlas) {
    for (int py = 0; py < 16; ++py)
        for (int px = 0; px < 16; ++px) {
            const float x = float(px) + 0.5f, y = float(py) + 0.5f;
            const float d = std::hypot(x - 6.0f, y - 8.0f);
            // A disc of radius 3 about (6, 8) with a soft rim: full up to distance 2, 127 at 2.5
            // and nothing from 3 on.
            atlas.set(7, px, py, int(std::clamp((3.0f - d) * 255.0f, 0.0f, 255.0f)));
            if (px >= 3 && px <= 9 && py >= 5 && py <= 11) atlas.set(254, px, py, 255);
            const float half = (x - 2.0f) * 0.5f; // a right-pointing triangle, tip at x = 11
            // The half-height shrinks by half a unit per column: at x = 2.5 it is 4.25, which
            // takes in rows 4 to 11, and at x = 9.5 it is 0.75, which leaves rows 7 and 8.
            if (x >= 2.0f && x <= 11.0f && std::fabs(y - 8.0f) <= 4.5f - half)
                atlas.set(16, px, py, 255);
        }
}

Canvas titleStrip(FT_Face bold) {
    Canvas c(512, 32);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const float t = float(x) / float(c.width - 1), v = float(y) / float(c.height - 1);
            c.blend(x, y, std::uint8_t(20 + 40 * t), std::uint8_t(40 + 120 * t + 40 * v),
                    std::uint8_t(110 + 80 * (1 - v)), 255);
        }
    for (int x = 0; x < c.width; ++x)
        c.blend(x, c.height - 1, 230, 230, 240, 255);
    FT_Set_Pixel_Sizes(bold, 0, 18);
    // The black copy, one pixel right and down, is the shadow; the white one has to come second to
    // lie over it.
    drawString(bold, c, 12, 23, "demoplayer  debug", 0, 0, 0);
    drawString(bold, c, 11, 22, "demoplayer  debug", 255, 255, 255);
    return c;
}

Canvas button(FT_Face bold, bool pressed) {
    Canvas c(64, 32);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const bool edge = x < 2 || y < 2 || x > 61 || y > 29;
            // Inside the border the green value falls from 146 to 92 going down, or rises from 64
            // to 118 when pressed.
            const std::uint8_t base = std::uint8_t(pressed ? 60 + y * 2 : 150 - y * 2);
            if (edge)
                c.blend(x, y, 230, 230, 230, 255);
            else
                c.blend(x, y, base / 2, base, std::uint8_t(base / 2 + 40), 255);
        }
    // Centred label; the pressed state lists only the active scenes.
    const std::string label = pressed ? "ACTIVE" : "ALL";
    FT_Set_Pixel_Sizes(bold, 0, 11);
    // Adds up the advances as drawString will, so that the label can start at half of the leftover
    // width. The size has to be set before this, because titleStrip leaves the shared face at 18.
    int width = 0;
    for (unsigned char ch : label)
        if (!FT_Load_Char(bold, ch, FT_LOAD_DEFAULT)) width += int(bold->glyph->advance.x >> 6);
    drawString(bold, c, (64 - width) / 2, 20, label, 255, 255, 255);
    return c;
}

} // namespace

int main(int argc, char** argv) {
    // A leading dash is taken as an option, so --help prints the usage instead of creating a
    // directory of that name.
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: mkdebugassets OUTDIR [MONO.ttf [BOLD.ttf]]\n");
        return 2;
    }
    const std::filesystem::path out = std::filesystem::path(argv[1]) / "debug";
    std::filesystem::create_directories(out);
    FT_Library library;
    FT_Face mono, bold;
    if (FT_Init_FreeType(&library) ||
        FT_New_Face(library, argc > 2 ? argv[2] : kMonoFont, 0, &mono) ||
        FT_New_Face(library, argc > 3 ? argv[3] : kBoldFont, 0, &bold)) {
        std::fprintf(stderr, "mkdebugassets: cannot load the fonts (install fonts-dejavu-core)\n");
        return 1;
    }
    FontAtlas atlas;
    renderAscii(mono, atlas);
    renderPcGlyphs(atlas);

    std::FILE* f = std::fopen((out / "debfont.bin").c_str(), "wb");
    const bool fontOk =
        f && std::fwrite(atlas.bytes.data(), 1, atlas.bytes.size(), f) == atlas.bytes.size();
    if (f) std::fclose(f);
    // The chain stops at the first failure; later pictures are then neither drawn nor written.
    const bool ok = fontOk && writePng(out / "dbTopHdr.png", titleStrip(bold)) &&
                    writePng(out / "btnShowAll.png", button(bold, false)) &&
                    writePng(out / "btnShowAllPress.png", button(bold, true));
    // Faces go before the library, since FT_Done_FreeType frees those still open and would leave
    // their handles invalid.
    FT_Done_Face(mono);
    FT_Done_Face(bold);
    FT_Done_FreeType(library);
    if (!ok) std::fprintf(stderr, "mkdebugassets: cannot write to %s\n", out.c_str());
    return ok ? 0 : 1;
}
