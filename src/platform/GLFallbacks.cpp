/*
 * Builds the table of GL and GLU entry points from a loader and puts the engine's own
 * implementations where an entry is missing or a workaround asks for one. loadGLApi fills a table
 * by name and returns it untouched when it is complete and no workaround that needs a wrapper is
 * set. Otherwise it keeps the loaded entries as `base`, layers replacements over them into `top`,
 * and returns `top`. The replacements are plain functions, so what they share lives in the one
 * GLFallbackState: `base` reaches the platform, while `top` passes through the other replacements
 * too. Display lists work by exchanging the global `gl` for a recording table between NewList and
 * EndList.
 */
#include "platform/GLFallbacks.h"

#include "platform/GLFallbackState.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <type_traits>

namespace dp {

namespace {

// The workarounds in force: the platform's at first use, then whatever loadGLApi was last given,
// until restorePlatformGLWorkarounds puts the platform's back.
GLWorkarounds& workarounds() {
    static GLWorkarounds w = platformGLWorkarounds();
    return w;
}

// Takes the full name with its prefix, such as "glGenLists". With no `absent` set, no name counts
// as absent.
bool isAbsent(const GLWorkarounds& w, const char* name) {
    return w.absent && w.absent(name);
}

// The calls a display list keeps; any other call made while one is compiled is carried out at
// once, as GL does for queries, client state and object names (none of these take pointers).
constexpr std::string_view kRecorded[] = {
    "AlphaFunc",  "Begin",    "BindTexture", "BlendFunc",  "Color3f",    "Color4f",
    "Disable",    "Enable",   "End",         "LineWidth",  "ListBase",   "LoadIdentity",
    "MatrixMode", "Normal3f", "PopAttrib",   "PopMatrix",  "PushAttrib", "PushMatrix",
    "Rotatef",    "Scalef",   "TexCoord2f",  "Translated", "Translatef", "Vertex2f",
    "Vertex2i",   "Vertex3f", "Vertex3i",
};

// Takes the name without its gl prefix, as kRecorded spells it.
bool recorded(std::string_view name) {
    return std::find(std::begin(kRecorded), std::end(kRecorded), name) != std::end(kRecorded);
}

template <auto Member, typename F> struct ListCall;
template <auto Member, typename R, typename... A> struct ListCall<Member, R (*)(A...)> {
    static R call(A... a) {
        GLFallbackState& s = seamFallbackState();
        // recordingTable names this template for every GL function, also those that return a
        // value, so both branches must compile. The recorded names all return void.
        if constexpr (std::is_void_v<R>) {
            // Arguments are captured by value, since the caller's are gone by the time the list
            // runs. The call looks up `gl` at replay, not now, so it goes through the table then
            // installed and any state following in it.
            if (s.compiling) s.lists[s.compiling].push_back([=] { (gl.*Member)(a...); });
            if (s.compileAndExecute) (s.outsideList.*Member)(a...);
        } else {
            return (s.outsideList.*Member)(a...);
        }
    }
};

// Starts as a copy of `outside`, so entries that are not recorded, EndList among them, still work
// while a list is open.
GLApi recordingTable(const GLApi& outside) {
    GLApi api = outside;
#define DP_GL_RECORDING(ret, name, params, args)                                                   \
    if (recorded(#name)) api.name = &ListCall<&GLApi::name, decltype(GLApi::name)>::call;
    DP_GL_FUNCTIONS(DP_GL_RECORDING)
#undef DP_GL_RECORDING
    return api;
}

// Display lists as the calls they hold.
GLuint ownGenLists(GLsizei range) {
    // Hands out consecutive names from a counter: on fresh state a range of 96 returns 1 and
    // leaves nextList at 97. Zero means failure, as in GL, so the counter starts at 1. The limit
    // is tested by subtraction so that the sum cannot wrap.
    GLFallbackState& s = seamFallbackState();
    // Names are never reused; a run makes a few hundred.
    if (range <= 0 || s.nextList > 0x7fffffffu - GLuint(range)) return 0;
    const GLuint first = s.nextList;
    s.nextList += GLuint(range);
    return first;
}

void ownNewList(GLuint list, GLenum mode) {
    GLFallbackState& s = seamFallbackState();
    // A list cannot be opened inside another, and 0 is not a list name; either call is ignored and
    // leaves an open list as it was.
    if (s.compiling || list == 0) return;
    s.compiling = list;
    s.compileAndExecute = mode == GL_COMPILE_AND_EXECUTE;
    s.lists[list].clear();
    // Saved before `gl` is exchanged: ListCall executes through this copy, and ownEndList puts it
    // back.
    s.outsideList = gl;
    gl = recordingTable(s.outsideList);
}

void ownEndList() {
    GLFallbackState& s = seamFallbackState();
    if (!s.compiling) return;
    s.compiling = 0;
    gl = s.outsideList;
}

void ownDeleteLists(GLuint list, GLsizei range) {
    GLFallbackState& s = seamFallbackState();
    // Names that hold no list are passed over, and a negative range deletes nothing.
    for (GLsizei i = 0; i < range; ++i)
        s.lists.erase(list + GLuint(i));
}

void ownListBase(GLuint base) {
    seamFallbackState().current.listBase = base;
}

void callList(GLuint list) {
    const GLFallbackState& s = seamFallbackState();
    const auto found = s.lists.find(list);
    // A name without a list is skipped, so a string drawn through CallLists carries on with its
    // next character.
    if (found == s.lists.end()) return;
    // No recorded call makes, deletes or calls a list, so the calls stay where they are.
    for (const auto& call : found->second)
        call();
}

void ownCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
    if (!lists) return;
    // The base is read once, before the loop, so a ListBase recorded in one of the lists takes
    // effect from the next CallLists.
    const GLuint base = seamFallbackState().current.listBase;
    for (GLsizei i = 0; i < n; ++i) {
        GLuint offset = 0;
        switch (type) {
        case GL_BYTE:
            // Signed offsets turn into large unsigned ones and the sum below wraps back: base 100
            // with offset -1 gives list 99.
            offset = GLuint(static_cast<const GLbyte*>(lists)[i]);
            break;
        case GL_UNSIGNED_BYTE:
            offset = static_cast<const GLubyte*>(lists)[i];
            break;
        case GL_SHORT:
            offset = GLuint(static_cast<const GLshort*>(lists)[i]);
            break;
        case GL_UNSIGNED_SHORT:
            offset = static_cast<const GLushort*>(lists)[i];
            break;
        case GL_INT:
            offset = GLuint(static_cast<const GLint*>(lists)[i]);
            break;
        case GL_UNSIGNED_INT:
            offset = static_cast<const GLuint*>(lists)[i];
            break;
        default:
            return;
        }
        callList(base + offset);
    }
}

void ownColorMaterial(GLenum face, GLenum mode) {
    // Kept for a push of the lighting state; no scene lights anything.
    GLFallbackState& s = seamFallbackState();
    s.current.colorMaterialFace = face;
    s.current.colorMaterialMode = mode;
}

void ownMateriali(GLenum face, GLenum pname, GLint param) {
    const GLfloat value[4] = {GLfloat(param), 0, 0, 0};
    // Goes through `top` so that splitMaterialfv, when installed, still sees the call. Four values
    // are passed because a colour parameter reads four, where a single-valued one reads just the
    // first.
    seamFallbackState().top.Materialfv(face, pname, value);
}

// GLU's gluLookAt, step for step in single precision as its documentation gives it: a rotation
// onto the eye's axes, then the eye moved to the origin.
void ownLookAt(GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centerX, GLdouble centerY,
               GLdouble centerZ, GLdouble upX, GLdouble upY, GLdouble upZ) {
    auto normalize = [](float v[3]) {
        const float r = float(std::sqrt(double(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])));
        // A zero vector stays zero instead of being divided by zero.
        if (r == 0.0f) return;
        v[0] /= r;
        v[1] /= r;
        v[2] /= r;
    };
    auto cross = [](const float a[3], const float b[3], float out[3]) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    float forward[3] = {float(centerX - eyeX), float(centerY - eyeY), float(centerZ - eyeZ)};
    float up[3] = {float(upX), float(upY), float(upZ)};
    float side[3];
    normalize(forward);
    cross(forward, up, side);
    normalize(side);
    // `up` is rebuilt from the other two axes, so the caller's need not be at right angles to the
    // view. With the eye at (0, 0, 5), the centre at the origin and up (0, 1, 0), forward is (0,
    // 0, -1), side (1, 0, 0) and up (0, 1, 0): the matrix is the identity and the move is by -5 in
    // z.
    cross(side, forward, up);
    // Column-major, as glMultMatrixf reads it.
    const GLfloat m[16] = {side[0], up[0], -forward[0], 0, side[1], up[1], -forward[1], 0,
                           side[2], up[2], -forward[2], 0, 0,       0,     0,           1};
    // `top` rather than `gl`: with the engine's own lists, Translated is recorded while a list is
    // open and MultMatrixf is not, so through `gl` the two halves would part.
    const GLApi& top = seamFallbackState().top;
    top.MultMatrixf(m);
    top.Translated(-eyeX, -eyeY, -eyeZ);
}

void followedVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    GLFallbackState& s = seamFallbackState();
    // Remembers the array as given, for drawArraysFromZero to move and put back.
    s.vertexArray = {size, type, stride, pointer};
    s.base.VertexPointer(size, type, stride, pointer);
}

void followedNormalPointer(GLenum type, GLsizei stride, const GLvoid* pointer) {
    GLFallbackState& s = seamFallbackState();
    s.normalArray = {3, type, stride, pointer};
    s.base.NormalPointer(type, stride, pointer);
}

void followedTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    GLFallbackState& s = seamFallbackState();
    s.texCoordArray = {size, type, stride, pointer};
    s.base.TexCoordPointer(size, type, stride, pointer);
}

