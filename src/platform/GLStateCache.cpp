#include "platform/GLStateCache.h"

namespace dp {

void GLStateCache::set(GLenum cap, bool enabled) {
    int i = 0;
    while (i < count_ && entries_[i].cap != cap)
        ++i;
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
