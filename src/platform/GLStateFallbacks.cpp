// The attribute stack and the values sent per vertex (GLFallbacks.h): the seam follows the state
// its calls set, saves it on a push and sends back what differs on the pop.
#include "platform/GLFallbackState.h"

#include <algorithm>
#include <cstring>

namespace dp {

namespace {

// Emulates GL's attribute stack and regroups immediate-mode blocks on top of a loaded GL table.
// The tracked functions record each value in the shared current state and forward it to the base
// table, except for values that wait for a vertex. A push saves a copy of that state with its
// mask; the pop compares the copy with the present state and sends the differences through the top
// table. In per-vertex mode, Begin to End is collected as corners and replayed at End.
// installStateFallbacks decides which of the two parts goes into the table, and S().ownLists must
// be settled before it runs.
GLFallbackState& S() {
    return seamFallbackState();
}

// Asked at every call, because the colour, normal and texture coordinate trackers are installed
// with gathering as well as without it.
bool perVertex() {
    return currentGLWorkarounds().attributesPerVertex;
}

// GL's initial value of a capability: only dithering starts enabled.
bool capEnabled(const GLTrackedState& t, GLenum cap) {
    for (const auto& [c, on] : t.caps)
        if (c == cap) return on;
    // A capability missing from the list has not been switched through the trackers, so it still
    // has its initial value: false for GL_BLEND, true for GL_DITHER.
    return cap == GL_DITHER;
}

// Updates the entry in place, so a capability is listed at most once. Entries are not removed when
// disabled; restoreCaps needs them to find what was switched since a push.
void setCap(GLTrackedState& t, GLenum cap, bool on) {
    for (auto& [c, enabled] : t.caps)
        if (c == cap) {
            enabled = on;
            return;
        }
    t.caps.emplace_back(cap, on);
}

// The attribute group a capability's enable bit also belongs to (besides GL_ENABLE_BIT).
GLbitfield capGroup(GLenum cap) {
    switch (cap) {
    case GL_ALPHA_TEST:
    case GL_BLEND:
    case GL_DITHER:
    case GL_COLOR_LOGIC_OP:
        return GL_COLOR_BUFFER_BIT;
    case GL_DEPTH_TEST:
        return GL_DEPTH_BUFFER_BIT;
    case GL_SCISSOR_TEST:
        return GL_SCISSOR_BIT;
    case GL_LIGHTING:
    case GL_COLOR_MATERIAL:
        return GL_LIGHTING_BIT;
    case GL_FOG:
        return GL_FOG_BIT;
    case GL_CULL_FACE:
    case GL_POLYGON_SMOOTH:
    case GL_POLYGON_OFFSET_FILL:
        return GL_POLYGON_BIT;
    case GL_LINE_SMOOTH:
    case GL_LINE_STIPPLE:
        return GL_LINE_BIT;
    case GL_TEXTURE_1D:
    case GL_TEXTURE_2D:
        return GL_TEXTURE_BIT;
    default:
        // The eight lights have consecutive values, so GL_LIGHT0 + 3 gives GL_LIGHTING_BIT. A
        // result of 0 means that the capability comes back only when GL_ENABLE_BIT was pushed.
        return (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + 8) ? GL_LIGHTING_BIT : 0;
    }
}

// The record has to change along with GL: a switch missing from it would look like no difference
// at the pop and stay in force.
void trackedEnable(GLenum cap) {
    setCap(S().current, cap, true);
    S().base.Enable(cap);
}
void trackedDisable(GLenum cap) {
    setCap(S().current, cap, false);
    S().base.Disable(cap);
}
void trackedBlendFunc(GLenum src, GLenum dst) {
    S().current.blendSrc = src;
    S().current.blendDst = dst;
    S().base.BlendFunc(src, dst);
}
void trackedAlphaFunc(GLenum func, GLclampf ref) {
    S().current.alphaFunc = func;
    S().current.alphaRef = ref;
    S().base.AlphaFunc(func, ref);
}
void trackedColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    GLboolean* m = S().current.colorMask;
    m[0] = r, m[1] = g, m[2] = b, m[3] = a;
    S().base.ColorMask(r, g, b, a);
}
void trackedClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
    GLclampf* c = S().current.clearColor;
    c[0] = r, c[1] = g, c[2] = b, c[3] = a;
    S().base.ClearColor(r, g, b, a);
}
void trackedDepthFunc(GLenum func) {
    S().current.depthFunc = func;
    S().base.DepthFunc(func);
}
void trackedDepthMask(GLboolean flag) {
    S().current.depthMask = flag;
    S().base.DepthMask(flag);
}
void trackedLineWidth(GLfloat width) {
    S().current.lineWidth = width;
    S().base.LineWidth(width);
}
void trackedShadeModel(GLenum mode) {
    S().current.shadeModel = mode;
    S().base.ShadeModel(mode);
}
// Only the GL_TEXTURE_2D binding is recorded; other targets are just forwarded, and the pop
// doesn't touch them.
void trackedBindTexture(GLenum target, GLuint texture) {
    if (target == GL_TEXTURE_2D) S().current.texture = texture;
    S().base.BindTexture(target, texture);
}
void trackedDeleteTextures(GLsizei n, const GLuint* textures) {
    // GL itself falls back to texture 0 when the bound texture is deleted, so the record does the
    // same; otherwise a pop could take the old name for still bound and skip the rebind. A null
    // array skips the loop but is still forwarded.
    for (GLsizei i = 0; textures && i < n; ++i)
        if (textures[i] == S().current.texture) S().current.texture = 0;
    S().base.DeleteTextures(n, textures);
}
void trackedTexEnvi(GLenum target, GLenum pname, GLint param) {
    // Of the texture environment only the mode is recorded; other parameters pass straight
    // through.
    if (target == GL_TEXTURE_ENV && pname == GL_TEXTURE_ENV_MODE) S().current.texEnvMode = param;
    S().base.TexEnvi(target, pname, param);
}
void trackedScissor(GLint x, GLint y, GLsizei w, GLsizei h) {
    GLint* b = S().current.scissor;
    b[0] = x, b[1] = y, b[2] = w, b[3] = h;
    // Marks the four numbers as a real box. A copy pushed while this is false holds no box to go
    // back to, and the pop sends none for it.
    S().current.scissorKnown = true;
    S().base.Scissor(x, y, w, h);
}
void trackedViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    GLint* v = S().current.viewport;
    v[0] = x, v[1] = y, v[2] = w, v[3] = h;
    S().current.viewportKnown = true;
    S().base.Viewport(x, y, w, h);
}
void trackedListBase(GLuint base) {
    S().current.listBase = base;
    S().base.ListBase(base);
}