// An array's pointer moved on by `first` elements.
const GLvoid* arrayAt(const GLFallbackState::ClientArray& a, GLint first) {
    if (!a.pointer) return nullptr;
    const GLsizei bytes = a.type == GL_DOUBLE                                 ? 8
                          : a.type == GL_SHORT || a.type == GL_UNSIGNED_SHORT ? 2
                          : a.type == GL_BYTE || a.type == GL_UNSIGNED_BYTE   ? 1
                                                                              : 4;
    // A stride of 0 means tightly packed, so it is worked out from the element: two floats take 8
    // bytes, and `first` = 3 moves the pointer by 24.
    const std::size_t stride = std::size_t(a.stride > 0 ? a.stride : a.size * bytes);
    return static_cast<const char*>(a.pointer) + std::size_t(first) * stride;
}

void drawArraysFromZero(GLenum mode, GLint first, GLsizei count) {
    GLFallbackState& s = seamFallbackState();
    const GLApi& base = s.base;
    // With nothing to skip, the arrays can stay as they are.
    if (first <= 0) return base.DrawArrays(mode, first, count);
    const auto& v = s.vertexArray;
    const auto& n = s.normalArray;
    const auto& t = s.texCoordArray;
    // Moves each array that has been set to its element `first` and draws from 0, then restores
    // the pointers. All of it goes through `base`, so the remembered arrays keep the caller's
    // values and a following draw starts from them again.
    if (v.pointer) base.VertexPointer(v.size, v.type, v.stride, arrayAt(v, first));
    if (n.pointer) base.NormalPointer(n.type, n.stride, arrayAt(n, first));
    if (t.pointer) base.TexCoordPointer(t.size, t.type, t.stride, arrayAt(t, first));
    base.DrawArrays(mode, 0, count);
    if (v.pointer) base.VertexPointer(v.size, v.type, v.stride, v.pointer);
    if (n.pointer) base.NormalPointer(n.type, n.stride, n.pointer);
    if (t.pointer) base.TexCoordPointer(t.size, t.type, t.stride, t.pointer);
}

