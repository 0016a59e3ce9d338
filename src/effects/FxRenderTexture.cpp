/*
 * Copies a square at the frame buffer's lower left corner into a texture and draws it over the
 * whole window, either plainly or mixed with a decaying copy of earlier frames. Instances
 * cooperate through draw order and two textures found by name: one shrinks the viewport to the
 * square, the scenes after it draw there, and a later one copies the square and restores the
 * window viewport. Setup can choose any of the three modes, commands only two. In both copying
 * paths the target texture has to be bound before copySquare.
 */
#include "effects/FxRenderTexture.h"

#include <algorithm>
#include <cmath>

#include "core/FixedText.h"
#include "effects/Draw.h"
#include "platform/GL.h"
#include "platform/GLStateCache.h"
#include "scene/SceneDescription.h"
#include "texture/TextureServer.h"

namespace dp {

namespace {

// Indices into kParameters, so both must keep one order.
enum FxParameter { kMotionBlurAlpha, kMotionBlurScale, kMotionBlurRotate, kType };

// clang-format off
constexpr SceneParameter kParameters[] = {
    {"motionbluralpha", ParameterKind::Number, kUseBoth, "0.5",
     "how much of the last result stays in the trail", 0, 1},
    {"motionblurscale", ParameterKind::Number, kUseBoth, "1",
     "scales the last result before it is mixed in (above 1 the trail grows outward)"},
    {"motionblurrotate", ParameterKind::Number, kUseBoth, "0",
     "turns the last result before it is mixed in, in degrees"},
    {"type", ParameterKind::Text, kUseBoth, "\"cut\"",
     "\"helper\" (setup only) makes this instance capture the layers above it; \"cut\" shows "
     "the capture, \"motionblur\" shows it with a trail",
     0, 0, "helper|cut|motionblur"},
};
// clang-format on

constexpr SceneDescription kDescription = {
    "FxRenderTexture",
    "Render to texture: a \"helper\" instance captures the scenes of the layers above it, a "
    "later \"cut\" or \"motionblur\" instance shows the capture over the window.",
    kParameters,
    {},
    {}};

} // namespace

const SceneDescription* FxRenderTexture::description() const {
    return &kDescription;
}

namespace {

constexpr const char* kCapture = "MBHelper1";
constexpr const char* kFeedback = "MBHelper2";
// captureSize also starts at 512; copySquare writes captureSize pixels each way, so the texture
// must be at least that large.
constexpr std::uint32_t kCaptureTextureSize = 512;

} // namespace

std::int32_t FxRenderTexture::init(std::int32_t pass, FileSystem*) {
    if (pass != 0) return 0;
    // Comes first, because the feedback texture is made at captureSize.
    resetParameters();
    // Duplicates from later instances are kept by the server but never found by name.
    if (textureServer) {
        textureServer->addBlank(
            kCapture, kCaptureTextureSize, kCaptureTextureSize,
            {.linearMin = true, .linearMag = true, .clampS = true, .clampT = true});
        textureServer->addBlank(
            kFeedback, std::uint32_t(captureSize), std::uint32_t(captureSize),
            {.linearMin = true, .linearMag = true, .clampS = true, .clampT = true});
    }
    return 0;
}

// mode returns to Cut as well, so a helper needs its setup text again afterwards.
void FxRenderTexture::resetParameters() {
    mode = Cut;
    captureSize = 512;
    motionBlurAlpha = 0.5f;
    motionBlurScale = 1.0f;
    motionBlurRotate = 0.0f;
}

// The feedback texture outlives a frame, so without its restore the old trail would show after a
// restart.
void FxRenderTexture::restart() {
    resetParameters();
    if (!textureServer) return;
    textureServer->restorePixels(kCapture);
    textureServer->restorePixels(kFeedback);
}

std::int32_t FxRenderTexture::framesOfHistory() const {
    constexpr std::int32_t kLongest = 60;
    // Written as a negation so that NaN also gives 0.
    if (mode != MotionBlur || !(motionBlurAlpha > 0.0f)) return 0;
    if (!(motionBlurAlpha < 1.0f)) return kLongest;
    const double frames = std::ceil(std::log(1.0 / 64) / std::log(double(motionBlurAlpha)));
    return std::int32_t(std::min<double>(frames, kLongest));
}

std::int32_t FxRenderTexture::render(std::int32_t) {
    switch (mode) {
    case Helper:
        renderHelper();
        break;
    case Cut:
        renderCut();
        break;
    case MotionBlur:
        renderMotionBlur(true);
        break;
    default:
        break;
    }
    return 1;
}

// The frame buffer's bottom row becomes texture row t = 0.
void FxRenderTexture::copySquare() {
    gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, captureSize, captureSize);
}

void FxRenderTexture::drawCentredSquare() {
    // Corners at plus and minus 256 for a size of 512, matching pushOrthoCentered's integer
    // halves.
    const GLint half = captureSize / 2;
    gl.Begin(GL_QUADS);
    gl.Normal3f(0, 0, 1);
    gl.TexCoord2f(1, 0);
    gl.Vertex3i(half, -half, 0);
    gl.TexCoord2f(0, 0);
    gl.Vertex3i(-half, -half, 0);
    gl.TexCoord2f(0, 1);
    gl.Vertex3i(-half, half, 0);
    gl.TexCoord2f(1, 1);
    gl.Vertex3i(half, half, 0);
    gl.End();
}