// Current values. Inside a gathered block they wait for the vertex; outside one a normal or a
// texture coordinate waits for the next block (the browser's emulation takes them as vertex
// data), a colour is sent.
void currentColour(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    GLFallbackState& s = S();
    GLfloat* c = s.current.colour;
    c[0] = r, c[1] = g, c[2] = b, c[3] = a;
    // Setting blockColour makes gatheredEnd send a colour with the vertices; the value itself is
    // copied from the current state by corner.
    if (s.inBlock) {
        s.blockColour = true;
        return;
    }
    s.base.Color4f(r, g, b, a);
}
void trackedColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    if (!perVertex()) {
        GLfloat* c = S().current.colour;
        c[0] = r, c[1] = g, c[2] = b, c[3] = a;
        return S().base.Color4f(r, g, b, a);
    }
    currentColour(r, g, b, a);
}
void trackedColor3f(GLfloat r, GLfloat g, GLfloat b) {
    if (!perVertex()) {
        GLfloat* c = S().current.colour;
        // Three components imply alpha 1, as in GL, so the record must hold 1 and not the previous
        // alpha.
        c[0] = r, c[1] = g, c[2] = b, c[3] = 1;
        return S().base.Color3f(r, g, b);
    }
    currentColour(r, g, b, 1);
}
void trackedNormal3f(GLfloat x, GLfloat y, GLfloat z) {
    GLFallbackState& s = S();
    GLfloat* n = s.current.normal;
    n[0] = x, n[1] = y, n[2] = z;
    if (!perVertex()) return s.base.Normal3f(x, y, z);
    if (s.inBlock) s.blockNormal = true;
}
void trackedTexCoord2f(GLfloat u, GLfloat v) {
    GLFallbackState& s = S();
    s.current.texCoord[0] = u;
    s.current.texCoord[1] = v;
    // No flag is needed in a block, unlike for normal and colour: gatheredEnd sends the texture
    // coordinate with every vertex.
    if (!perVertex()) s.base.TexCoord2f(u, v);
}

void gatheredBegin(GLenum mode) {
    GLFallbackState& s = S();
    s.inBlock = true;
    s.blockMode = mode;
    // The flags describe one block only, so they start false; the current values themselves carry
    // over from before the block.
    s.blockNormal = s.blockColour = false;
    s.corners.clear();
}