// GLU's gluPerspective: the cotangent of half the field of view, in double, multiplied in.
void ownPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
    const GLdouble radians = fovy / 2 * 3.14159265358979323846 / 180;
    const GLdouble deltaZ = zFar - zNear;
    const GLdouble sine = std::sin(radians);
    // These values would divide by zero; the current matrix is left as it was.
    if (deltaZ == 0 || sine == 0 || aspect == 0) return;
    const GLdouble cotangent = std::cos(radians) / sine;
    GLdouble m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m[0] = cotangent / aspect;
    m[5] = cotangent;
    m[10] = -(zFar + zNear) / deltaZ;
    // Column-major: this puts -z into w for the perspective division. With near 1 and far 3, m[10]
    // is -2 and m[14] is -3, so z = -1 lands on -1 / 1 = -1 and z = -3 on 3 / 3 = 1, the ends of
    // the depth range.
    m[11] = -1;
    m[14] = -2 * zNear * zFar / deltaZ;
    m[15] = 0;
    seamFallbackState().top.MultMatrixd(m);
}

void rgbBlendGetIntegerv(GLenum pname, GLint* params) {
    // BlendFunc sets the colour and alpha factors alike, so the RGB query gives the factor the
    // older name asks for.
    if (pname == GL_BLEND_SRC) pname = GL_BLEND_SRC_RGB;
    if (pname == GL_BLEND_DST) pname = GL_BLEND_DST_RGB;
    seamFallbackState().base.GetIntegerv(pname, params);
}

void splitMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
    const GLApi& base = seamFallbackState().base;
    if (pname != GL_AMBIENT_AND_DIFFUSE) return base.Materialfv(face, pname, params);
    base.Materialfv(face, GL_AMBIENT, params);
    base.Materialfv(face, GL_DIFFUSE, params);
}

} // namespace

