/*
 * Brackets flat drawing with an orthographic projection and emits the rectangles drawn inside it.
 * Both push functions end in one helper that saves the projection and modelview matrices, and
 * popMatrices restores the two, so an unmatched call leaves the GL matrix stacks unbalanced. The
 * quad functions change no matrix or capability: texturing, blending and colour are whatever the
 * caller set before.
 */
#include "effects/Draw.h"

#include "platform/GL.h"

namespace dp {

namespace {

void pushProjection(double left, double right, double bottom, double top) {
    gl.MatrixMode(GL_PROJECTION);
    gl.PushMatrix();
    gl.LoadIdentity();
    gl.Ortho(left, right, bottom, top, -5.0, 5.0);
    gl.MatrixMode(GL_MODELVIEW);
    gl.PushMatrix();
}

} // namespace

void pushOrthoCentered(std::int32_t w, std::int32_t h) {
    // Integer halves truncate toward zero: a width of 5 spans -2 to 2.
    const std::int32_t halfW = w / 2;
    const std::int32_t halfH = h / 2;
    pushProjection(-halfW, halfW, -halfH, halfH);
}

void pushOrtho(std::int32_t w, std::int32_t h) {
    pushProjection(0, w, 0, h);
}

void popMatrices() {
    gl.MatrixMode(GL_PROJECTION);
    gl.PopMatrix();
    gl.MatrixMode(GL_MODELVIEW);
    gl.PopMatrix();
}

// s and t choose which end of the texture each edge gets: s = 0 mirrors left and right, and s =
// 0.75 shows columns 0.25 to 0.75.
void drawTexturedQuad(float w, float h, float z, float cx, float cy, float s, float t) {
    const float left = cx - w / 2;
    const float right = cx + w / 2;
    const float bottom = cy - h / 2;
    const float top = cy + h / 2;
    gl.Begin(GL_QUADS);
    gl.TexCoord2f(1 - s, t);
    gl.Vertex3f(left, bottom, z);
    gl.TexCoord2f(s, t);
    gl.Vertex3f(right, bottom, z);
    gl.TexCoord2f(s, 1 - t);
    gl.Vertex3f(right, top, z);
    gl.TexCoord2f(1 - s, 1 - t);
    gl.Vertex3f(left, top, z);
    gl.End();
}

void drawCenteredQuad(float w, float h, float z) {
    const float halfW = w / 2;
    const float halfH = h / 2;
    gl.Begin(GL_QUADS);
    gl.Vertex3f(-halfW, -halfH, z);
    gl.Vertex3f(halfW, -halfH, z);
    gl.Vertex3f(halfW, halfH, z);
    gl.Vertex3f(-halfW, halfH, z);
    gl.End();
}

} // namespace dp