// Freezes the current values with the position, because later calls in the block overwrite them. A
// vertex outside a block is dropped. twoD remembers which entry point the replay has to use.
void corner(GLfloat x, GLfloat y, GLfloat z, bool twoD) {
    GLFallbackState& s = S();
    if (!s.inBlock) return;
    GLCorner c{{x, y, z}, twoD, {}, {}, {}};
    std::memcpy(c.texCoord, s.current.texCoord, sizeof c.texCoord);
    std::memcpy(c.normal, s.current.normal, sizeof c.normal);
    std::memcpy(c.colour, s.current.colour, sizeof c.colour);
    s.corners.push_back(c);
}
void gatheredVertex2f(GLfloat x, GLfloat y) {
    corner(x, y, 0, true);
}
void gatheredVertex2i(GLint x, GLint y) {
    corner(GLfloat(x), GLfloat(y), 0, true);
}
void gatheredVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    corner(x, y, z, false);
}
void gatheredVertex3i(GLint x, GLint y, GLint z) {
    corner(GLfloat(x), GLfloat(y), GLfloat(z), false);
}

// The block as the emulation takes it: every vertex with the same values in the same order.
void gatheredEnd() {
    GLFallbackState& s = S();
    if (!s.inBlock) return;
    // The replay goes to the base table directly, so it neither gathers again nor alters the
    // recorded values.
    s.inBlock = false;
    const GLApi& b = s.base;
    b.Begin(s.blockMode);
    for (const GLCorner& c : s.corners) {
        b.TexCoord2f(c.texCoord[0], c.texCoord[1]);
        if (s.blockNormal) b.Normal3f(c.normal[0], c.normal[1], c.normal[2]);
        // The flag holds for the whole block. If three vertices get a colour only before the
        // second, all three send one, the first with the colour that was current before the block.
        if (s.blockColour) b.Color4f(c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
        if (c.twoD)
            b.Vertex2f(c.position[0], c.position[1]);
        else
            b.Vertex3f(c.position[0], c.position[1], c.position[2]);
    }
    b.End();
    // The colour after the block is the last one given, as GL has it; the emulation's colour
    // outside a block is its own.
    if (s.blockColour) {
        const GLfloat* c = s.current.colour;
        b.Color4f(c[0], c[1], c[2], c[3]);
    }
    s.corners.clear();
}

void ownPushAttrib(GLbitfield mask) {
    GLFallbackState& s = S();
    // GL's own stack is 16 deep; a deeper push is an error there and does nothing.
    if (s.attribStack.size() >= 16) return;
    // The whole state is copied whatever the mask says; the mask is kept beside it and applied
    // only at the pop.
    s.attribStack.emplace_back(mask, s.current);
}

// Walks a copy of the list, since the calls through the top table may reach setCap and change the
// original during the loop.
void restoreCaps(const GLTrackedState& saved, GLbitfield mask) {
    const GLApi& t = S().top;
    // Every capability switched while pushed is in the current list.
    const std::vector<std::pair<GLenum, bool>> now = S().current.caps;
    for (const auto& [cap, on] : now) {
        // GL_ENABLE_BIT covers every listed capability, any other mask only its own group:
        // GL_COLOR_BUFFER_BIT alone brings back GL_BLEND but leaves GL_FOG.
        if (!(mask & GL_ENABLE_BIT) && !(mask & capGroup(cap))) continue;
        // A capability first switched after the push isn't in the saved list and gets its initial
        // value. GL_BLEND first enabled inside the push gives was = false and on = true, so it is
        // disabled.
        const bool was = capEnabled(saved, cap);
        if (was != on) was ? t.Enable(cap) : t.Disable(cap);
    }
}

void restoreColourBuffer(const GLTrackedState& v, const GLTrackedState& now) {
    const GLApi& t = S().top;
    // Both factors travel in one call, so a difference in either sends the pair.
    if (v.blendSrc != now.blendSrc || v.blendDst != now.blendDst)
        t.BlendFunc(v.blendSrc, v.blendDst);
    if (v.alphaFunc != now.alphaFunc || v.alphaRef != now.alphaRef)
        t.AlphaFunc(v.alphaFunc, v.alphaRef);
    if (!std::equal(v.colorMask, v.colorMask + 4, now.colorMask))
        t.ColorMask(v.colorMask[0], v.colorMask[1], v.colorMask[2], v.colorMask[3]);
    if (!std::equal(v.clearColor, v.clearColor + 4, now.clearColor))
        t.ClearColor(v.clearColor[0], v.clearColor[1], v.clearColor[2], v.clearColor[3]);
}

void restoreCurrent(const GLTrackedState& v, const GLTrackedState& now) {
    const GLApi& t = S().top;
    if (!std::equal(v.colour, v.colour + 4, now.colour))
        t.Color4f(v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
    if (!std::equal(v.normal, v.normal + 3, now.normal))
        t.Normal3f(v.normal[0], v.normal[1], v.normal[2]);
    if (!std::equal(v.texCoord, v.texCoord + 2, now.texCoord))
        t.TexCoord2f(v.texCoord[0], v.texCoord[1]);
}

// A pop without a matching push does nothing. The record is not assigned here: it returns to the
// saved values only as the calls through the top table reach the tracked setters.
void ownPopAttrib() {
    GLFallbackState& s = S();
    if (s.attribStack.empty()) return;
    // Taken as a copy, because pop_back destroys the entry while its values are still needed
    // below.
    const auto [mask, v] = s.attribStack.back();
    s.attribStack.pop_back();
    // A snapshot from before the first restoring call, so that the comparisons don't depend on
    // what those calls record.
    const GLTrackedState now = s.current;
    const GLApi& t = s.top;
    restoreCaps(v, mask);
    if (mask & GL_COLOR_BUFFER_BIT) restoreColourBuffer(v, now);
    if (mask & GL_CURRENT_BIT) restoreCurrent(v, now);
    if ((mask & GL_DEPTH_BUFFER_BIT) && v.depthFunc != now.depthFunc) t.DepthFunc(v.depthFunc);
    if ((mask & GL_DEPTH_BUFFER_BIT) && v.depthMask != now.depthMask) t.DepthMask(v.depthMask);
    if ((mask & GL_LINE_BIT) && v.lineWidth != now.lineWidth) t.LineWidth(v.lineWidth);
    if ((mask & GL_LIGHTING_BIT) && v.shadeModel != now.shadeModel) t.ShadeModel(v.shadeModel);
    if ((mask & GL_LIGHTING_BIT) && (v.colorMaterialFace != now.colorMaterialFace ||
                                     v.colorMaterialMode != now.colorMaterialMode))
        t.ColorMaterial(v.colorMaterialFace, v.colorMaterialMode);
    if ((mask & GL_TEXTURE_BIT) && v.texture != now.texture)
        t.BindTexture(GL_TEXTURE_2D, v.texture);
    if ((mask & GL_TEXTURE_BIT) && v.texEnvMode != now.texEnvMode)
        t.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, v.texEnvMode);
    if ((mask & GL_LIST_BIT) && v.listBase != now.listBase) t.ListBase(v.listBase);
    if ((mask & GL_SCISSOR_BIT) && v.scissorKnown &&
        !std::equal(v.scissor, v.scissor + 4, now.scissor))
        t.Scissor(v.scissor[0], v.scissor[1], v.scissor[2], v.scissor[3]);
    if ((mask & GL_VIEWPORT_BIT) && v.viewportKnown &&
        !std::equal(v.viewport, v.viewport + 4, now.viewport))
        t.Viewport(v.viewport[0], v.viewport[1], v.viewport[2], v.viewport[3]);
}

} // namespace

