#include "platform/GLDriverPreload.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

namespace dp {
namespace {

// Once the preload has ended, the GLX library and the DRI driver that context creation asks for
// are in memory already: opening them without loading finds them.
TEST(GLDriverPreload, LeavesMesasDriverLoaded) {
    const char* driver = "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so";
    if (!std::filesystem::exists(driver)) GTEST_SKIP() << "no Mesa driver at " << driver;
    ASSERT_EQ(dlopen(driver, RTLD_LAZY | RTLD_NOLOAD), nullptr) << "loaded before the test";
    { GLDriverPreload preload; }
    EXPECT_NE(dlopen("libGLX_mesa.so.0", RTLD_LAZY | RTLD_NOLOAD), nullptr);
    EXPECT_NE(dlopen(driver, RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

} // namespace
} // namespace dp
