#include "effects/DebugOverlay.h"

#include "platform/FixedText.h"

namespace dp {

// Placeholder until the panel lands: keeps the frame rate, draws nothing.
std::int32_t DebugOverlay::init(std::int32_t, FileSystem*) { return 0; }
std::int32_t DebugOverlay::render(std::int32_t) { return 1; }

std::int32_t DebugOverlay::commandFloat(const char* paramName, float value) {
    if (paramName && equalsNoCase(paramName, "fps")) fps = value;
    return 0;
}

} // namespace dp
