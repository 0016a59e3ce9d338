#include "effects/Fader.h"

#include "core/FixedText.h"
#include "effects/Draw.h"
#include "platform/GL.h"
#include "platform/GLStateCache.h"
#include "scene/SceneDescription.h"

namespace dp {

namespace {

enum FaderParameter { kColorR, kColorG, kColorB, kValue };

// clang-format off
constexpr SceneParameter kParameters[] = {
    {"colorR", ParameterKind::Number, kUseBoth, "0", "red of the cover", 0, 1},
    {"colorG", ParameterKind::Number, kUseBoth, "0", "green of the cover", 0, 1},
    {"colorB", ParameterKind::Number, kUseBoth, "0", "blue of the cover", 0, 1},
    {"value", ParameterKind::Number, kUseBoth, "0",
     "how much of the picture shows through: 0 covered, 1 clear", 0, 1},
};
// clang-format on

constexpr SceneDescription kDescription = {
    "Fader",
    "Covers the frame with one colour; fades in and out with slides of \"value\".",
    kParameters,
    {},
    {}};

} // namespace

const SceneDescription* Fader::description() const {
    return &kDescription;
}

std::int32_t Fader::init(std::int32_t pass, FileSystem*) {
    if (pass == 0) restart();
    return 0;
}

void Fader::restart() {
    colorR = colorG = colorB = 0;
    fadeAlpha = 1;
}

std::int32_t Fader::render(std::int32_t) {
    // An invisible cover leaves the GL state alone as well as the pixels.
    if (fadeAlpha == 0.0f) return 1;
    GLStateCache& state = stateCache();
    state.disableCap(GL_TEXTURE_2D);
    state.disableCap(GL_DEPTH_TEST);
    state.disableCap(GL_LIGHTING);
    state.enableCap(GL_BLEND);
    state.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // -1..1 in both axes fills the viewport whatever its size or aspect.
    pushOrthoCentered(2, 2);
    gl.LoadIdentity();
    gl.Color4f(colorR, colorG, colorB, fadeAlpha);
    drawCenteredQuad(2.0f, 2.0f, 0.0f);
    popMatrices();
    return 1;
}

// No clamping: GL clamps the colour's alpha, so values outside 0..1 still switch the state.
std::int32_t Fader::setupFloat(const char* paramName, float value) {
    if (!paramName) return 0;
    switch (findSceneParameter(kParameters, paramName)) {
    case kColorR:
        colorR = value;
        break;
    case kColorG:
        colorG = value;
        break;
    case kColorB:
        colorB = value;
        break;
    case kValue:
        fadeAlpha = 1.0f - value;
        break;
    default:
        break;
    }
    return 0;
}

std::int32_t Fader::commandFloat(const char* paramName, float value) {
    return setupFloat(paramName, value);
}

} // namespace dp
