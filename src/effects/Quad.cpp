#include "effects/Quad.h"

#include "core/FixedText.h"
#include "effects/Draw.h"
#include "platform/GL.h"
#include "platform/GLStateCache.h"
#include "texture/TextureServer.h"

namespace dp {

namespace {

enum QuadFloat { kAdditive, kAspectRatioX, kAspectRatioY, kOffsetX, kOffsetY, kRotateZ, kAlpha };

constexpr std::array<SceneParameter, 1> kTextParameters = {{
    {"texture", ParameterKind::Texture, kUseBoth, "\"\"",
     "the texture drawn; an unknown or empty name draws whatever texture was bound last"},
}};
constexpr auto kParameters = joinParameters(kQuadFloatParameters, kTextParameters);

constexpr SceneDescription kDescription = {
    "Quad", "Draws one named texture as a rectangle over the frame.", kParameters, {}, {}};

} // namespace

const SceneDescription* Quad::description() const {
    return &kDescription;
}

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
    state.blendFunc(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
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
    switch (findSceneParameter(kQuadFloatParameters, paramName)) {
    case kAdditive:
        // Only exactly 1.0 turns additive blending on, so a slide passes through it just once.
        additive = value == 1.0f;
        return true;
    case kAspectRatioX:
        aspectRatioX = value;
        return true;
    case kAspectRatioY:
        aspectRatioY = value;
        return true;
    case kOffsetX:
        offsetX = value;
        return true;
    case kOffsetY:
        offsetY = value;
        return true;
    case kRotateZ:
        rotateZ = value;
        return true;
    case kAlpha:
        alpha = value;
        return true;
    default:
        return false;
    }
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
    if (paramName && text && findSceneParameter(kTextParameters, paramName) == 0)
        copyText(textureName, text);
    return 0;
}

std::int32_t Quad::commandString(const char* paramName, const char* text) {
    return setupString(paramName, text);
}

} // namespace dp
