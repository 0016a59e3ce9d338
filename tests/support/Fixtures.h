// Where tests find third-party fixtures (never committed) and their own data.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace dp::test {

inline std::filesystem::path fixturesDir() {
    return DP_FIXTURES_DIR;
}

// Skips the calling test with the reason when the fixture folder is absent.
#define DP_REQUIRE_FIXTURES(sub)                                                                   \
    do {                                                                                           \
        if (!std::filesystem::exists(dp::test::fixturesDir() / (sub)))                             \
            GTEST_SKIP() << "fixtures not found: " << (dp::test::fixturesDir() / (sub)).string();  \
    } while (0)

} // namespace dp::test