// The object is created at first use and stays at one address; loadGLApi resets its contents in
// place, so references to it remain valid.
GLFallbackState& seamFallbackState() {
    static GLFallbackState state;
    return state;
}

GLWorkarounds platformGLWorkarounds() {
#ifdef __EMSCRIPTEN__
    return {.attributesPerVertex = true,
            .splitAmbientAndDiffuse = true,
            .clampByBorder = true,
            .arraysFromFirst = true,
            .blendQueriesAsRgb = true};
#else
    return {};
#endif
}

const GLWorkarounds& currentGLWorkarounds() {
    return workarounds();
}

void restorePlatformGLWorkarounds() {
    workarounds() = platformGLWorkarounds();
}

GLApi loadGLApi(GLLoader load, const GLWorkarounds& w) {
    workarounds() = w;
    GLApi api{};
// Pastes the prefix onto the name, so MatrixMode is asked for as "glMatrixMode". A name taken as
// absent is left null without asking the loader, which brings in its replacement below.
#define DP_GL_LOAD(ret, name, params, args)                                                        \
    api.name =                                                                                     \
        isAbsent(w, "gl" #name) ? nullptr : reinterpret_cast<ret(*) params>(load("gl" #name));
#define DP_GLU_LOAD(ret, name, params, args)                                                       \
    api.name =                                                                                     \
        isAbsent(w, "glu" #name) ? nullptr : reinterpret_cast<ret(*) params>(load("glu" #name));
    DP_GL_FUNCTIONS(DP_GL_LOAD)
    DP_GLU_FUNCTIONS(DP_GLU_LOAD)
#undef DP_GL_LOAD
#undef DP_GLU_LOAD

    bool complete = true;
#define DP_GL_PRESENT(ret, name, params, args) complete = complete && api.name != nullptr;
    DP_GL_FUNCTIONS(DP_GL_PRESENT)
    DP_GLU_FUNCTIONS(DP_GL_PRESENT)
#undef DP_GL_PRESENT
    if (complete && !w.attributesPerVertex && !w.splitAmbientAndDiffuse && !w.blendQueriesAsRgb &&
        !w.clampByBorder && !w.arraysFromFirst)
        return api;

    GLFallbackState& s = seamFallbackState();
    // Drops the lists, followed state and clamped textures of any table installed before.
    s = GLFallbackState{};
    s.base = api;
    // A name with nothing to stand in for it does nothing rather than crash.
    const GLApi nothing = nullGLApi();
#define DP_GL_FILL(ret, name, params, args)                                                        \
    if (!s.base.name) s.base.name = nothing.name;
    DP_GL_FUNCTIONS(DP_GL_FILL)
    DP_GLU_FUNCTIONS(DP_GL_FILL)
#undef DP_GL_FILL

    GLApi top = s.base;
    // Tests `api`, since the gaps in `s.base` are already filled. If one of the six is missing all
    // are replaced, because names and contents kept by the driver would mean nothing to the
    // engine's own functions.
    if (!api.GenLists || !api.NewList || !api.EndList || !api.CallLists || !api.ListBase ||
        !api.DeleteLists) {
        top.GenLists = ownGenLists;
        top.NewList = ownNewList;
        top.EndList = ownEndList;
        top.CallLists = ownCallLists;
        top.ListBase = ownListBase;
        top.DeleteLists = ownDeleteLists;
        // Must be set before installStateFallbacks, which depends on whose lists are in use.
        s.ownLists = true;
    }
    if (!api.ColorMaterial) top.ColorMaterial = ownColorMaterial;
    if (!api.Materiali) top.Materiali = ownMateriali;
    if (!api.LookAt) top.LookAt = ownLookAt;
    if (!api.Perspective) top.Perspective = ownPerspective;
    if (w.splitAmbientAndDiffuse) top.Materialfv = splitMaterialfv;
    if (w.blendQueriesAsRgb) top.GetIntegerv = rgbBlendGetIntegerv;
    if (w.arraysFromFirst) {
        top.VertexPointer = followedVertexPointer;
        top.NormalPointer = followedNormalPointer;
        top.TexCoordPointer = followedTexCoordPointer;
        top.DrawArrays = drawArraysFromZero;
    }
    // These come after the replacements above because they build on what `top` holds by then.
    installPixelFallbacks(api, top);
    installStateFallbacks(api, w, top);
    // Last, so that the ring's own binds and uploads pass through the state followed.
    if (w.clampByBorder) installClampFallbacks(top);
    // Kept last, once every layer is in: the replacements read `top` when called, not when
    // installed.
    s.top = top;
    return top;
}

} // namespace dp
