// GL_CLAMP where the platform refuses it (GLFallbacks.h). A texture clamped on both axes is
// stored in the corner of a larger one of the border colour (transparent black) whose sides are
// powers of two with room for a texel more each way, repeated, and sampled through a texture
// matrix that scales 0..1 onto the picture: with linear filtering its edges fade into the border
// on both sides (the repeat brings the far border round) as GL_CLAMP has them, where the edge's
// own texels (GL_CLAMP_TO_EDGE) or the opposite edge's (GL_REPEAT, what WebGL leaves) would
// show. The scale is a power of two, so a texture coordinate lands on the same texel position as
// before, to the bit.
#include "platform/GLFallbackState.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#ifdef __EMSCRIPTEN__
// Tells the browser's context that the program clamps the texture with GL_CLAMP on an axis: it
// then filters it in float, as the desktop's llvmpipe filters GL_CLAMP, and every other texture
// as llvmpipe's fixed-point path (web/library-glrounding.js).
extern "C" void dp_gl_texture_clamped(unsigned texture, int clamped);
#endif

namespace dp {

namespace {

GLFallbackState& S() {
    return seamFallbackState();
}

GLClampTexture& bound() {
    return S().clampTextures[S().clampBound];
}

bool mipmapFilter(GLint filter) {
    return filter != GL_NEAREST && filter != GL_LINEAR;
}

int clampComponents(GLenum format) {
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB:
        return 3;
    case GL_RGBA:
        return 4;
    default:
        return 0;
    }
}

// The stored side for a picture's side: the power of two that holds it and a texel more.
GLsizei storedSide(GLsizei side) {
    GLsizei stored = 1;
    while (stored < side + 1)
        stored *= 2;
    return stored;
}

// The texture matrix the bound texture needs: identity, or its inside's place in the ring.
void applyTextureMatrix() {
    GLFallbackState& s = S();
    const auto found = s.clampTextures.find(s.clampBound);
    const GLsizei w = found == s.clampTextures.end() ? 0 : found->second.width;
    const GLsizei h = found == s.clampTextures.end() ? 0 : found->second.height;
    if (w == s.matrixWidth && h == s.matrixHeight) return;
    const GLApi& b = s.base;
    b.MatrixMode(GL_TEXTURE);
    b.LoadIdentity();
    if (w > 0) {
        b.Scalef(GLfloat(w) / GLfloat(storedSide(w)), GLfloat(h) / GLfloat(storedSide(h)), 1);
    }
    b.MatrixMode(s.matrixMode);
    s.matrixWidth = w;
    s.matrixHeight = h;
}

void clampMatrixMode(GLenum mode) {
    S().matrixMode = mode;
    S().clampNext.MatrixMode(mode);
}

void clampBindTexture(GLenum target, GLuint texture) {
    S().clampNext.BindTexture(target, texture);
    if (target != GL_TEXTURE_2D) return;
    S().clampBound = texture;
    applyTextureMatrix();
}

void clampDeleteTextures(GLsizei n, const GLuint* textures) {
    for (GLsizei i = 0; textures && i < n; ++i)
        S().clampTextures.erase(textures[i]);
    S().clampNext.DeleteTextures(n, textures);
}

void clampTexParameteri(GLenum target, GLenum pname, GLint param) {
    if (target == GL_TEXTURE_2D) {
        GLClampTexture& t = bound();
        if (pname == GL_TEXTURE_WRAP_S) t.wrapS = param;
        if (pname == GL_TEXTURE_WRAP_T) t.wrapT = param;
        if (pname == GL_TEXTURE_MIN_FILTER) t.minFilter = param;
#ifdef __EMSCRIPTEN__
        if (pname == GL_TEXTURE_WRAP_S || pname == GL_TEXTURE_WRAP_T)
            dp_gl_texture_clamped(S().clampBound, t.wrapS == GL_CLAMP || t.wrapT == GL_CLAMP);
#endif
    }
    const bool wrap = pname == GL_TEXTURE_WRAP_S || pname == GL_TEXTURE_WRAP_T;
    S().clampNext.TexParameteri(target, pname,
                                wrap && param == GL_CLAMP ? GL_CLAMP_TO_EDGE : param);
}

void clampTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                     GLsizei height, GLint border, GLenum format, GLenum type,
                     const GLvoid* pixels) {
    GLFallbackState& s = S();
    const int comps = clampComponents(format);
    GLClampTexture& t = bound();
    GLint largest = 0;
    s.top.GetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    const bool ringed = target == GL_TEXTURE_2D && level == 0 && border == 0 &&
                        t.wrapS == GL_CLAMP && t.wrapT == GL_CLAMP && !mipmapFilter(t.minFilter) &&
                        type == GL_UNSIGNED_BYTE && comps > 0 && width > 0 && height > 0 &&
                        (largest <= 0 || storedSide(std::max(width, height)) <= largest);
    if (level == 0 && t.width > 0) {
        // Stored as given again: the wraps as set.
        t.width = t.height = 0;
        for (const GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T})
            s.clampNext.TexParameteri(GL_TEXTURE_2D, wrap, GL_CLAMP_TO_EDGE);
    }
    if (!ringed) {
        s.clampNext.TexImage2D(target, level, internalFormat, width, height, border, format, type,
                               pixels);
        return applyTextureMatrix();
    }
    const std::size_t pixel = std::size_t(comps);
    const std::size_t inside = std::size_t(width) * pixel;
    const GLsizei storedW = storedSide(width), storedH = storedSide(height);
    const std::size_t ringRow = std::size_t(storedW) * pixel;
    std::vector<GLubyte> ring(ringRow * std::size_t(storedH), 0);
    GLint alignment = 4;
    s.top.GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    if (alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8) alignment = 4;
    const std::size_t stride =
        (inside + std::size_t(alignment) - 1) / std::size_t(alignment) * std::size_t(alignment);
    for (GLsizei y = 0; pixels && y < height; ++y)
        std::copy_n(static_cast<const GLubyte*>(pixels) + std::size_t(y) * stride, inside,
                    &ring[std::size_t(y) * ringRow]);
    s.top.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    s.clampNext.TexImage2D(target, 0, internalFormat, storedW, storedH, 0, format, type,
                           ring.data());
    s.top.PixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    s.clampNext.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    s.clampNext.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    t.width = width;
    t.height = height;
    applyTextureMatrix();
}

} // namespace

void installClampFallbacks(GLApi& top) {
    GLFallbackState& s = S();
    s.clampNext = top;
    top.MatrixMode = clampMatrixMode;
    top.BindTexture = clampBindTexture;
    top.DeleteTextures = clampDeleteTextures;
    top.TexParameteri = clampTexParameteri;
    top.TexImage2D = clampTexImage2D;
}

} // namespace dp
