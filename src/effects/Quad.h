// One named texture drawn as a rectangle over the frame.
//
// The scene draws in a 512 x 512 virtual square (x and y from -256 to 256, y up) stretched
// over the whole viewport. Two aspect ratios shrink or stretch the rectangle, two offsets move
// it, and the rotation turns it about the viewport centre (not about its own centre). Reads its
// texture by name from `textureServer`; an unknown or empty name draws with whatever texture
// was bound before. Leaves texturing and blending on, depth test and lighting off.
#pragma once

#include "scene/Scene.h"
#include "scene/SceneDescription.h"

namespace dp {

// The numbers every Quad-like scene takes, in the order of QuadFloat.
// clang-format off
inline constexpr std::array<SceneParameter, 7> kQuadFloatParameters = {{
    {"additive", ParameterKind::Number, kUseBoth, "0",
     "1 adds the picture to the frame; any other value blends it by its alpha"},
    {"aspectRatioX", ParameterKind::Number, kUseBoth, "1",
     "divides the width (512 units, the whole frame)"},
    {"aspectRatioY", ParameterKind::Number, kUseBoth, "1",
     "divides the height (512 units, the whole frame)"},
    {"offsetX", ParameterKind::Number, kUseBoth, "0",
     "moves the rectangle right, in units of 1/512 of the frame"},
    {"offsetY", ParameterKind::Number, kUseBoth, "0",
     "moves the rectangle up, in units of 1/512 of the frame"},
    {"rotateZ", ParameterKind::Number, kUseBoth, "0",
     "turns the rectangle about the frame centre, in degrees counter-clockwise"},
    {"alpha", ParameterKind::Number, kUseBoth, "1", "opacity, 0 invisible to 1 opaque", 0, 1},
}};
// clang-format on

class Quad : public Scene {
  public:
    std::int32_t init(std::int32_t pass, FileSystem* fileSystem) override;
    std::int32_t render(std::int32_t time) override;
    std::int32_t setupFloat(const char* paramName, float value) override;
    std::int32_t setupString(const char* paramName, const char* text) override;
    std::int32_t commandFloat(const char* paramName, float value) override;
    std::int32_t commandString(const char* paramName, const char* text) override;
    void restart() override;
    const SceneDescription* description() const override;

    char textureName[255] = {};
    bool additive = false;
    float aspectRatioX = 1;
    float aspectRatioY = 1;
    float rotateZ = 0;
    float offsetX = 0;
    float offsetY = 0;
    float alpha = 1;

  protected:
    // The float parameters every Quad-like scene shares; false for a name it does not know.
    bool setQuadFloat(const char* paramName, float value);
    void setQuadDefaults();
    // The whole drawing, with `texture` bound between the blend set-up and the projection.
    void drawWithTexture(const char* texture);
};

} // namespace dp
