// Clears the colour buffer, the depth buffer or both with a colour set by parameters.
#pragma once

#include "scene/Scene.h"

namespace dp {

class Clear final : public Scene {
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
    bool clearColorBuffer = true;
    bool clearZBuffer = true;

  private:
    bool setColor(const char* paramName, float value);
};

} // namespace dp
