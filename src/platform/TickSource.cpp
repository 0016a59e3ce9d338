/*
 * Both readings pass straight through from SDL, cast from its unsigned 64-bit values.
 */
#include "platform/TickSource.h"

#include <SDL.h>

namespace dp {

std::int64_t SdlTickSource::ticks() {
    return std::int64_t(SDL_GetPerformanceCounter());
}

std::int64_t SdlTickSource::frequency() {
    return std::int64_t(SDL_GetPerformanceFrequency());
}

} // namespace dp
