// The F12 panel: lists the scenes with their render times in microseconds, the clock and the
// frame rate, in a fixed 800 x 600 space (origin top left, y down) mapped onto the viewport.
//
// It is a Scene that is not in the scene table; the application creates it, feeds it the
// timings each frame and renders it over everything. It pushes all GL attributes around its
// drawing and switches capabilities directly inside that bracket, so the state cache stays true.
// Reads "debug/debfont.bin" (a 256 x 256 coverage image, bottom row first; a shorter file is
// padded with zeros) and registers "debugTopHdr", "show" and "show_press" with the texture
// server; a picture that is missing or does not decode is left unregistered.
#pragma once

#include "scene/Scene.h"

#include <cstdint>

namespace dp {

class MessageLayer;
class SceneRegistry;

class DebugOverlay final : public Scene {
  public:
    // Lists the scenes of `sceneTable`; a picture's decoder reports through `messageLayer`.
    DebugOverlay(const SceneRegistry& sceneTable, MessageLayer& messageLayer)
        : registry_(sceneTable), messages_(messageLayer) {}

    static constexpr int kMaxScenes = 512;
    static constexpr int kFontFileSize = 65536;

    const SceneRegistry& listedScenes() const { return registry_; }

    std::int32_t init(std::int32_t pass, FileSystem* fileSystem) override;
    std::int32_t render(std::int32_t time) override;
    std::int32_t commandFloat(const char* paramName, float value) override;
    const SceneDescription* description() const override;

    std::uint32_t fontListBase = 0;
    std::uint32_t fontTexture = 0;
    // Gives back the font's texture and display lists (before a reload makes a new overlay;
    // the context must be current).
    void releaseFont();
    // Set before init: a debug/ file the file system lacks is taken from the copy built into
    // the program (edit mode); the presentation's own files still win.
    bool builtinFallback = false;
    float fps = 0;
    std::int32_t spinnerPos = 0;
    std::int32_t spinnerTick = 0;
    // Written by the main loop every frame.
    std::int32_t frameStartMicros = 0;
    std::int32_t frameEndMicros = 0;
    std::int32_t sceneMicros[kMaxScenes] = {};
    std::int32_t showAll = 0;

  private:
    const SceneRegistry& registry_;
    MessageLayer& messages_;

    void buildFont(FileSystem& fileSystem);
    void addPicture(FileSystem& fileSystem, const char* file, const char* textureName);
    void drawButton(float x, float y, const char* buttonName, bool pressed);
    void drawTable(std::int32_t time);
    void drawSpinner();
};

// The overlay's files, for the checker: the application always creates one.
const SceneDescription& debugOverlayDescription();

// Draws printf-formatted text (at most 255 bytes) with the font's display lists at (x, y).
void drawText(std::uint32_t listBase, double x, double y, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

} // namespace dp
