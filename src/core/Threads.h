// Whether this build may start threads. A browser build without shared memory has none: the
// work a thread would do beside the caller runs inline instead, with the same result.
#pragma once

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#endif

namespace dp {

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool kThreadsAvailable = false;
#else
inline constexpr bool kThreadsAvailable = true;
#endif

// For the start-up's helper threads (the GL driver's loading, the archive's decryption, the
// module library's set-up), on themselves: five steps of nice below where they are (a third
// of the weight), so that where cores are few the main thread's own path to the first picture
// runs first and they fill its gaps. Not lower: the main thread waits for them now and then.
// Linux sets nice per thread; elsewhere, or when it cannot, nothing changes.
inline void lowerStartupHelperPriority() {
#if defined(__linux__)
    const pid_t self = ::gettid();
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, id_t(self));
    if (errno == 0) (void)::setpriority(PRIO_PROCESS, id_t(self), std::min(now + 5, 19));
#endif
}

} // namespace dp
