#include "effects/Fader.h"

#include "effects/Draw.h"
#include "platform/FixedText.h"
#include "platform/GL.h"
#include "platform/GLStateCache.h"

namespace dp {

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
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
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
    if (equalsNoCase(paramName, "colorR"))
        colorR = value;
    else if (equalsNoCase(paramName, "colorG"))
        colorG = value;
    else if (equalsNoCase(paramName, "colorB"))
        colorB = value;
    else if (equalsNoCase(paramName, "value"))
        fadeAlpha = 1.0f - value;
    return 0;
}

std::int32_t Fader::commandFloat(const char* paramName, float value) {
    return setupFloat(paramName, value);
}

} // namespace dp
