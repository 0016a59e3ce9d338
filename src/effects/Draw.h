// Drawing helpers shared by the flat effects (Quad, QuadCreditos, Fader, FxRenderTexture).
//
// The push functions set an orthographic projection and push the modelview matrix without
// resetting it (callers load the identity themselves); each push is paired with one
// popMatrices in the same render, which leaves the modelview matrix current. The quads are
// drawn in immediate mode with no normal and no colour of their own.
#pragma once

#include <cstdint>

namespace dp {

// Projection x from -(w/2) to w/2, y from -(h/2) to h/2 (integer halves), depth -5 to 5.
void pushOrthoCentered(std::int32_t w, std::int32_t h);
// Projection x from 0 to w, y from 0 to h, depth -5 to 5.
void pushOrtho(std::int32_t w, std::int32_t h);
void popMatrices();

// A w x h rectangle centred on (cx, cy) at depth z. With s = t = 1 the texture's first row
// (t = 0) runs along the top edge and its first column along the left edge, so top-row-first
// images appear upright in a y-up space.
void drawTexturedQuad(float w, float h, float z, float cx, float cy, float s, float t);
// An untextured w x h rectangle centred on the origin at depth z.
void drawCenteredQuad(float w, float h, float z);

} // namespace dp
