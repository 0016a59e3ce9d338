// The F12 panel: lists the scenes with their render times in microseconds, the clock and the
// frame rate. It is a Scene that is not in the scene table; the application creates it, feeds
// it the timings each frame and renders it over everything. It pushes all GL attributes around
// its drawing, so the state cache stays true.
#pragma once

#include "scene/Scene.h"

#include <cstdint>

namespace dp {

class DebugOverlay final : public Scene {
public:
    static constexpr int kMaxScenes = 512;

    std::int32_t init(std::int32_t pass, FileSystem* fileSystem) override;
    std::int32_t render(std::int32_t time) override;
    std::int32_t commandFloat(const char* paramName, float value) override;

    // Written by the main loop every frame.
    std::int32_t sceneMicros[kMaxScenes] = {};
    std::int32_t frameStartMicros = 0;
    std::int32_t frameEndMicros = 0;
    std::int32_t showAll = 0;

    float fps = 0;
};

} // namespace dp
