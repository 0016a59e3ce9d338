// Runs a piece of a test in a child process under a resource limit, so that a loader that asks
// for more memory than its input justifies fails the test instead of merely running slowly (or
// being rescued by a caught bad_alloc).
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DP_TEST_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DP_TEST_SHADOW_MEMORY 1
#endif
#endif

namespace dp::test {

// The address and thread sanitizers reserve terabytes of address space up front: an
// address-space limit cannot be set beneath them.
inline bool addressSpaceLimitWorks() {
#ifdef DP_TEST_SHADOW_MEMORY
    return false;
#else
    return true;
#endif
}

#define DP_REQUIRE_ADDRESS_SPACE_LIMIT()                                                           \
    do {                                                                                           \
        if (!dp::test::addressSpaceLimitWorks())                                                   \
            GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer";              \
    } while (0)

inline std::uint64_t addressSpaceInUse() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    std::uint64_t kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmSize:", 7) == 0) kb = std::strtoull(line + 7, nullptr, 10);
    std::fclose(f);
    return kb * 1024;
}

// Runs `work` in a child whose address space may grow by `headroom` bytes beyond what it has at
// the fork. After `work` the child must still be able to take `spare` bytes more, so a loader
// that filled the headroom (and survived on caught allocation failures) is caught as well.
// Returns the child's exit status: 0 when `work` returned true and the spare bytes were there,
// 1 when `work` returned false, 2 when the spare allocation failed, 4 when `work` threw, 128 +
// the signal on a crash.
inline int runWithAddressSpaceLimit(std::uint64_t headroom, std::uint64_t spare,
                                    const std::function<bool()>& work) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const rlimit limit{rlim_t(addressSpaceInUse() + headroom),
                           rlim_t(addressSpaceInUse() + headroom)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        try {
            if (!work()) _exit(1);
        } catch (...) {
            _exit(4); // never back into the test framework in the child
        }
        try {
            std::vector<std::uint8_t> rest(spare, 1);
            if (rest[spare / 2] != 1) _exit(2);
        } catch (const std::bad_alloc&) {
            _exit(2);
        }
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace dp::test
