#include "platform/GL.h"

#include <type_traits>

namespace dp {

namespace {

GLApi makeRealApi() {
    GLApi api{};
#define DP_GL_REAL(ret, name, params, args) api.name = &gl##name;
#define DP_GLU_REAL(ret, name, params, args) api.name = &glu##name;
    DP_GL_FUNCTIONS(DP_GL_REAL)
    DP_GLU_FUNCTIONS(DP_GLU_REAL)
#undef DP_GL_REAL
#undef DP_GLU_REAL
    return api;
}

GLApi& realApi() {
    static GLApi api = makeRealApi();
    return api;
}

template <typename R> R noResult() {
    if constexpr (!std::is_void_v<R>) return R{};
}

} // namespace

GLApi gl = realApi();

void fillAlphaOpaque() {
    gl.PushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
    gl.Disable(GL_SCISSOR_TEST);
    gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.PopAttrib();
}

GLApi nullGLApi() {
    GLApi api{};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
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
    return realApi();
}

bool loadGLExtensions(void* (*getProcAddress)(const char* name)) {
    bool complete = true;
#define DP_GL_FETCH(ret, name, params, args)                                                       \
    realApi().name = reinterpret_cast<ret(*) params>(getProcAddress("gl" #name));                  \
    gl.name = realApi().name;                                                                      \
    complete = complete && gl.name != nullptr;
    DP_GL_EXTENSION_FUNCTIONS(DP_GL_FETCH)
#define DP_GL_FETCH_OPTIONAL(ret, name, params, args)                                              \
    realApi().name = reinterpret_cast<ret(*) params>(getProcAddress("gl" #name));                  \
    gl.name = realApi().name;
    DP_GL_OPTIONAL_FUNCTIONS(DP_GL_FETCH_OPTIONAL)
#undef DP_GL_FETCH_OPTIONAL
    return complete;
}

bool loadGLFramebufferFunctions(void* (*getProcAddress)(const char* name)) {
    bool complete = true;
    DP_GL_FRAMEBUFFER_FUNCTIONS(DP_GL_FETCH)
    if (!complete) {
#define DP_GL_FORGET(ret, name, params, args) realApi().name = gl.name = nullptr;
        DP_GL_FRAMEBUFFER_FUNCTIONS(DP_GL_FORGET)
#undef DP_GL_FORGET
    }
    return complete;
}

#undef DP_GL_FETCH

} // namespace dp
