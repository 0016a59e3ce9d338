// Records every call through the GL seam while it lives. Calls are kept as text, "glEnable(3042)",
// with floats printed exactly, so a test compares against call("glEnable", GL_BLEND).
//
// glCallLists of bytes is recorded with its text: glCallLists(3, 5121) "abc".
// Mode::Stub answers without a context (GetString gives `extensions`, Gen* count up from 1).
// Mode::PassThrough also calls the table that was installed before (a real context under Xvfb).
#pragma once

#include "platform/GL.h"

#include <cstdio>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace dp::test {

inline std::string glArg(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}
inline std::string glArg(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", double(v));
    return b;
}
inline std::string glArg(const void* p) {
    return p ? "ptr" : "null";
}
template <typename T>
requires std::is_integral_v<T> std::string glArg(T v) {
    return std::to_string(v);
}

template <typename... A> std::string call(const char* name, A... args) {
    std::string s = std::string(name) + "(";
    bool first = true;
    ((s += (first ? "" : ", ") + glArg(args), first = false), ...);
    return s + ")";
}

class GLRecorder {
  public:
    enum class Mode { Stub, PassThrough };

    explicit GLRecorder(Mode mode = Mode::Stub);
    ~GLRecorder();
    GLRecorder(const GLRecorder&) = delete;
    GLRecorder& operator=(const GLRecorder&) = delete;

    std::vector<std::string> calls;
    // Returned by glGetString(GL_EXTENSIONS) in Stub mode.
    std::string extensions = "GL_ARB_multitexture GL_EXT_texture_env_combine";

    void clear() { calls.clear(); }
    // Calls whose name is `name` (e.g. "glEnable"), in order.
    std::vector<std::string> named(const std::string& name) const;
    int count(const std::string& name) const { return int(named(name).size()); }

    // Internal: used by the recording table.
    static GLRecorder* current;
    GLRecorder* outer = nullptr; // the recorder this one nests in, restored on destruction
    Mode mode;
    GLApi previous;
    GLuint nextName = 1;
    template <typename... A> void log(const char* name, const std::tuple<A...>& args) {
        std::apply([&](auto... a) { calls.push_back(call(name, a...)); }, args);
    }
};

} // namespace dp::test
