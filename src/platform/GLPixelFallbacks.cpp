// Pixel transfer and mipmaps where the platform's GL lacks them (GLFallbacks.h).
#include "platform/GLFallbackState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace dp {

namespace {

// Fetched at each use, so the functions here work on the seam's one shared state and keep none of
// their own.
GLFallbackState& S() {
    return seamFallbackState();
}

// Gives the bytes per pixel for byte data. 0 marks a format not handled here, and both callers
// test for it before any size is computed from it.
int components(GLenum format) {
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB:
    case GL_BGR:
        return 3;
    case GL_RGBA:
    case GL_BGRA:
        return 4;
    default:
        return 0;
    }
}

// Bytes from the start of one source row to the next, as GL unpacks byte data: the row rounded up
// to the unpack alignment in force. Five RGB pixels are 15 bytes, and at alignment 4 the stride is
// (15 + 3) / 4 * 4 = 16.
std::size_t rowBytes(GLsizei width, int comps) {
    GLint alignment = 4;
    S().top.GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Only the four values GL permits are let through; the result is a divisor below, so a 0 must
    // not reach it.
    if (alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8) alignment = 4;
    const std::size_t bytes = std::size_t(width) * std::size_t(comps);
    return (bytes + std::size_t(alignment) - 1) / std::size_t(alignment) * std::size_t(alignment);
}

// One pixel of `format` as GL takes it into red, green, blue and alpha.
void expand(GLenum format, const GLubyte* p, float rgba[4]) {
    auto f = [](GLubyte v) { return float(v) / 255.0f; };
    // What a format does not carry keeps these values: absent colours are 0 and absent alpha is 1,
    // so an RGB pixel comes out opaque and a GL_ALPHA pixel black.
    rgba[0] = rgba[1] = rgba[2] = 0;
    rgba[3] = 1;
    switch (format) {
    case GL_ALPHA:
        rgba[3] = f(p[0]);
        break;
    case GL_LUMINANCE:
        rgba[0] = rgba[1] = rgba[2] = f(p[0]);
        break;
    case GL_LUMINANCE_ALPHA:
        rgba[0] = rgba[1] = rgba[2] = f(p[0]);
        rgba[3] = f(p[1]);
        break;
    case GL_RED:
        rgba[0] = f(p[0]);
        break;
    case GL_GREEN:
        rgba[1] = f(p[0]);
        break;
    case GL_BLUE:
        rgba[2] = f(p[0]);
        break;
    case GL_BGR:
    case GL_BGRA:
        rgba[0] = f(p[2]), rgba[1] = f(p[1]), rgba[2] = f(p[0]);
        if (format == GL_BGRA) rgba[3] = f(p[3]);
        break;
    // Takes RGB and RGBA, and reads at least three bytes; a format for which components() gives 0
    // must be turned away before this is called.
    default:
        rgba[0] = f(p[0]), rgba[1] = f(p[1]), rgba[2] = f(p[2]);
        if (format == GL_RGBA) rgba[3] = f(p[3]);
        break;
    }
}

// The exact comparison is enough, since the values are stored as they were given and never
// computed.
bool transferIsIdentity() {
    const GLFallbackState& s = S();
    for (int i = 0; i < 4; ++i)
        if (s.scale[i] != 1 || s.bias[i] != 0) return false;
    return true;
}

// Only records the value, without a GL call; it takes effect on the next upload through
// transferredTexImage2D. Names other than the eight scales and biases are ignored.
void ownPixelTransferf(GLenum pname, GLfloat param) {
    GLFallbackState& s = S();
    switch (pname) {
    case GL_RED_SCALE:
        s.scale[0] = param;
        break;
    case GL_GREEN_SCALE:
        s.scale[1] = param;
        break;
    case GL_BLUE_SCALE:
        s.scale[2] = param;
        break;
    case GL_ALPHA_SCALE:
        s.scale[3] = param;
        break;
    case GL_RED_BIAS:
        s.bias[0] = param;
        break;
    case GL_GREEN_BIAS:
        s.bias[1] = param;
        break;
    case GL_BLUE_BIAS:
        s.bias[2] = param;
        break;
    case GL_ALPHA_BIAS:
        s.bias[3] = param;
        break;
    default:
        break;
    }
}

