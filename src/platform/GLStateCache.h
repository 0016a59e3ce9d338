// The record of the OpenGL capabilities switched through it, one per rendering context: the
// application owns it and hands it to the window and the scenes. A switch to the state a
// capability is already recorded in issues no GL call. Whoever switches a cached capability
// directly must restore it (the debug overlay brackets its drawing with glPushAttrib/PopAttrib).
#pragma once

#include "platform/GL.h"

#include <cstdint>

namespace dp {

class GLStateCache {
  public:
    static constexpr int kCapacity = 255;

    void enableCap(GLenum cap) { set(cap, true); }
    void disableCap(GLenum cap) { set(cap, false); }
    void clear() { count_ = 0; }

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
};

} // namespace dp
