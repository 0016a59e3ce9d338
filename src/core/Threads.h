// Whether this build may start threads. A browser build without shared memory has none: the
// work a thread would do beside the caller runs inline instead, with the same result.
#pragma once

namespace dp {

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool kThreadsAvailable = false;
#else
inline constexpr bool kThreadsAvailable = true;
#endif

} // namespace dp
