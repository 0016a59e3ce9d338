// A flat colour over the whole viewport at a chosen opacity, blended over what the lower
// layers drew. "value" is the cover's transparency: 0 hides the frame under the colour, 1
// leaves it untouched (and then no GL call at all is made). Sliding "value" fades in or out.
#pragma once

#include "scene/Scene.h"

namespace dp {

class Fader final : public Scene {
  public:
    std::int32_t init(std::int32_t pass, FileSystem* fileSystem) override;
    std::int32_t render(std::int32_t time) override;
    std::int32_t setupFloat(const char* paramName, float value) override;
    std::int32_t commandFloat(const char* paramName, float value) override;
    void restart() override;
    const SceneDescription* description() const override;

    float colorR = 0;
    float colorG = 0;
    float colorB = 0;
    float fadeAlpha = 1;
};

} // namespace dp
