#include "platform/GLStateCache.h"

namespace dp {

void GLStateCache::set(GLenum cap, bool enabled) {
    int i = 0;
    while (i < count && entries[i].cap != cap)
        ++i;
    if (i < count && (entries[i].enabled != 0) == enabled && !forceCalls) {
        ++skippedCalls;
        return;
    }
    if (i == count) {
        // Beyond the table the cache stops recording and simply passes the call on.
        if (count == kCapacity) {
            ++issuedCalls;
            enabled ? gl.Enable(cap) : gl.Disable(cap);
            return;
        }
        entries[i].cap = cap;
        ++count;
    }
    entries[i].enabled = enabled ? 1 : 0;
    ++issuedCalls;
    enabled ? gl.Enable(cap) : gl.Disable(cap);
}

} // namespace dp
