// Draws through the seam's own implementations as the browser build does, on whatever driver
// is under it: the names the browser's GL lacks are hidden from the loader (and from the
// extension fetch of a window opened while this lives) and the browser's workarounds are on.
//
//   test::BrowserGLPath browser;        // over the real library
//   test::BrowserGLPath browser(gl);    // over a GLRecorder's table: what reaches "the driver"
//   test::BrowserGLPath browser(false); // GL_CLAMP left to the driver
//
// Install it before the context's first call (the seam follows the state from GL's initial
// values), or over a test window opened just before (its extension entries are kept, less the
// hidden ones); the destructor puts the table and the workarounds back.
#pragma once

#include "platform/GL.h"
#include "platform/GLFallbacks.h"

#include <cstring>

namespace dp::test {

class BrowserGLPath {
  public:
    // `clampByBorder` off leaves GL_CLAMP to the driver: on Mesa its GL_CLAMP samples a rounding
    // apart from every other wrap mode, so only without it is the path exact to the bit there.
    explicit BrowserGLPath(bool clampByBorder = true) : BrowserGLPath(realGLApi(), clampByBorder) {}
    explicit BrowserGLPath(const GLApi& driver, bool clampByBorder = true) : saved(gl) {
        source() = driver;
        gl = loadGLApi(&entry, {.attributesPerVertex = true,
                                .splitAmbientAndDiffuse = true,
                                .clampByBorder = clampByBorder,
                                .arraysFromFirst = true,
                                .blendQueriesAsRgb = true,
                                .absent = hiddenAsInBrowser});
        // The extension entries a window fetched before, as the browser has them.
#define DP_BROWSER_COPY(ret, fn, params, args)                                                     \
    gl.fn = hiddenAsInBrowser("gl" #fn) ? nullptr : driver.fn;
        DP_GL_EXTENSION_FUNCTIONS(DP_BROWSER_COPY)
        DP_GL_OPTIONAL_FUNCTIONS(DP_BROWSER_COPY)
        DP_GL_FRAMEBUFFER_FUNCTIONS(DP_BROWSER_COPY)
#undef DP_BROWSER_COPY
        if (!gl.BlitFramebuffer) {
#define DP_BROWSER_NONE(ret, fn, params, args) gl.fn = nullptr;
            DP_GL_FRAMEBUFFER_FUNCTIONS(DP_BROWSER_NONE)
#undef DP_BROWSER_NONE
        }
    }
    ~BrowserGLPath() {
        gl = saved;
        restorePlatformGLWorkarounds();
    }
    BrowserGLPath(const BrowserGLPath&) = delete;
    BrowserGLPath& operator=(const BrowserGLPath&) = delete;

  private:
    static GLApi& source() {
        static GLApi table;
        return table;
    }
    static void* entry(const char* name) {
#define DP_BROWSER_ENTRY(ret, fn, params, args)                                                    \
    if (std::strcmp(name, "gl" #fn) == 0) return reinterpret_cast<void*>(source().fn);
#define DP_BROWSER_GLU_ENTRY(ret, fn, params, args)                                                \
    if (std::strcmp(name, "glu" #fn) == 0) return reinterpret_cast<void*>(source().fn);
        DP_GL_FUNCTIONS(DP_BROWSER_ENTRY)
        DP_GLU_FUNCTIONS(DP_BROWSER_GLU_ENTRY)
#undef DP_BROWSER_ENTRY
#undef DP_BROWSER_GLU_ENTRY
        return nullptr;
    }
    GLApi saved;
};

} // namespace dp::test
