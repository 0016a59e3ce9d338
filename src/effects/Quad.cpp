#include "effects/Quad.h"

#include "effects/Draw.h"
#include "platform/FixedText.h"
#include "platform/GL.h"
#include "platform/GLStateCache.h"
#include "texture/TextureServer.h"

namespace dp {

void Quad::setQuadDefaults() {
    additive = false;
    rotateZ = 0;
    aspectRatioY = 1;
    aspectRatioX = 1;
    offsetY = 0;
    offsetX = 0;
    alpha = 1;
}

// textureName is left alone: it is empty from construction until a "texture" arrives.
std::int32_t Quad::init(std::int32_t pass, FileSystem*) {
    if (pass == 0) setQuadDefaults();
    return 0;
}

// After a restart the name is empty again, as it was before the script's "texture" came.
void Quad::restart() {
    setQuadDefaults();
    textureName[0] = '\0';
}

void Quad::drawWithTexture(const char* texture) {
    GLStateCache& state = stateCache();
    state.enableCap(GL_TEXTURE_2D);
    state.disableCap(GL_DEPTH_TEST);
    state.enableCap(GL_BLEND);
    state.disableCap(GL_LIGHTING);
    gl.BlendFunc(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    if (textureServer) textureServer->bind(texture);

    pushOrthoCentered(512, 512);
    gl.LoadIdentity();
    gl.Color4f(1, 1, 1, alpha);
    // The rotation comes before the offset corners, so an offset rectangle swings about the
    // viewport centre.
    gl.Rotatef(rotateZ, 0, 0, 1);
    drawTexturedQuad(512 / aspectRatioX, 512 / aspectRatioY, 0, offsetX, offsetY, 1, 1);
    popMatrices();
}

std::int32_t Quad::render(std::int32_t) {
    drawWithTexture(textureName);
    return 1;
}

bool Quad::setQuadFloat(const char* paramName, float value) {
    // Only exactly 1.0 turns additive blending on, so a slide passes through it just once.
    if (equalsNoCase(paramName, "additive"))
        additive = value == 1.0f;
    else if (equalsNoCase(paramName, "aspectRatioX"))
        aspectRatioX = value;
    else if (equalsNoCase(paramName, "aspectRatioY"))
        aspectRatioY = value;
    else if (equalsNoCase(paramName, "offsetX"))
        offsetX = value;
    else if (equalsNoCase(paramName, "offsetY"))
        offsetY = value;
    else if (equalsNoCase(paramName, "rotateZ"))
        rotateZ = value;
    else if (equalsNoCase(paramName, "alpha"))
        alpha = value;
    else
        return false;
    return true;
}

std::int32_t Quad::setupFloat(const char* paramName, float value) {
    if (paramName) setQuadFloat(paramName, value);
    return 0;
}

std::int32_t Quad::commandFloat(const char* paramName, float value) {
    return setupFloat(paramName, value);
}

// A name too long for the field is cut to its 254 characters.
std::int32_t Quad::setupString(const char* paramName, const char* text) {
    if (paramName && text && equalsNoCase(paramName, "texture")) copyText(textureName, text);
    return 0;
}

std::int32_t Quad::commandString(const char* paramName, const char* text) {
    return setupString(paramName, text);
}

} // namespace dp
