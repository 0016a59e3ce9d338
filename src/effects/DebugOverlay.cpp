/*
 * Draws a status panel over the frame, using text made of display lists, one per byte value. Pass
 * 0 of init builds the font lists and registers the pictures; render then sets up the panel's own
 * projection, draws background, header and button, binds the font texture and hands over to the
 * table and the spinner. drawText relies on that binding and on the modelview matrix being
 * current. The timings shown are read from public fields filled in from outside, with sceneMicros
 * indexed by a scene's position in the registry.
 */
#include "effects/DebugOverlay.h"

#include "scene/SceneDescription.h"

#include "core/FixedText.h"
#include "data/FileSystem.h"
#include "effects/BuiltinDebugAssets.h"
#include "platform/GL.h"
#include "scene/SceneRegistry.h"
#include "texture/TextureServer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

namespace dp {

namespace {

// Gives no texture coordinates, so with texturing on all four corners use the current one and the
// quad takes a single texel's colour.
void quad(float x0, float y0, float x1, float y1) {
    gl.Begin(GL_QUADS);
    gl.Vertex3f(x0, y0, 0);
    gl.Vertex3f(x1, y0, 0);
    gl.Vertex3f(x1, y1, 0);
    gl.Vertex3f(x0, y1, 0);
    gl.End();
}

} // namespace

// Each byte of the formatted text selects the list at listBase plus its value, and each list ends
// by moving the pen, so one CallLists draws the whole string. The modelview matrix is overwritten
// and left displaced; only the list base is given back.
void drawText(std::uint32_t listBase, double x, double y, const char* format, ...) {
    if (!format) return;
    char text[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the untruncated length, so 300 characters would give n = 300 while the
    // buffer holds 255; strlen gives what can be drawn.
    const GLsizei length = GLsizei(std::strlen(text));
    gl.PushAttrib(GL_LIST_BIT);
    gl.LoadIdentity();
    gl.Translated(x, y, 0);
    gl.ListBase(listBase);
    gl.CallLists(length, GL_UNSIGNED_BYTE, text);
    gl.PopAttrib();
}

namespace {

// Fed by the main loop, not by scripts.
constexpr SceneParameter kParameters[] = {
    {"fps", ParameterKind::Number, kUseCommand, "0", "the frame rate shown"},
};

// The font first, then the pictures in the order of kPictureNames.
constexpr const char* kFiles[] = {"debug/debfont.bin", "debug/dbTopHdr.png", "debug/btnShowAll.png",
                                  "debug/btnShowAllPress.png"};
// Entry i names the picture in kFiles[i + 1]. The last two must differ by exactly "_press", the
// suffix drawButton appends.
constexpr const char* kPictureNames[] = {"debugTopHdr", "show", "show_press"};

constexpr SceneDescription kDescription = {
    "DebugOverlay",
    "The F12 panel: scene times, the clock and the frame rate.",
    kParameters,
    {},
    kFiles};

} // namespace

const SceneDescription& debugOverlayDescription() {
    return kDescription;
}

const SceneDescription* DebugOverlay::description() const {
    return &kDescription;
}

std::int32_t DebugOverlay::init(std::int32_t pass, FileSystem* fileSystem) {
    if (pass != 0) return 0;
    if (fileSystem) {
        buildFont(*fileSystem);
        for (std::size_t i = 0; i < std::size(kPictureNames); ++i)
            addPicture(*fileSystem, kFiles[i + 1], kPictureNames[i]);
    }
    showAll = 0;
    spinnerPos = 0;
    spinnerTick = 0;
    return 0;
}

void DebugOverlay::releaseFont() {
    // The zero tests and the resets below let a second call, or one before init, do nothing.
    if (fontListBase != 0) gl.DeleteLists(fontListBase, 256);
    if (fontTexture != 0) gl.DeleteTextures(1, &fontTexture);
    fontListBase = 0;
    fontTexture = 0;
}

void DebugOverlay::buildFont(FileSystem& fileSystem) {
    FileReader& reader = fileSystem.reader();
    // Only the first kFontFileSize bytes are used; a file far beyond that is not a font.
    constexpr std::int64_t kMaxFontFileBytes = std::int64_t(kFontFileSize) * 16;
    const bool loaded = reader.open(kFiles[0], kMaxFontFileBytes);
    // A short file is padded with zeros so the upload never reads past its bytes; a missing one
    // gives a texture without defined contents, as the upload is made without data.
    std::vector<std::uint8_t> coverage;
    const std::span<const std::uint8_t> builtin =
        builtinFallback ? builtinDebugAsset("debug/debfont.bin") : std::span<const std::uint8_t>();
    // A file that opened with data wins even when it is short; the built-in bytes are used only
    // when there is none.
    if (loaded && reader.data()) {
        coverage.assign(kFontFileSize, 0);
        const std::size_t n = std::min<std::size_t>(std::size_t(reader.size()), kFontFileSize);
        std::memcpy(coverage.data(), reader.data(), n);
    } else if (!builtin.empty()) {
        coverage.assign(kFontFileSize, 0);
        std::memcpy(coverage.data(), builtin.data(),
                    std::min<std::size_t>(builtin.size(), kFontFileSize));
    }

    gl.GenTextures(1, &fontTexture);
    // The 256 names are consecutive, which drawText needs to reach a glyph by adding its byte to
    // the base.
    fontListBase = gl.GenLists(256);
    gl.BindTexture(GL_TEXTURE_2D, fontTexture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Alpha-only data with the colour biased to 1 becomes white glyphs with coverage as alpha.
    gl.PixelTransferf(GL_RED_BIAS, 1.0f);
    gl.PixelTransferf(GL_GREEN_BIAS, 1.0f);
    gl.PixelTransferf(GL_BLUE_BIAS, 1.0f);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                  coverage.empty() ? nullptr : coverage.data());
    // The biases are context state that would also whiten later uploads, so they go back to 0.
    gl.PixelTransferf(GL_RED_BIAS, 0.0f);
    gl.PixelTransferf(GL_GREEN_BIAS, 0.0f);
    gl.PixelTransferf(GL_BLUE_BIAS, 0.0f);

    // The atlas is a 16 x 16 grid whose first row is at the top, t = 1. Byte 65 is column 1, row
    // 4, so s runs from 0.0625 to 0.125 and t from 0.75 down to 0.6875.
    for (int c = 0; c < 256; ++c) {
        const float s0 = float(c % 16) / 16.0f;
        const float s1 = s0 + 1.0f / 16.0f;
        const int row = c / 16;
        const float t0 = 1.0f - float(row) / 16.0f;
        const float t1 = t0 - 1.0f / 16.0f;
        gl.NewList(fontListBase + GLuint(c), GL_COMPILE);
        gl.Begin(GL_QUADS);
        gl.TexCoord2f(s0, t0);
        gl.Vertex2i(0, 0);
        gl.TexCoord2f(s1, t0);
        gl.Vertex2i(16, 0);
        gl.TexCoord2f(s1, t1);
        gl.Vertex2i(16, 16);
        gl.TexCoord2f(s0, t1);
        gl.Vertex2i(0, 16);
        gl.End();
        // Compiled into the list: cells are 16 wide but the pen advances 12, so neighbouring cells
        // overlap by 4.
        gl.Translated(12, 0, 0);
        gl.EndList();
    }
    reader.close();
}

void DebugOverlay::addPicture(FileSystem& fileSystem, const char* file, const char* textureName) {
    FileReader& reader = fileSystem.reader();
    std::unique_ptr<Image> image;
    if (reader.open(file)) {
        image = decodeImage(reader, messages_);
        reader.close();
    } else if (builtinFallback) {
        const std::span<const std::uint8_t> builtin = builtinDebugAsset(file);
        if (builtin.empty()) return;
        image = decodeImage(builtin.data(), builtin.size(), messages_);
    } else {
        return;
    }
    if (image && textureServer)
        textureServer->add(textureName, std::move(image), {.clampS = true, .clampT = true});
}

void DebugOverlay::drawButton(float x, float y, const char* buttonName, bool pressed) {
    char textureName[256];
    std::snprintf(textureName, sizeof textureName, "%s%s", buttonName, pressed ? "_press" : "");
    gl.LoadIdentity();
    gl.Enable(GL_TEXTURE_2D);
    if (textureServer) textureServer->bind(textureName);
    gl.Begin(GL_QUADS);
    gl.Normal3f(0, 0, 1);
    gl.TexCoord2f(0, 0);
    gl.Vertex3f(x, y, 0);
    gl.TexCoord2f(1, 0);
    gl.Vertex3f(x + 64, y, 0);
    gl.TexCoord2f(1, 1);
    gl.Vertex3f(x + 64, y + 25, 0);
    gl.TexCoord2f(0, 1);
    gl.Vertex3f(x, y + 25, 0);
    gl.End();
}

std::int32_t DebugOverlay::render(std::int32_t time) {
    // Everything below is undone by the pop at the end, so capabilities are switched directly.
    gl.PushAttrib(GL_ALL_ATTRIB_BITS);
    gl.Disable(GL_LIGHTING);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_ALPHA_TEST);

    gl.MatrixMode(GL_PROJECTION);
    gl.PushMatrix();
    gl.LoadIdentity();
    gl.Ortho(0, 800, 600, 0, -100, 100);
    gl.MatrixMode(GL_MODELVIEW);
    gl.PushMatrix();
    gl.LoadIdentity();

    gl.Disable(GL_TEXTURE_2D);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Color4f(0, 0, 0, 0.7f);
    quad(5, 50, 795, 400);

    gl.Disable(GL_BLEND);
    gl.LineWidth(1);
    gl.Begin(GL_LINE_STRIP);
    gl.Color3f(1, 1, 1);
    gl.Vertex3f(5, 50, 0);
    gl.Vertex3f(795, 50, 0);
    gl.Color3f(0.3f, 0.3f, 0.3f);
    gl.Vertex3f(795, 400, 0);
    gl.Vertex3f(5, 400, 0);
    gl.Color3f(1, 1, 1);
    gl.Vertex3f(5, 50, 0);
    gl.End();

    gl.Enable(GL_BLEND);
    gl.Enable(GL_TEXTURE_2D);
    if (textureServer) textureServer->bind("debugTopHdr");
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Color4f(1, 1, 1, 1);
    gl.Begin(GL_QUADS);
    gl.Normal3f(0, 0, 1);
    gl.TexCoord2f(1, 0);
    gl.Vertex3f(800, 0, 0);
    gl.TexCoord2f(0, 0);
    gl.Vertex3f(0, 0, 0);
    gl.TexCoord2f(0, 1);
    gl.Vertex3f(0, 40, 0);
    gl.TexCoord2f(1, 1);
    gl.Vertex3f(800, 40, 0);
    gl.End();

    // Still textured with the strip's last coordinate: the bar takes that texel's colour x 0.3.
    gl.Disable(GL_BLEND);
    gl.LoadIdentity();
    gl.Color3f(0.3f, 0.3f, 0.3f);
    quad(9, 104, 791, 123);

    gl.Disable(GL_BLEND);
    gl.Color3f(1, 1, 1);
    drawButton(731, 375, "show", showAll == 0);

    gl.Enable(GL_TEXTURE_2D);
    // drawButton bound its own picture and the glyph lists bind nothing, so the font must be bound
    // here.
    gl.BindTexture(GL_TEXTURE_2D, fontTexture);
    gl.Enable(GL_ALPHA_TEST);
    // Blending is off, so this test cuts the glyphs out: texels under 0.3 alpha are dropped and
    // text printed earlier at the same place stays visible around them.
    gl.AlphaFunc(GL_GEQUAL, 0.3f);

    drawTable(time);
    drawSpinner();

    // glPopAttrib restores the matrix mode but not the matrix stacks, so both are popped by hand
    // first.
    gl.MatrixMode(GL_PROJECTION);
    gl.PopMatrix();
    gl.MatrixMode(GL_MODELVIEW);
    gl.PopMatrix();
    gl.PopAttrib();
    return 1;
}

void DebugOverlay::drawTable(std::int32_t time) {
    const std::uint32_t font = fontListBase;
    gl.Color3f(1, 1, 0);
    drawText(font, 10, 55, "-    ----   -----        -----   -------------------------------");
    drawText(font, 10, 70, "%2s %2s %2s|%7s|%12s|%5s", "", "", "", "", "", "");
    drawText(font, 10, 85, "  ---    ---------------------        --     --          -------");
    gl.Color3f(0.2f, 1, 1);
    drawText(font, 10, 55, " time    ms.     ms.total     fps               ");
    drawText(font, 10, 85, "id   name                     playtime  layer  frame time");
    gl.Color3f(1, 1, 1);
    // A time of 3725042 prints as 01:02:05 with 42 in the milliseconds column.
    drawText(font, 10, 70, "%02d:%02d:%02d %7d %12d %4.02f", time / 3600000, (time / 60000) % 60,
             (time / 1000) % 60, time % 1000, time, double(fps));

    double y = 105;
    const std::int32_t frameMicros = frameEndMicros - frameStartMicros;
    const std::int32_t scenes = registry_.instanceCount();
    // sceneMicros holds kMaxScenes entries, so scenes beyond that are not listed. i counts skipped
    // scenes too, which keeps it in step with the timings.
    for (std::int32_t i = 0; i < scenes && i < kMaxScenes; ++i) {
        const Scene& scene = *registry_.instance(i);
        if (showAll != 1 && !scene.active) continue;
        if (scene.active)
            gl.Color3f(1, 1, 1);
        else
            gl.Color3f(1, 0.8f, 0.4f);
        // The product is taken in 64 bits because 100 times more than about 21 seconds of
        // microseconds overflows 32. For example, 4000 of 16000 gives 25; a frame without positive
        // length gives 0.
        const std::int32_t percent =
            frameEndMicros > frameStartMicros
                ? std::int32_t(std::int64_t(sceneMicros[i]) * 100 / frameMicros)
                : 0;
        drawText(font, 10, y, "%3d  %-25.25s %8d %5d %10d (%3d%%)", scene.id, scene.name,
                 time + scene.timeOffset, scene.layer, sceneMicros[i], percent);
        gl.Color3f(1, 1, 0);
        // A second pass over the same row keeps the bars yellow whatever colour the scene's text
        // has.
        drawText(font, 10, y, "%3s |%-23s|%10s|%5s|%11s", "", "", "", "", "");
        y += 20;
    }
    gl.Color3f(1, 1, 0);
    drawText(font, 10, y, "----------------------------------------------------------------");
    gl.Color3f(0.8f, 1, 0.8f);
    drawText(font, 10, 380, "[           ]");
}

// Three marks brighten toward the head, each a cell of 16 apart and wrapping after 8 cells: at
// spinnerPos 6 they stand at x 128, 144 and 32. The position moves on every tenth render, so its
// pace follows the frame rate.
void DebugOverlay::drawSpinner() {
    const std::uint32_t font = fontListBase;
    gl.Color3f(0, 0.25f, 0);
    drawText(font, (spinnerPos + 2) * 16, 380, "%c", 7);
    gl.Color3f(0, 0.5f, 0);
    drawText(font, ((spinnerPos + 1) % 8 + 2) * 16, 380, "%c", 254);
    gl.Color3f(0, 1, 0);
    drawText(font, ((spinnerPos + 2) % 8 + 2) * 16, 380, "%c", 16);
    spinnerTick = (spinnerTick + 1) % 10;
    if (spinnerTick == 0) spinnerPos = (spinnerPos + 1) % 8;
}

std::int32_t DebugOverlay::commandFloat(const char* paramName, float value) {
    if (paramName && findSceneParameter(kParameters, paramName) == 0) fps = value;
    return 0;
}

} // namespace dp