// An upload with scale and bias in force: the pixels become RGBA here, each component times
// its scale plus its bias, clamped, as GL's transfer makes them.
void transferredTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                           GLsizei height, GLint border, GLenum format, GLenum type,
                           const GLvoid* pixels) {
    // Uploads go to the base table because installPixelFallbacks puts this very function in the
    // top one, and a call through that would come back here.
    const GLApi& base = S().base;
    const int comps = components(format);
    // With nothing to apply, or with data that cannot be read here as bytes of a known format, the
    // caller's arguments go on unchanged.
    if (transferIsIdentity() || type != GL_UNSIGNED_BYTE || comps == 0 || width <= 0 || height <= 0)
        return base.TexImage2D(target, level, internalFormat, width, height, border, format, type,
                               pixels);
    // Null pixels reserve storage without filling it, so there is nothing to scale; the format is
    // still named as RGBA, as for the converted upload below.
    if (!pixels)
        return base.TexImage2D(target, level, internalFormat, width, height, border, GL_RGBA, type,
                               nullptr);
    const std::size_t stride = rowBytes(width, comps);
    std::vector<GLubyte> rgba(std::size_t(width) * std::size_t(height) * 4);
    const GLFallbackState& s = S();
    for (GLsizei y = 0; y < height; ++y) {
        const GLubyte* row = static_cast<const GLubyte*>(pixels) + std::size_t(y) * stride;
        for (GLsizei x = 0; x < width; ++x) {
            float c[4];
            expand(format, row + std::size_t(x) * std::size_t(comps), c);
            GLubyte* out = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            // With scale -1 and bias 1 a byte of 100 becomes 1 - 100/255, which is stored as 155.
            // The clamp comes before the conversion to a byte, so a result outside 0 to 1
            // saturates instead of wrapping.
            for (int i = 0; i < 4; ++i)
                out[i] = GLubyte(
                    std::lround(std::clamp(c[i] * s.scale[i] + s.bias[i], 0.0f, 1.0f) * 255.0f));
        }
    }
    // The converted rows are packed at width * 4 bytes, which alignment 4 never pads. Under a
    // caller's alignment of 8, three pixels (12 bytes) would be read as 16 and the rows would
    // slip. The caller's value is put back after the upload.
    GLint alignment = 4;
    s.top.GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    s.top.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    base.TexImage2D(target, level, internalFormat, width, height, border, GL_RGBA, type,
                    rgba.data());
    s.top.PixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// The side GLU gives a picture's side: a power of two, the nearer one (3 x 2^k goes up).
GLsizei mipmapSide(GLsizei side) {
    // Halves the side until 1 is left, doubling the power each time, and stops early at 3, where
    // the top two bits say to round up. 5 goes 5, 2, 1 and gives 4; 6 goes 6, 3 and gives 2 * 4 =
    // 8.
    GLsizei power = 1;
    for (GLuint v = GLuint(side); v > 1; v >>= 1) {
        if (v == 3) return power * 4;
        power *= 2;
    }
    return power;
}

// Each target pixel the mean of the source area it covers (an area-weighted box).
std::vector<GLubyte> scaled(const std::vector<GLubyte>& in, GLsizei w, GLsizei h, int comps,
                            GLsizei nw, GLsizei nh) {
    std::vector<GLubyte> out(std::size_t(nw) * std::size_t(nh) * std::size_t(comps));
    const double sx = double(w) / nw, sy = double(h) / nh;
    for (GLsizei y = 0; y < nh; ++y) {
        for (GLsizei x = 0; x < nw; ++x) {
            double sum[4] = {}, weight = 0;
            // The target pixel's footprint in source coordinates. From 3 pixels to 4 the step is
            // 0.75, so target 1 covers 0.75 to 1.5: a quarter of source 0 and half of source 1,
            // divided by their total weight of 0.75.
            const double x0 = x * sx, x1 = x0 + sx, y0 = y * sy, y1 = y0 + sy;
            // The bounds against h and w keep a footprint whose far edge rounds past the picture
            // from reading beyond it.
            for (GLsizei v = GLsizei(y0); v < h && v < y1; ++v) {
                const double wy = std::min<double>(v + 1, y1) - std::max<double>(v, y0);
                for (GLsizei u = GLsizei(x0); u < w && u < x1; ++u) {
                    const double wx = std::min<double>(u + 1, x1) - std::max<double>(u, x0);
                    const GLubyte* p = &in[(std::size_t(v) * std::size_t(w) + std::size_t(u)) *
                                           std::size_t(comps)];
                    for (int c = 0; c < comps; ++c)
                        sum[c] += p[c] * wx * wy;
                    weight += wx * wy;
                }
            }
            GLubyte* o =
                &out[(std::size_t(y) * std::size_t(nw) + std::size_t(x)) * std::size_t(comps)];
            for (int c = 0; c < comps; ++c)
                o[c] = GLubyte(weight > 0 ? std::lround(sum[c] / weight) : 0);
        }
    }
    return out;
}

// The next level as GLU makes it: the rounded mean of each 2 x 2 block, or of each pair (the
// mean rounded down) once one side is 1.
std::vector<GLubyte> halved(const std::vector<GLubyte>& in, GLsizei w, GLsizei h, int comps) {
    // Expects packed rows and at least one side above 1. The caller's sides are powers of two, so
    // halving drops no odd row or column.
    const GLsizei nw = std::max<GLsizei>(1, w / 2), nh = std::max<GLsizei>(1, h / 2);
    std::vector<GLubyte> out(std::size_t(nw) * std::size_t(nh) * std::size_t(comps));
    const std::size_t pixel = std::size_t(comps), row = std::size_t(w) * pixel;
    for (GLsizei y = 0; y < nh; ++y) {
        for (GLsizei x = 0; x < nw; ++x) {
            GLubyte* o = &out[(std::size_t(y) * std::size_t(nw) + std::size_t(x)) * pixel];
            for (int c = 0; c < comps; ++c) {
                if (w > 1 && h > 1) {
                    const GLubyte* p = &in[std::size_t(2 * y) * row + std::size_t(2 * x) * pixel];
                    // The added 2 rounds to nearest: 1, 2, 2, 2 sum to 7, and (7 + 2) / 4 gives 2.
                    o[c] = GLubyte((p[c] + p[pixel + c] + p[row + c] + p[row + pixel + c] + 2) / 4);
                } else {
                    // With one side at 1 the pixels lie in a single run, so the neighbour along
                    // the longer side is always the next pixel, whether the picture is a row or a
                    // column.
                    const std::size_t i = std::size_t(w > 1 ? 2 * x : 2 * y) * pixel;
                    o[c] = GLubyte((in[i + c] + in[i + pixel + c]) / 2);
                }
            }
        }
    }
    return out;
}

// Brings the picture to power-of-two sides within the driver's limit, then uploads it and each
// halving down to 1 x 1. Bad input returns a GLU error before any GL call; 0 means the levels were
// sent.
GLint ownBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLsizei height,
                        GLenum format, GLenum type, const void* data) {
    const int comps = components(format);
    if (type != GL_UNSIGNED_BYTE || comps == 0) return GLU_INVALID_ENUM;
    if (width < 1 || height < 1 || !data) return GLU_INVALID_VALUE;
    const GLApi& t = S().top;
    // The picture as tight rows, from the caller's row alignment.
    const std::size_t stride = rowBytes(width, comps);
    const std::size_t tight = std::size_t(width) * std::size_t(comps);
    std::vector<GLubyte> level(tight * std::size_t(height));
    for (GLsizei y = 0; y < height; ++y)
        std::copy_n(static_cast<const GLubyte*>(data) + std::size_t(y) * stride, tight,
                    &level[std::size_t(y) * tight]);
    GLsizei w = mipmapSide(width), h = mipmapSide(height);
    GLint largest = 0;
    t.GetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // Both sides halve together, keeping the proportions until one reaches 1: with a limit of
    // 2048, 4096 x 16 becomes 2048 x 8. A limit that stays 0 counts as none.
    while (largest > 0 && (w > largest || h > largest))
        w = std::max<GLsizei>(1, w / 2), h = std::max<GLsizei>(1, h / 2);
    if (w != width || h != height) level = scaled(level, width, height, comps, w, h);

    GLint alignment = 4;
    t.GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // The levels are packed, and the small ones have rows of any length, down to a single pixel,
    // so alignment must be 1 throughout the loop.
    t.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (GLint n = 0;; ++n) {
        // Sent through the top table, so a scale and bias kept by the seam apply to every level.
        // Each level is halved from the unscaled data, so they are applied once and do not build
        // up. An 8 x 2 picture sends 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
        t.TexImage2D(target, n, internalFormat, w, h, 0, format, type, level.data());
        if (w == 1 && h == 1) break;
        level = halved(level, w, h, comps);
        w = std::max<GLsizei>(1, w / 2), h = std::max<GLsizei>(1, h / 2);
    }
    t.PixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return 0;
}

} // namespace

// The two transfer entries are replaced together: the seam's PixelTransferf only stores numbers,
// and its TexImage2D is what applies them. Mipmaps are decided separately, so a platform may lack
// either one alone.
void installPixelFallbacks(const GLApi& loaded, GLApi& top) {
    if (!loaded.PixelTransferf) {
        top.PixelTransferf = ownPixelTransferf;
        top.TexImage2D = transferredTexImage2D;
    }
    if (!loaded.Build2DMipmaps) top.Build2DMipmaps = ownBuild2DMipmaps;
}

} // namespace dp