void FxRenderTexture::drawWindowQuad() {
    gl.Begin(GL_QUADS);
    gl.Normal3f(0, 0, 1);
    gl.TexCoord2f(1, 0);
    gl.Vertex3i(width, 0, 0);
    gl.TexCoord2f(0, 0);
    gl.Vertex3i(0, 0, 0);
    gl.TexCoord2f(0, 1);
    gl.Vertex3i(0, height, 0);
    gl.TexCoord2f(1, 1);
    gl.Vertex3i(width, height, 0);
    gl.End();
}

// Everything drawn after this in the frame lands in the capture square, until a "cut" or
// "motionblur" restores the window viewport.
void FxRenderTexture::renderHelper() {
    gl.LoadIdentity();
    stateCache().viewport(0, 0, captureSize, captureSize);
}

void FxRenderTexture::renderCut() {
    gl.LoadIdentity();
    if (textureServer) textureServer->bind(kCapture);
    // Copied before the quad below paints over the square.
    copySquare();
    GLStateCache& state = stateCache();
    state.enableCap(GL_TEXTURE_2D);
    state.disableCap(GL_BLEND);
    state.disableCap(GL_DEPTH_TEST);
    state.disableCap(GL_LIGHTING);
    gl.Color4f(1, 1, 1, 1);
    state.viewport(0, 0, width, height);
    pushOrtho(width, height);
    drawWindowQuad();
    popMatrices();
}

// Keeps the trail going for a frame that is not shown; the other modes mix in no earlier result
// and render as usual.
std::int32_t FxRenderTexture::renderUnseen(std::int32_t time) {
    if (mode != MotionBlur) return render(time);
    renderMotionBlur(false);
    return 1;
}

void FxRenderTexture::renderMotionBlur(bool shown) {
    GLStateCache& state = stateCache();
    gl.LoadIdentity();
    state.enableCap(GL_TEXTURE_2D);
    if (textureServer) textureServer->bind(kCapture);
    copySquare();
    state.disableCap(GL_BLEND);
    state.disableCap(GL_DEPTH_TEST);
    state.disableCap(GL_LIGHTING);
    pushOrthoCentered(captureSize, captureSize);

    // With a helper before it the capture covers identical pixels, so this pass leaves them;
    // without one it stretches the capture over the window viewport.
    state.enableCap(GL_BLEND);
    // Blending a colour over itself gives a x c + (1 - a) x c = c, whatever the alpha.
    state.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Color4f(1, 1, 1, motionBlurAlpha);
    drawCentredSquare();

    // The previous result, scaled and then turned about the square's centre, mixed in at
    // motionBlurAlpha: each older frame's share shrinks by that factor per frame.
    state.enableCap(GL_BLEND);
    // From here on kFeedback is bound: it is drawn, then overwritten by copySquare with the new
    // mix, and last drawn over the window.
    if (textureServer) textureServer->bind(kFeedback);
    gl.Rotatef(motionBlurRotate, 0, 0, 1);
    gl.Scalef(motionBlurScale, motionBlurScale, 1);
    // With alpha 0.5 the new capture keeps 0.5, the frame before it 0.25 and the one before that
    // 0.125.
    drawCentredSquare();
    copySquare();
    popMatrices();
    gl.LoadIdentity();

    pushOrtho(width, height);
    state.viewport(0, 0, width, height);
    state.disableCap(GL_BLEND);
    gl.Color4f(1, 1, 1, 1);
    // Only this quad is skipped; viewport, blending and matrices end up the same either way.
    if (shown) drawWindowQuad();
    popMatrices();
}

std::int32_t FxRenderTexture::setupFloat(const char* paramName, float value) {
    if (!paramName) return 0;
    switch (findSceneParameter(kParameters, paramName)) {
    case kMotionBlurAlpha:
        motionBlurAlpha = value;
        break;
    case kMotionBlurScale:
        motionBlurScale = value;
        break;
    case kMotionBlurRotate:
        motionBlurRotate = value;
        break;
    default:
        break;
    }
    return 0;
}

std::int32_t FxRenderTexture::commandFloat(const char* paramName, float value) {
    return setupFloat(paramName, value);
}

// Tests for "helper" here and leaves the rest to commandString, so only setup can select it.
// Unknown text keeps the current mode.
std::int32_t FxRenderTexture::setupString(const char* paramName, const char* text) {
    if (!paramName || !text || findSceneParameter(kParameters, paramName) != kType) return 0;
    if (equalsNoCase(text, "helper"))
        mode = Helper;
    else
        return commandString(paramName, text);
    return 0;
}

// A running instance switches between "cut" and "motionblur"; it never becomes a helper.
std::int32_t FxRenderTexture::commandString(const char* paramName, const char* text) {
    if (!paramName || !text || findSceneParameter(kParameters, paramName) != kType) return 0;
    if (equalsNoCase(text, "cut"))
        mode = Cut;
    else if (equalsNoCase(text, "motionblur"))
        mode = MotionBlur;
    return 0;
}

} // namespace dp
