#include "effects/Clear.h"

#include "platform/FixedText.h"
#include "platform/GL.h"

namespace dp {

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
    gl.Clear(mask);
    return 1;
}

bool Clear::setColor(const char* paramName, float value) {
    if (equalsNoCase(paramName, "colorR"))
        colorR = value;
    else if (equalsNoCase(paramName, "colorG"))
        colorG = value;
    else if (equalsNoCase(paramName, "colorB"))
        colorB = value;
    else
        return false;
    return true;
}

std::int32_t Clear::setupFloat(const char* paramName, float value) {
    if (paramName) setColor(paramName, value);
    return 0;
}

// The two buffer switches work only as commands (and so through slides).
std::int32_t Clear::commandFloat(const char* paramName, float value) {
    if (!paramName || setColor(paramName, value)) return 0;
    if (equalsNoCase(paramName, "colorbuffer"))
        clearColorBuffer = value != 0.0f;
    else if (equalsNoCase(paramName, "zbuffer"))
        clearZBuffer = value != 0.0f;
    return 0;
}

} // namespace dp
