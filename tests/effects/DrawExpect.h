// Expected call texts of the shared drawing helpers, for composing a scene's whole sequence,
// and the GL start state that the scenes find after the window is shown.
#pragma once

#include "platform/GLStateCache.h"
#include "platform/MessageBox.h"
#include "scene/Scene.h"
#include "support/GLRecorder.h"
#include "texture/TextureServer.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace dp::test {

using Calls = std::vector<std::string>;

inline void append(Calls& to, const Calls& more) {
    to.insert(to.end(), more.begin(), more.end());
}

inline Calls orthoCalls(double left, double right, double bottom, double top) {
    return {call("glMatrixMode", GL_PROJECTION),
            call("glPushMatrix"),
            call("glLoadIdentity"),
            call("glOrtho", left, right, bottom, top, -5.0, 5.0),
            call("glMatrixMode", GL_MODELVIEW),
            call("glPushMatrix")};
}

inline Calls popCalls() {
    return {call("glMatrixMode", GL_PROJECTION), call("glPopMatrix"),
            call("glMatrixMode", GL_MODELVIEW), call("glPopMatrix")};
}

// drawTexturedQuad with s = t = 1.
inline Calls texturedQuadCalls(float left, float bottom, float right, float top) {
    return {call("glBegin", GL_QUADS),
            call("glTexCoord2f", 0.0f, 1.0f),
            call("glVertex3f", left, bottom, 0.0f),
            call("glTexCoord2f", 1.0f, 1.0f),
            call("glVertex3f", right, bottom, 0.0f),
            call("glTexCoord2f", 1.0f, 0.0f),
            call("glVertex3f", right, top, 0.0f),
            call("glTexCoord2f", 0.0f, 0.0f),
            call("glVertex3f", left, top, 0.0f),
            call("glEnd")};
}

// The cache as the window's show leaves it.
inline void toStartState(GLStateCache& state) {
    GLRecorder quiet;
    state.clear();
    state.enableCap(GL_TEXTURE_2D);
    state.enableCap(GL_DEPTH_TEST);
    state.enableCap(GL_COLOR_MATERIAL);
    state.enableCap(GL_BLEND);
}

// One rendering context's caches and a texture server on them: the capability cache as the
// window's show leaves it, nothing bound.
struct DrawContext {
    DrawContext() { toStartState(glState); }
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    // What the registry hands a new instance.
    void hand(Scene& scene) {
        scene.textureServer = &server;
        scene.glState = &glState;
    }

    GLStateCache glState;
    TextureBindingCache bindings;
    TextureServer server{bindings};
    MessageLayer messages;
};

// The first `count` calls of one render that starts from an empty state cache: the scene's
// capability switches, each of which must then reach GL.
template <typename S> Calls capabilityCallsFromEmptyCache(S& scene, std::size_t count) {
    {
        GLRecorder quiet;
        scene.stateCache().clear();
    }
    GLRecorder rec;
    scene.render(0);
    return Calls(rec.calls.begin(),
                 rec.calls.begin() + std::ptrdiff_t(std::min(count, rec.calls.size())));
}

} // namespace dp::test
