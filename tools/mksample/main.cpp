// Makes every asset of the bundled sample presentation from code and from the system's fonts:
// the textures (PNG, JPEG and TGA, so every decoder runs), the Helix model, the module.
//
// usage: mksample OUTDIR
#include "Canvas.h"
#include "ModelFile.h"
#include "starter/Composer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr float kPi = 3.14159265358979f;

// fclose runs whether or not fwrite succeeded, so the handle is released on each path. Its result
// counts too, because buffered bytes may reach the disk only at the close and fail there. An empty
// vector leaves an empty file and returns true.
bool writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Hue is a fraction of a turn and must not be negative, since a negative sector would fall into
// the default case; the % 6 brings h = 1 back to red. For h 0.6, s 0.7, v 0.5: c is 0.35, x 0.14,
// m 0.15, and sector 3 gives (0.15, 0.29, 0.5).
Rgba hsv(float h, float s, float v, float a = 1) {
    const float c = v * s, x = c * (1 - std::fabs(std::fmod(h * 6, 2.0f) - 1)), m = v - c;
    float r = 0, g = 0, b = 0;
    switch (int(h * 6) % 6) {
    case 0:
        r = c, g = x;
        break;
    case 1:
        r = x, g = c;
        break;
    case 2:
        g = c, b = x;
        break;
    case 3:
        g = x, b = c;
        break;
    case 4:
        r = x, b = c;
        break;
    default:
        r = c, b = x;
        break;
    }
    return {r + m, g + m, b + m, a};
}

Canvas plasma(int size, float hue) {
    Canvas c(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float u = float(x) / size * 2 * kPi, v = float(y) / size * 2 * kPi;
            // The sum of three sines, so p stays within -3..3; the constants below rely on that
            // range.
            const float p =
                std::sin(u * 2) + std::sin(v * 3 + u) + std::sin(std::hypot(u - 3, v - 3) * 2);
            // The hue strays at most 0.24 either side of the given one. Adding 1 keeps fmod's
            // argument positive, as fmod keeps the sign: hue 0 with p = -3 becomes 0.76. The
            // brightness runs from 0.225 to 0.725.
            c.set(
                x, y,
                hsv(std::fmod(hue + p * 0.08f + 1.0f, 1.0f), 0.7f, 0.35f + 0.25f * (p / 3 + 0.5f)));
        }
    return c;
}

// The big title: glowing white letters on transparent ground.
Canvas title() {
    Canvas c(512, 256);
    // Each pass draws nine faint copies on a 3 by 3 grid spaced `pass` pixels apart, so the glow
    // builds up towards the letters. The loops step by `pass`, which must therefore stay above
    // zero or they would not end.
    for (int pass = 6; pass >= 1; --pass)
        for (int dy = -pass; dy <= pass; dy += pass)
            for (int dx = -pass; dx <= pass; dx += pass)
                c.text(kSansBold, 64, 48 + dx, 150 + dy, "demoplayer", {0.3f, 0.7f, 1.0f, 0.06f});
    // Drawn after the glow, at its centre offset, so the solid letters lie on top.
    c.text(kSansBold, 64, 48, 150, "demoplayer", {1, 1, 1, 1});
    c.textCentered(kSans, 22, 200, "a real-time presentation engine", {0.8f, 0.9f, 1.0f, 0.9f});
    return c;
}

// The layout is fixed for 256 pixels, so the plasma that replaces the canvas must have that size
// too. The dark panel, rows 80 to 176, goes between the plasma and the text, behind both
// baselines.
Canvas card(const std::string& heading, const std::string& line, float hue, bool opaque) {
    Canvas c(256, 256);
    if (opaque) {
        c = plasma(256, hue);
        c.rect(16, 80, 240, 176, {0, 0, 0, 0.55f});
    }
    c.textCentered(kSansBold, 30, 124, heading, hsv(hue, 0.35f, 1.0f));
    c.textCentered(kSans, 18, 156, line, {1, 1, 1, 1});
    return c;
}

Canvas rings() {
    Canvas c(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const float d = std::hypot(float(x) - 127.5f, float(y) - 127.5f);
            // The cosine peaks about every 25 pixels, and the eighth power thins each peak to a
            // narrow ring. Negative halves are cut to zero first, as the even power would turn
            // them into extra rings. The linear fade reaches zero at radius 128, and its clamp
            // keeps the corners, up to 180 away, empty.
            const float ring =
                std::pow(std::max(0.0f, std::cos(d * 0.25f)), 8.0f) * std::max(0.0f, 1 - d / 128);
            // Colour is scaled along with alpha, so the gaps are black as well as transparent.
            c.set(x, y, {0.4f * ring, 0.8f * ring, 1.0f * ring, ring});
        }
    return c;
}

Canvas strandTexture() {
    Canvas c(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // Four whole cycles over the height, so the bands meet without a seam when the texture
            // repeats vertically.
            const float band = 0.5f + 0.5f * std::sin(float(y) / 128 * 2 * kPi * 4);
            // Half a sine across the width: 0.6 at the edges, 1.0 in the middle column, which
            // shades the strand as if it were round.
            const float rim = 0.6f + 0.4f * std::sin(float(x) / 128 * kPi);
            c.set(x, y, {0.2f + 0.7f * band * rim, 0.4f + 0.5f * rim, 0.9f * rim, 1});
        }
    return c;
}

