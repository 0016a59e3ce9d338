#include "platform/GL.h"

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

} // namespace

GLApi gl = realApi();

GLApi realGLApi() { return realApi(); }

bool loadGLExtensions(void* (*getProcAddress)(const char* name)) {
    bool complete = true;
#define DP_GL_FETCH(ret, name, params, args)                                                       \
    realApi().name = reinterpret_cast<ret(*) params>(getProcAddress("gl" #name));                  \
    gl.name = realApi().name;                                                                      \
    complete = complete && gl.name != nullptr;
    DP_GL_EXTENSION_FUNCTIONS(DP_GL_FETCH)
#undef DP_GL_FETCH
    return complete;
}

} // namespace dp
