/*
 * Drops GL calls that would set what is already recorded, and records those it sends. Blend and
 * depth functions are turned into small codes in one word, which setState compares field by field;
 * values without a code go straight to GL and blank their field. Capabilities are kept in a table
 * searched in order. The record is only as good as its use: a change made directly in GL goes
 * unnoticed, and a later switch may then be skipped. Viewport and alpha mask are tracked beside
 * these, and clearBuffers depends on the mask being changed through keepAlphaOpaque.
 */
#include "platform/GLStateCache.h"

#include <iterator>

namespace dp {

namespace {

// Every blend factor of OpenGL 1.1, source and destination; a factor's code is its place + 1.
constexpr GLenum kBlendFactors[] = {
    GL_ZERO,
    GL_ONE,
    GL_SRC_COLOR,
    GL_ONE_MINUS_SRC_COLOR,
    GL_DST_COLOR,
    GL_ONE_MINUS_DST_COLOR,
    GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA,
    GL_ONE_MINUS_DST_ALPHA,
    GL_SRC_ALPHA_SATURATE,
};
// Codes run from 1 to the table's size and 0 is reserved for unknown, so the largest must fit a
// four-bit field.
static_assert(std::size(kBlendFactors) < GLStateCache::kFieldMask);

std::uint32_t blendCode(GLenum factor) {
    for (std::uint32_t i = 0; i < std::size(kBlendFactors); ++i)
        if (kBlendFactors[i] == factor) return i + 1;
    return 0;
}

GLenum field(std::uint32_t bits, std::uint32_t shift) {
    return GLenum((bits >> shift) & GLStateCache::kFieldMask);
}

} // namespace

// GL_SRC_ALPHA has code 7 and GL_ONE_MINUS_SRC_ALPHA code 8, so that pair gives 7 | 8 << 4 = 0x87.
std::uint32_t GLStateCache::blendBits(GLenum src, GLenum dst) {
    const std::uint32_t s = blendCode(src);
    const std::uint32_t d = blendCode(dst);
    // A pair is one call: half of it known would be sent alone.
    if (s == 0 || d == 0) return 0;
    return s << kSrcBlendShift | d << kDstBlendShift;
}

std::uint32_t GLStateCache::depthBits(GLenum depth) {
    // GL_NEVER ... GL_ALWAYS are eight consecutive values.
    if (depth < GL_NEVER || depth > GL_ALWAYS) return 0;
    // The 1 added keeps GL_NEVER apart from the unknown 0; GL_LEQUAL, three above it, gets code 4.
    return (depth - GL_NEVER + 1) << kDepthFuncShift;
}

// Blend bits must name both factors or neither, as blendBits gives them: each code less 1 is a
// table index, so a lone factor would leave the other with none.
void GLStateCache::setState(std::uint32_t bits) {
    const std::uint32_t blendMask = kFieldMask << kSrcBlendShift | kFieldMask << kDstBlendShift;
    const std::uint32_t depthMask = kFieldMask << kDepthFuncShift;
    if (bits & blendMask) {
        if ((bits & blendMask) != (state_ & blendMask) || forceCalls) {
            ++issuedCalls;
            gl.BlendFunc(kBlendFactors[field(bits, kSrcBlendShift) - 1],
                         kBlendFactors[field(bits, kDstBlendShift) - 1]);
            state_ = (state_ & ~blendMask) | (bits & blendMask);
        } else {
            ++skippedCalls;
        }
    }
    if (bits & depthMask) {
        if ((bits & depthMask) != (state_ & depthMask) || forceCalls) {
            ++issuedCalls;
            gl.DepthFunc(GL_NEVER + field(bits, kDepthFuncShift) - 1);
            state_ = (state_ & ~depthMask) | (bits & depthMask);
        } else {
            ++skippedCalls;
        }
    }
}

void GLStateCache::blendFunc(GLenum src, GLenum dst) {
    const std::uint32_t bits = blendBits(src, dst);
    if (bits) return setState(bits);
    // Not in the word: sent, and the recorded pair is no longer known.
    ++issuedCalls;
    gl.BlendFunc(src, dst);
    state_ &= ~(kFieldMask << kSrcBlendShift | kFieldMask << kDstBlendShift);
}

void GLStateCache::depthFunc(GLenum depth) {
    const std::uint32_t bits = depthBits(depth);
    if (bits) return setState(bits);
    ++issuedCalls;
    gl.DepthFunc(depth);
    // Blanks the depth field only, so the next known function is sent even if it equals the one
    // recorded before; the blend pair stays valid.
    state_ &= ~(kFieldMask << kDepthFuncShift);
}

void GLStateCache::viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    gl.Viewport(x, y, width, height);
    viewportWidth_ = width;
    viewportHeight_ = height;
}

void GLStateCache::keepAlphaOpaque(bool on) {
    if (on == alphaKeptOpaque_) return;
    alphaKeptOpaque_ = on;
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, on ? GL_FALSE : GL_TRUE);
}

// The clear colour is read back from GL so that only its alpha is replaced, and it is restored
// afterwards. The mask must be lifted before the clear, or alpha would not be written, and set
// again after it.
void GLStateCache::clearBuffers(GLbitfield mask) {
    if (!alphaKeptOpaque_ || !(mask & GL_COLOR_BUFFER_BIT)) return gl.Clear(mask);
    GLfloat colour[4] = {};
    gl.GetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.ClearColor(colour[0], colour[1], colour[2], 1);
    gl.Clear(mask);
    gl.ClearColor(colour[0], colour[1], colour[2], colour[3]);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
}

void GLStateCache::set(GLenum cap, bool enabled) {
    int i = 0;
    while (i < count_ && entries_[i].cap != cap)
        ++i;
    // A capability not seen yet has i equal to count_, so its first switch is always sent,
    // whatever GL's default is.
    if (i < count_ && (entries_[i].enabled != 0) == enabled && !forceCalls) {
        ++skippedCalls;
        return;
    }
    if (i == count_) {
        // Beyond the table the cache stops recording and simply passes the call on.
        if (count_ == kCapacity) {
            ++issuedCalls;
            enabled ? gl.Enable(cap) : gl.Disable(cap);
            return;
        }
        entries_[i].cap = cap;
        ++count_;
    }
    entries_[i].enabled = enabled ? 1 : 0;
    ++issuedCalls;
    enabled ? gl.Enable(cap) : gl.Disable(cap);
}

} // namespace dp
