// The record of the OpenGL capabilities switched through it, and of the blend and depth
// functions, one per rendering context: the application owns it and hands it to the window and
// the scenes. A switch to the state already recorded issues no GL call. Whoever changes cached
// state directly must restore it (the debug overlay brackets its drawing with
// glPushAttrib/PopAttrib).
//
// The blend and depth functions are one state word, as ioquake3's GL_State keeps them: a field
// per function, each a small code of its GL value (0: not known, so the next setting is sent).
// setState sends only the fields that differ from the word recorded.
#pragma once

#include "platform/GL.h"

#include <cstdint>

namespace dp {

class GLStateCache {
  public:
    static constexpr int kCapacity = 255;

    void enableCap(GLenum cap) { set(cap, true); }
    void disableCap(GLenum cap) { set(cap, false); }
    // Forgets the capabilities and the state word.
    void clear() {
        count_ = 0;
        state_ = 0;
    }

    // The state word's fields: source and destination blend factor, depth function.
    static constexpr std::uint32_t kSrcBlendShift = 0;
    static constexpr std::uint32_t kDstBlendShift = 4;
    static constexpr std::uint32_t kDepthFuncShift = 8;
    static constexpr std::uint32_t kFieldMask = 0xf;
    // The word for glBlendFunc(src, dst) and glDepthFunc(depth); a value the word has no code
    // for gives the field 0.
    static std::uint32_t blendBits(GLenum src, GLenum dst);
    static std::uint32_t depthBits(GLenum depth);

    // Sends the fields of `bits` that are known and differ from the recorded word, and records
    // them; fields that are 0 in `bits` are left as they are.
    void setState(std::uint32_t bits);
    // Through the word; a factor or function it has no code for is sent every time.
    void blendFunc(GLenum src, GLenum dst);
    void depthFunc(GLenum depth);
    std::uint32_t state() const { return state_; }

    // The viewport, always sent and recorded, so that a scene knows the size it draws at (the
    // window's picture, or a capture square) without reading it back; clear() keeps it, since
    // every viewport of the context is set through here. 0 x 0 before the first.
    void viewport(GLint x, GLint y, GLsizei width, GLsizei height);
    GLsizei viewportWidth() const { return viewportWidth_; }
    GLsizei viewportHeight() const { return viewportHeight_; }

    // For a context whose alpha channel is there only so that its pixels read back as a plain
    // copy (a capture's window): the scenes must see alpha 1 everywhere, as without one. On, it
    // masks alpha writes off, and clearBuffers writes alpha 1 with the colour, the mask lifted
    // for the clear alone (on Mesa's llvmpipe a masked clear is a draw over the whole window
    // instead of a fill, and cost the sample's frames a tenth of their time). Off restores the
    // mask. The window turns it on after its start-up clears and off when it ends; clear()
    // keeps it.
    void keepAlphaOpaque(bool on);
    bool alphaKeptOpaque() const { return alphaKeptOpaque_; }
    // glClear for the scenes, as the context's alpha needs it.
    void clearBuffers(GLbitfield mask);

    // Checking aids: calls issued and skipped since construction; with `forceCalls` every switch
    // reaches GL, to tell a stale cache from a drawing fault.
    int issuedCalls = 0;
    int skippedCalls = 0;
    bool forceCalls = false;

    int size() const { return count_; }

  private:
    struct Entry {
        GLenum cap;
        std::int32_t enabled;
    };
    void set(GLenum cap, bool enabled);

    Entry entries_[kCapacity] = {};
    std::int32_t count_ = 0;
    std::uint32_t state_ = 0;
    GLsizei viewportWidth_ = 0;
    GLsizei viewportHeight_ = 0;
    bool alphaKeptOpaque_ = false;
};

} // namespace dp