Canvas rungTexture() {
    Canvas c(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Dividing by 63 makes the last row exactly 1. Rows 0 to 31 take the orange half and
            // rows 32 to 63 the green one.
            const float t = float(y) / 63;
            c.set(x, y,
                  t < 0.5f ? Rgba{1.0f, 0.45f + t, 0.2f, 1}
                           : Rgba{0.3f, 1.0f - (t - 0.5f), 0.5f, 1});
        }
    return c;
}

Canvas floorTexture() {
    Canvas c(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // Lines lie only on the left and top edge of each 64-pixel cell, so repeated tiles
            // don't double them. The 16-pixel checks come out even across 128 and also continue
            // over the seam.
            const bool line = x % 64 < 3 || y % 64 < 3;
            const float glow = line ? 1.0f : 0.08f + 0.05f * float((x / 16 + y / 16) % 2);
            c.set(x, y, {0.1f * glow, 0.5f * glow, 0.8f * glow, 1});
        }
    return c;
}

// `name` is the file name without its extension; in the long list its prefix also picks the
// picture format.
struct Credit {
    const char* name;
    const char* heading;
    const char* line;
};

} // namespace

int main(int argc, char** argv) {
    // A leading dash is refused so that an option such as --help doesn't become a directory.
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: mksample OUTDIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    // This overload throws on failure, so nothing is drawn without the directories. Ones that
    // already exist are fine.
    for (const char* dir : {"textures", "credits", "music"})
        fs::create_directories(out / dir);
    // `&=` doesn't short-circuit: after one failure the remaining assets are still written, and
    // the exit status reports it at the end.
    bool ok = true;
    ok &= writePng(out / "textures/title.png", title(), true);
    ok &= writeJpeg(out / "textures/plasma.jpg", plasma(256, 0.6f), 90);
    ok &= writeTga(out / "textures/rings.tga", rings(), true, true);
    ok &= writePng(out / "textures/strand.png", strandTexture(), false);
    ok &= writeTga(out / "textures/rung.tga", rungTexture(), false, false);
    ok &= writeJpeg(out / "textures/floor.jpg", floorTexture(), 92);
    ok &= writePng(out / "textures/thanks.png", card("thank you", "for watching", 0.55f, false),
                   true);

    // The credits scene's two lists: four role cards, then nineteen greetings.
    const std::vector<Credit> shortList = {{"zub", "engine", "C++ and OpenGL"},
                                           {"freln", "script", "one text file"},
                                           {"wopa", "music", "a module made in code"},
                                           {"simk", "pictures", "drawn by tools"}};
    const std::vector<Credit> longList = {{"amiga01", "greetings", "to every demo party"},
                                          {"amiga02", "greetings", "to tracker musicians"},
                                          {"amiga03", "greetings", "to pixel artists"},
                                          {"amiga04", "greetings", "to coders of old"},
                                          {"amiga05", "greetings", "to sync tool makers"},
                                          {"amiga06", "greetings", "to shader wizards"},
                                          {"caida01", "respect", "to the chip sound"},
                                          {"caida02", "respect", "to the copper bars"},
                                          {"caida03", "respect", "to the rasters"},
                                          {"caida04", "respect", "to the scrollers"},
                                          {"colu01", "thanks", "to Mesa"},
                                          {"colu02", "thanks", "to SDL"},
                                          {"colu03", "thanks", "to libopenmpt"},
                                          {"colu04", "thanks", "to libpng"},
                                          {"colu05", "thanks", "to libjpeg-turbo"},
                                          {"colu06", "thanks", "to FreeType"},
                                          {"colu07", "thanks", "to DejaVu fonts"},
                                          {"colu08", "thanks", "to Debian"},
                                          {"track", "music", "demoplayer sample"}};
    // The hue runs on through both lists. The short list ends at 0.39 and needs no wrapping; the
    // long one starts at 0.52 and passes 1, hence its fmod.
    float hue = 0.0f;
    for (const Credit& c : shortList) {
        ok &= writePng(out / ("credits/" + std::string(c.name) + ".png"),
                       card(c.heading, c.line, hue, false), true);
        hue += 0.13f;
    }
    for (const Credit& c : longList) {
        const std::string name = c.name;
        const fs::path base = out / ("credits/" + name);
        const Canvas picture = card(c.heading, c.line, std::fmod(hue, 1.0f), true);
        // The long list covers JPEG, plain TGA without alpha, run-length TGA with alpha, and PNG
        // for any other name.
        if (name.rfind("amiga", 0) == 0)
            ok &= writeJpeg(base.string() + ".jpg", picture, 88);
        else if (name.rfind("caida", 0) == 0)
            ok &= writeTga(base.string() + ".tga", picture, false, false);
        else if (name.rfind("colu", 0) == 0)
            ok &= writeTga(base.string() + ".tga", picture, true, true);
        else
            ok &= writePng(base.string() + ".png", picture, false);
        hue += 0.053f;
    }
    ok &= writeBytes(out / "modelawe.bin", buildHelixModel());
    // 76.8 s: intro, groove, the tune, groove, breakdown, the tune, groove, outro.
    constexpr int kSampleOrder[] = {0, 1, 2, 3, 1, 4, 2, 3, 1, 5};
    // The tune takes two entries of the order, 2 then 3, so the eight sections make ten positions.
    ok &=
        writeBytes(out / "music/sample.mod", dp::composeModule("demoplayer sample", kSampleOrder));
    if (!ok) std::fprintf(stderr, "mksample: could not write every asset to %s\n", out.c_str());
    return ok ? 0 : 1;
}
