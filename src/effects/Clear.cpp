/*
 * Sets a clear colour and clears the buffers chosen by two switches, once per render. Parameter
 * names are looked up in one table, and the index found selects the field to write. Colours can be
 * set at setup or by command, the switches by command alone. Init and restart share the same
 * defaults.
 */
#include "effects/Clear.h"

#include "core/FixedText.h"
#include "platform/GL.h"
#include "platform/GLStateCache.h"
#include "scene/SceneDescription.h"

namespace dp {

namespace {

// The order must match kParameters, because findSceneParameter's index is compared with these
// values.
enum ClearParameter { kColorR, kColorG, kColorB, kColorBuffer, kZBuffer };

// clang-format off
constexpr SceneParameter kParameters[] = {
    {"colorR", ParameterKind::Number, kUseBoth, "0", "red of the clear colour", 0, 1},
    {"colorG", ParameterKind::Number, kUseBoth, "0", "green of the clear colour", 0, 1},
    {"colorB", ParameterKind::Number, kUseBoth, "0", "blue of the clear colour", 0, 1},
    {"colorbuffer", ParameterKind::Number, kUseCommand, "1",
     "clears the colour buffer unless 0"},
    {"zbuffer", ParameterKind::Number, kUseCommand, "1", "clears the depth buffer unless 0"},
};
// clang-format on

constexpr SceneDescription kDescription = {
    "Clear", "Clears the frame to one colour and the depth buffer.", kParameters, {}, {}};

} // namespace

const SceneDescription* Clear::description() const {
    return &kDescription;
}

// Later passes leave the values alone, so what setup stored after pass 0 survives them.
std::int32_t Clear::init(std::int32_t pass, FileSystem*) {
    if (pass == 0) restart();
    return 0;
}

void Clear::restart() {
    colorR = colorG = colorB = 0;
    clearColorBuffer = true;
    clearZBuffer = true;
}

std::int32_t Clear::render(std::int32_t) {
    // The clear alpha is always 0; the mask may be empty, the call is made all the same.
    gl.ClearColor(colorR, colorG, colorB, 0.0f);
    GLbitfield mask = 0;
    if (clearColorBuffer) mask |= GL_COLOR_BUFFER_BIT;
    if (clearZBuffer) mask |= GL_DEPTH_BUFFER_BIT;
    stateCache().clearBuffers(mask);
    return 1;
}

// Returns whether the name was a colour, which tells commandFloat to stop there. Values are stored
// unclamped.
bool Clear::setColor(const char* paramName, float value) {
    switch (findSceneParameter(kParameters, paramName)) {
    case kColorR:
        colorR = value;
        return true;
    case kColorG:
        colorG = value;
        return true;
    case kColorB:
        colorB = value;
        return true;
    default:
        return false;
    }
}

std::int32_t Clear::setupFloat(const char* paramName, float value) {
    if (paramName) setColor(paramName, value);
    return 0;
}

// The two buffer switches work only as commands (and so through slides).
std::int32_t Clear::commandFloat(const char* paramName, float value) {
    if (!paramName || setColor(paramName, value)) return 0;
    const int parameter = findSceneParameter(kParameters, paramName);
    // Only exactly 0 switches a buffer off, so a slide from 1 to 0 keeps clearing until it lands.
    if (parameter == kColorBuffer)
        clearColorBuffer = value != 0.0f;
    else if (parameter == kZBuffer)
        clearZBuffer = value != 0.0f;
    return 0;
}

} // namespace dp
