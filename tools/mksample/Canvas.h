// A small RGBA canvas with the drawing the sample's pictures need, and writers for the three
// picture formats the player reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct Rgba {
    float r, g, b, a;
};

class Canvas {
  public:
    Canvas(int width, int height);
    int width() const { return w_; }
    int height() const { return h_; }
    Rgba get(int x, int y) const;
    void set(int x, int y, Rgba c);
    // Source-over with the colour's alpha times `coverage` (0..1).
    void blend(int x, int y, Rgba c, float coverage = 1.0f);
    void fill(Rgba c);
    void disc(float cx, float cy, float radius, Rgba c);
    void rect(int x0, int y0, int x1, int y1, Rgba c);
    // Text in the given font file and pixel size; returns the advance in pixels.
    int text(const std::string& fontFile, int pixelSize, int x, int baseline, const std::string& s,
             Rgba c);
    int textWidth(const std::string& fontFile, int pixelSize, const std::string& s);
    void textCentered(const std::string& fontFile, int pixelSize, int baseline,
                      const std::string& s, Rgba c);

    // 8-bit channels, top row first.
    std::vector<std::uint8_t> bytes(int channels) const;

  private:
    int w_, h_;
    std::vector<Rgba> px_;
};

bool writePng(const std::filesystem::path& path, const Canvas& c, bool alpha);
bool writeJpeg(const std::filesystem::path& path, const Canvas& c, int quality);
// Top row first (origin bit set); `rle` writes type 10, otherwise type 2.
bool writeTga(const std::filesystem::path& path, const Canvas& c, bool alpha, bool rle);

extern const std::string kSansBold;
extern const std::string kSans;
extern const std::string kMono;
