#include "platform/GLDriverPreload.h"

#include "core/Threads.h"

#include <dlfcn.h>
#include <link.h>

#include <string>

namespace dp {

namespace {

void preload() {
    lowerStartupHelperPriority();
    // The GLX vendor library first; the DRI drivers sit in "dri/" beside it. Mesa builds its
    // DRI drivers as one library under many names, so the software rasterizer's name, which
    // every Mesa install has, loads the driver whichever name the context later asks for.
    void* glx = dlopen("libGLX_mesa.so.0", RTLD_LAZY);
    if (!glx) return;
    link_map* map = nullptr;
    if (dlinfo(glx, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return;
    const std::string path = map->l_name;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    dlopen((path.substr(0, slash) + "/dri/swrast_dri.so").c_str(), RTLD_LAZY);
}

} // namespace

GLDriverPreload::GLDriverPreload() : worker_(preload) {}

GLDriverPreload::~GLDriverPreload() {
    if (worker_.joinable()) worker_.join();
}

} // namespace dp
