/*
 * Replaces entries of the gl function table with stubs that record each call as text in the
 * current recorder. In PassThrough mode a stub then forwards to the table saved at construction;
 * otherwise it returns a zero value or, where a caller needs more, an invented answer. Most stubs
 * are generated from the DP_GL function lists, and a few are written by hand. The stubs are free
 * functions, so they find their recorder through GLRecorder::current.
 */
#include "support/GLRecorder.h"

#include <cstring>

namespace dp::test {

// Null while no recorder is alive. The stubs dereference it untested, so a stub pointer kept from
// the table must not be called after the last recorder is gone.
GLRecorder* GLRecorder::current = nullptr;

namespace {

// R{} is 0 for numbers and null for pointers. Void has no value to construct, so if constexpr has
// to discard that branch.
template <typename R> R stubResult() {
    if constexpr (std::is_void_v<R>)
        return;
    else
        return R{};
}

// params and args bring their own parentheses, so "std::make_tuple args" expands to a call. The
// name GenLists, for example, would give recordGenLists, logged as "glGenLists". A null entry in
// the saved table is not called; the stub result is returned instead, in PassThrough mode too.
#define DP_RECORD(ret, name, params, args)                                                         \
    ret record##name params {                                                                      \
        GLRecorder& dpRec = *GLRecorder::current;                                                  \
        dpRec.log("gl" #name, std::make_tuple args);                                               \
        if (dpRec.mode == GLRecorder::Mode::PassThrough && dpRec.previous.name)                    \
            return dpRec.previous.name args;                                                       \
        return stubResult<ret>();                                                                  \
    }
// The Glu prefix keeps these stubs apart from a GL stub of the same name, and the logged name
// starts with "glu".
#define DP_RECORD_GLU(ret, name, params, args)                                                     \
    ret recordGlu##name params {                                                                   \
        GLRecorder& dpRec = *GLRecorder::current;                                                  \
        dpRec.log("glu" #name, std::make_tuple args);                                              \
        if (dpRec.mode == GLRecorder::Mode::PassThrough && dpRec.previous.name)                    \
            return dpRec.previous.name args;                                                       \
        return stubResult<ret>();                                                                  \
    }
DP_GL_FUNCTIONS(DP_RECORD)
DP_GL_EXTENSION_FUNCTIONS(DP_RECORD)
DP_GL_FRAMEBUFFER_FUNCTIONS(DP_RECORD)
DP_GL_OPTIONAL_FUNCTIONS(DP_RECORD)
DP_GLU_FUNCTIONS(DP_RECORD_GLU)
#undef DP_RECORD
#undef DP_RECORD_GLU

// Calls whose stub must answer something useful without a context.
const GLubyte* stubGetString(GLenum name) {
    GLRecorder& dpRec = *GLRecorder::current;
    dpRec.log("glGetString", std::make_tuple(name));
    if (dpRec.mode == GLRecorder::Mode::PassThrough) return dpRec.previous.GetString(name);
    // The pointer refers to the recorder's own string, so it holds only until that string changes
    // or the recorder is destroyed.
    if (name == GL_EXTENSIONS) return reinterpret_cast<const GLubyte*>(dpRec.extensions.c_str());
    return reinterpret_cast<const GLubyte*>("");
}

void stubGenTextures(GLsizei n, GLuint* textures) {
    GLRecorder& dpRec = *GLRecorder::current;
    dpRec.log("glGenTextures", std::make_tuple(n, static_cast<const void*>(textures)));
    if (dpRec.mode == GLRecorder::Mode::PassThrough) return dpRec.previous.GenTextures(n, textures);
    // Textures, lists, framebuffers and renderbuffers draw on one counter, so their names do not
    // overlap within a recorder.
    for (GLsizei i = 0; i < n; ++i)
        textures[i] = dpRec.nextName++;
}

GLuint stubGenLists(GLsizei range) {
    GLRecorder& dpRec = *GLRecorder::current;
    dpRec.log("glGenLists", std::make_tuple(range));
    if (dpRec.mode == GLRecorder::Mode::PassThrough) return dpRec.previous.GenLists(range);
    // A caller addresses its lists as first + i, so the whole range is reserved at once: with
    // nextName 10, a range of 96 returns 10 and leaves 106.
    const GLuint first = dpRec.nextName;
    dpRec.nextName += GLuint(range);
    return first;
}

// Framebuffer and renderbuffer names count up like texture names; a stubbed framebuffer is
// always complete.
void stubGenFramebuffers(GLsizei n, GLuint* names) {
    GLRecorder& dpRec = *GLRecorder::current;
    dpRec.log("glGenFramebuffers", std::make_tuple(n, static_cast<const void*>(names)));
    if (dpRec.mode == GLRecorder::Mode::PassThrough)
        return dpRec.previous.GenFramebuffers(n, names);
    for (GLsizei i = 0; i < n; ++i)
        names[i] = dpRec.nextName++;
}

void stubGenRenderbuffers(GLsizei n, GLuint* names) {
    GLRecorder& dpRec = *GLRecorder::current;
    dpRec.log("glGenRenderbuffers", std::make_tuple(n, static_cast<const void*>(names)));
    if (dpRec.mode == GLRecorder::Mode::PassThrough)
        return dpRec.previous.GenRenderbuffers(n, names);
    for (GLsizei i = 0; i < n; ++i)
        names[i] = dpRec.nextName++;
}

GLenum stubCheckFramebufferStatus(GLenum target) {
    GLRecorder& dpRec = *GLRecorder::current;
    dpRec.log("glCheckFramebufferStatus", std::make_tuple(target));
    if (dpRec.mode == GLRecorder::Mode::PassThrough)
        return dpRec.previous.CheckFramebufferStatus(target);
    return GL_FRAMEBUFFER_COMPLETE;
}

// Byte lists are text drawn through display lists: record the text itself.
void stubCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
    GLRecorder& dpRec = *GLRecorder::current;
    // The length comes from n, since the bytes need no terminator. A null pointer or a negative n
    // cannot be made into a string and takes the plain log.
    if (type == GL_UNSIGNED_BYTE && lists && n >= 0)
        dpRec.calls.push_back(call("glCallLists", n, type) + " \"" +
                              std::string(static_cast<const char*>(lists), std::size_t(n)) + "\"");
    else
        dpRec.log("glCallLists", std::make_tuple(n, type, lists));
    if (dpRec.mode == GLRecorder::Mode::PassThrough) dpRec.previous.CallLists(n, type, lists);
}

} // namespace