// Push and pop are replaced as a pair even if only one is missing, so that one never works on GL's
// stack and the other on this one. With neither need the table stays as it was.
void installStateFallbacks(const GLApi& loaded, const GLWorkarounds& w, GLApi& top) {
    const bool ownStack = !loaded.PushAttrib || !loaded.PopAttrib || S().ownLists;
    if (!ownStack && !w.attributesPerVertex) return;
    // Needed in both cases: the own stack restores these values for GL_CURRENT_BIT, and the
    // gathered corners copy them.
    top.Color4f = trackedColor4f;
    top.Color3f = trackedColor3f;
    top.Normal3f = trackedNormal3f;
    top.TexCoord2f = trackedTexCoord2f;
    if (w.attributesPerVertex) {
        top.Begin = gatheredBegin;
        top.End = gatheredEnd;
        top.Vertex2f = gatheredVertex2f;
        top.Vertex2i = gatheredVertex2i;
        top.Vertex3f = gatheredVertex3f;
        top.Vertex3i = gatheredVertex3i;
    }
    // With a working GL stack only the per-vertex part is installed; the remaining setters are
    // tracked solely for the pop.
    if (!ownStack) return;
    top.PushAttrib = ownPushAttrib;
    top.PopAttrib = ownPopAttrib;
    top.Enable = trackedEnable;
    top.Disable = trackedDisable;
    top.BlendFunc = trackedBlendFunc;
    top.AlphaFunc = trackedAlphaFunc;
    top.ColorMask = trackedColorMask;
    top.ClearColor = trackedClearColor;
    top.DepthFunc = trackedDepthFunc;
    top.DepthMask = trackedDepthMask;
    top.LineWidth = trackedLineWidth;
    top.ShadeModel = trackedShadeModel;
    top.BindTexture = trackedBindTexture;
    top.DeleteTextures = trackedDeleteTextures;
    top.TexEnvi = trackedTexEnvi;
    top.Scissor = trackedScissor;
    top.Viewport = trackedViewport;
    // With ownLists set, the ListBase entry already in the table is left in place.
    if (!S().ownLists) top.ListBase = trackedListBase;
}

} // namespace dp
