/*
 * Keeps two tables of GL function pointers: the real one inside realApi(), and gl, the one that is
 * called through and that can be swapped for another such as nullGLApi(). Linked functions are
 * filled in when the real table is first used. The two load functions add the rest through
 * getProcAddress and write both tables, so a later realGLApi() still has them.
 */
#include "platform/GL.h"

#include "platform/GLFallbacks.h"

#include <string_view>
#include <type_traits>

namespace dp {

namespace {

#ifdef __EMSCRIPTEN__
constexpr bool kBrowser = true;
#else
constexpr bool kBrowser = false;
#endif

// The browser's library has no such symbol, so the name is not even referred to there.
constexpr bool linkable(std::string_view name) {
    return !kBrowser || !absentInBrowser(name);
}

GLApi& realApi() {
    // A function-local static is built at its first use, so it is ready even if another file's
    // static initialisation asks for it before gl is set.
    static GLApi api = loadGLApi(linkedGLFunction, platformGLWorkarounds());
    return api;
}

// A function that the current workarounds declare absent reads as null even if the driver offers
// it, so callers take the same path as on a driver without it.
void* fetch(void* (*getProcAddress)(const char* name), const char* name) {
    const GLWorkarounds& w = currentGLWorkarounds();
    if (w.absent && w.absent(name)) return nullptr;
    return getProcAddress(name);
}

template <typename R> R noResult() {
    if constexpr (!std::is_void_v<R>) return R{};
}

} // namespace

GLApi gl = realApi();

void fillAlphaOpaque() {
    // These two groups hold the colour mask, the clear colour and the scissor switch, which is all
    // the state changed below.
    gl.PushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
    gl.Disable(GL_SCISSOR_TEST);
    // Only alpha is writable, so the clear sets it to 1 over the whole buffer and leaves the
    // colours as drawn.
    gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.PopAttrib();
}

GLApi nullGLApi() {
    GLApi api{};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Each entry becomes a function that ignores its arguments and returns a zero value, so code can
// run without a GL context.
#define DP_GL_NULL(ret, name, params, args) api.name = [] params -> ret { return noResult<ret>(); };
    DP_GL_FUNCTIONS(DP_GL_NULL)
    DP_GLU_FUNCTIONS(DP_GL_NULL)
    DP_GL_EXTENSION_FUNCTIONS(DP_GL_NULL)
    DP_GL_FRAMEBUFFER_FUNCTIONS(DP_GL_NULL)
    DP_GL_OPTIONAL_FUNCTIONS(DP_GL_NULL)
#undef DP_GL_NULL
#pragma GCC diagnostic pop
    api.GetString = [](GLenum) {
        return reinterpret_cast<const GLubyte*>("GL_ARB_multitexture GL_EXT_texture_env_combine");
    };
    return api;
}

GLApi realGLApi() {
    restorePlatformGLWorkarounds();
    return realApi();
}

void* linkedGLFunction(const char* name) {
    // Compares full names one by one, prefix included, and gives null for an unknown one. A name
    // that is not linkable has its branch discarded by if constexpr, so its address is never
    // needed at link time.
    const std::string_view n = name;
#define DP_GL_LINKED(ret, name, params, args)                                                      \
    if constexpr (linkable("gl" #name))                                                            \
        if (n == "gl" #name) return reinterpret_cast<void*>(&gl##name);
#define DP_GLU_LINKED(ret, name, params, args)                                                     \
    if constexpr (linkable("glu" #name))                                                           \
        if (n == "glu" #name) return reinterpret_cast<void*>(&glu##name);
    DP_GL_FUNCTIONS(DP_GL_LINKED)
    DP_GLU_FUNCTIONS(DP_GLU_LINKED)
#undef DP_GL_LINKED
#undef DP_GLU_LINKED
    return nullptr;
}

bool loadGLExtensions(void* (*getProcAddress)(const char* name)) {
    bool complete = true;
#define DP_GL_FETCH(ret, name, params, args)                                                       \
    realApi().name = reinterpret_cast<ret(*) params>(fetch(getProcAddress, "gl" #name));           \
    gl.name = realApi().name;                                                                      \
    complete = complete && gl.name != nullptr;
    DP_GL_EXTENSION_FUNCTIONS(DP_GL_FETCH)
    if (!gl.ActiveTextureARB) {
        realApi().ActiveTextureARB = gl.ActiveTextureARB =
            reinterpret_cast<void (*)(GLenum)>(fetch(getProcAddress, "glActiveTexture"));
        complete = gl.ActiveTextureARB != nullptr;
    }
// Optional functions may stay null without affecting the result, so callers must test them before
// use.
#define DP_GL_FETCH_OPTIONAL(ret, name, params, args)                                              \
    realApi().name = reinterpret_cast<ret(*) params>(fetch(getProcAddress, "gl" #name));           \
    gl.name = realApi().name;
    DP_GL_OPTIONAL_FUNCTIONS(DP_GL_FETCH_OPTIONAL)
#undef DP_GL_FETCH_OPTIONAL
    return complete;
}

bool loadGLFramebufferFunctions(void* (*getProcAddress)(const char* name)) {
    bool complete = true;
    DP_GL_FRAMEBUFFER_FUNCTIONS(DP_GL_FETCH)
    if (!complete) {
// All or nothing: if a single function is missing, the whole group is set to null in both tables,
// so a partly loaded set is never left behind.
#define DP_GL_FORGET(ret, name, params, args) realApi().name = gl.name = nullptr;
        DP_GL_FRAMEBUFFER_FUNCTIONS(DP_GL_FORGET)
#undef DP_GL_FORGET
    }
    return complete;
}

#undef DP_GL_FETCH

} // namespace dp