// The initialisers save the enclosing recorder and the table before the body changes either, so
// that the destructor can put both back.
GLRecorder::GLRecorder(Mode m) : outer(current), mode(m), previous(gl) {
    current = this;
#define DP_INSTALL(ret, name, params, args) gl.name = &record##name;
#define DP_INSTALL_GLU(ret, name, params, args) gl.name = &recordGlu##name;
    DP_GL_FUNCTIONS(DP_INSTALL)
    DP_GL_EXTENSION_FUNCTIONS(DP_INSTALL)
    DP_GL_FRAMEBUFFER_FUNCTIONS(DP_INSTALL)
    DP_GL_OPTIONAL_FUNCTIONS(DP_INSTALL)
    DP_GLU_FUNCTIONS(DP_INSTALL_GLU)
#undef DP_INSTALL
#undef DP_INSTALL_GLU
    gl.GetString = &stubGetString;
    // The hand-written stubs are assigned after the lists, so they win where a list also contains
    // the same name.
    gl.GenTextures = &stubGenTextures;
    gl.GenLists = &stubGenLists;
    gl.CallLists = &stubCallLists;
    gl.GenFramebuffers = &stubGenFramebuffers;
    gl.GenRenderbuffers = &stubGenRenderbuffers;
    gl.CheckFramebufferStatus = &stubCheckFramebufferStatus;
}

// Copies the whole saved table back, which also undoes entries that other code set meanwhile.
// Nested recorders must be destroyed innermost first, or current would be left pointing at a dead
// one.
GLRecorder::~GLRecorder() {
    gl = previous;
    current = outer;
}

// Returns copies in call order. The opening parenthesis is part of the match, so "glCallLists"
// finds its calls while "glCall" does not.
std::vector<std::string> GLRecorder::named(const std::string& name) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.compare(0, name.size() + 1, name + "(") == 0) out.push_back(c);
    return out;
}

} // namespace dp::test
