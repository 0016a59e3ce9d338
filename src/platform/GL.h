// The one seam through which every OpenGL and GLU call of the engine passes.
//
// `gl` is a table of function pointers. At start-up it points at the real library; a test swaps
// in a recording table (tests/support/GLRecorder.h) and asserts the exact calls without a
// display. Call sites read `gl.Enable(GL_BLEND)`, `gl.Perspective(45, a, 0.1f, 90)`.
//
// To use a new GL function, add one line to DP_GL_FUNCTIONS (or DP_GLU_FUNCTIONS): return type,
// name without the gl/glu prefix, parameter list, argument list.
#pragma once

// Describes each GL entry point once, as a row X(ret, name, params, args), and lets macros turn
// the rows into code. GLApi expands every list into function-pointer members, and GL.cpp expands
// the same lists again to fill them. The list a row stands in decides where its pointer comes
// from: the first two lists are taken from the linked libraries, the others are fetched by name,
// so loadGLExtensions and loadGLFramebufferFunctions have to run before those members are called
// on the real library. This define must precede the GL includes, since it makes glext.h declare
// its prototypes.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

namespace dp {

#define DP_GL_FUNCTIONS(X)                                                                         \
    X(void, AlphaFunc, (GLenum func, GLclampf ref), (func, ref))                                   \
    X(void, Begin, (GLenum mode), (mode))                                                          \
    X(void, BindTexture, (GLenum target, GLuint texture), (target, texture))                       \
    X(void, BlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor))                       \
    X(void, CallLists, (GLsizei n, GLenum type, const GLvoid* lists), (n, type, lists))            \
    X(void, Clear, (GLbitfield mask), (mask))                                                      \
    X(void, ClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a))            \
    X(void, ClearDepth, (GLclampd depth), (depth))                                                 \
    X(void, Color3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b))                                 \
    X(void, Color4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))                   \
    X(void, ColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))         \
    X(void, ColorMaterial, (GLenum face, GLenum mode), (face, mode))                               \
    X(void, ColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer),        \
      (size, type, stride, pointer))                                                               \
    X(void, CopyTexSubImage2D,                                                                     \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width,  \
       GLsizei height),                                                                            \
      (target, level, xoffset, yoffset, x, y, width, height))                                      \
    X(void, DeleteLists, (GLuint list, GLsizei range), (list, range))                              \
    X(void, DeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))                    \
    X(void, DepthFunc, (GLenum func), (func))                                                      \
    X(void, DepthMask, (GLboolean flag), (flag))                                                   \
    X(void, Disable, (GLenum cap), (cap))                                                          \
    X(void, DisableClientState, (GLenum array), (array))                                           \
    X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))           \
    X(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices),        \
      (mode, count, type, indices))                                                                \
    X(void, Enable, (GLenum cap), (cap))                                                           \
    X(void, EnableClientState, (GLenum array), (array))                                            \
    X(void, End, (), ())                                                                           \
    X(void, EndList, (), ())                                                                       \
    X(void, Finish, (), ())                                                                        \
    X(void, Flush, (), ())                                                                         \
    X(GLuint, GenLists, (GLsizei range), (range))                                                  \
    X(void, GenTextures, (GLsizei n, GLuint * textures), (n, textures))                            \
    X(void, GetBooleanv, (GLenum pname, GLboolean * params), (pname, params))                      \
    X(GLenum, GetError, (), ())                                                                    \
    X(void, GetFloatv, (GLenum pname, GLfloat * params), (pname, params))                          \
    X(void, GetIntegerv, (GLenum pname, GLint * params), (pname, params))                          \
    X(void, GetMaterialfv, (GLenum face, GLenum pname, GLfloat * params), (face, pname, params))   \
    X(const GLubyte*, GetString, (GLenum name), (name))                                            \
    X(void, Hint, (GLenum target, GLenum mode), (target, mode))                                    \
    X(GLboolean, IsEnabled, (GLenum cap), (cap))                                                   \
    X(void, LineWidth, (GLfloat width), (width))                                                   \
    X(void, ListBase, (GLuint base), (base))                                                       \
    X(void, LoadIdentity, (), ())                                                                  \
    X(void, Materialfv, (GLenum face, GLenum pname, const GLfloat* params), (face, pname, params)) \
    X(void, Materiali, (GLenum face, GLenum pname, GLint param), (face, pname, param))             \
    X(void, MatrixMode, (GLenum mode), (mode))                                                     \
    X(void, MultMatrixd, (const GLdouble* m), (m))                                                 \
    X(void, MultMatrixf, (const GLfloat* m), (m))                                                  \
    X(void, NewList, (GLuint list, GLenum mode), (list, mode))                                     \
    X(void, Normal3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                \
    X(void, NormalPointer, (GLenum type, GLsizei stride, const GLvoid* pointer),                   \
      (type, stride, pointer))                                                                     \
    X(void, Ortho,                                                                                 \
      (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,               \
       GLdouble zFar),                                                                             \
      (left, right, bottom, top, zNear, zFar))                                                     \
    X(void, PixelStorei, (GLenum pname, GLint param), (pname, param))                              \
    X(void, PixelTransferf, (GLenum pname, GLfloat param), (pname, param))                         \
    X(void, PopAttrib, (), ())                                                                     \
    X(void, PopMatrix, (), ())                                                                     \
    X(void, PushAttrib, (GLbitfield mask), (mask))                                                 \
    X(void, PushMatrix, (), ())                                                                    \
    X(void, ReadBuffer, (GLenum mode), (mode))                                                     \
    X(void, ReadPixels,                                                                            \
      (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,                \
       GLvoid * pixels),                                                                           \
      (x, y, width, height, format, type, pixels))                                                 \
    X(void, Rotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z), (angle, x, y, z))           \
    X(void, Scalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                  \
    X(void, Scissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))     \
    X(void, ShadeModel, (GLenum mode), (mode))                                                     \
    X(void, TexCoord2f, (GLfloat s, GLfloat t), (s, t))                                            \
    X(void, TexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer),     \
      (size, type, stride, pointer))                                                               \
    X(void, TexEnvi, (GLenum target, GLenum pname, GLint param), (target, pname, param))           \
    X(void, TexImage2D,                                                                            \
      (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,            \
       GLint border, GLenum format, GLenum type, const GLvoid* pixels),                            \
      (target, level, internalFormat, width, height, border, format, type, pixels))                \
    X(void, TexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))     \
    X(void, Translated, (GLdouble x, GLdouble y, GLdouble z), (x, y, z))                           \
    X(void, Translatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                              \
    X(void, Vertex2f, (GLfloat x, GLfloat y), (x, y))                                              \
    X(void, Vertex2i, (GLint x, GLint y), (x, y))                                                  \
    X(void, Vertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                \
    X(void, Vertex3i, (GLint x, GLint y, GLint z), (x, y, z))                                      \
    X(void, VertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer),       \
      (size, type, stride, pointer))                                                               \
    X(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))

#define DP_GLU_FUNCTIONS(X)                                                                        \
    X(GLint, Build2DMipmaps,                                                                       \
      (GLenum target, GLint internalFormat, GLsizei width, GLsizei height, GLenum format,          \
       GLenum type, const void* data),                                                             \
      (target, internalFormat, width, height, format, type, data))                                 \
    X(void, LookAt,                                                                                \
      (GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centerX, GLdouble centerY,            \
       GLdouble centerZ, GLdouble upX, GLdouble upY, GLdouble upZ),                                \
      (eyeX, eyeY, eyeZ, centerX, centerY, centerZ, upX, upY, upZ))                                \
    X(void, Ortho2D, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top),               \
      (left, right, bottom, top))                                                                  \
    X(void, Perspective, (GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar),          \
      (fovy, aspect, zNear, zFar))

// Extension entry points, fetched at run time once a context exists (GLWindow::checkExtensions);
// null until then.
#define DP_GL_EXTENSION_FUNCTIONS(X) X(void, ActiveTextureARB, (GLenum texture), (texture))

// Framebuffer objects (GL_ARB_framebuffer_object), fetched with the extensions but optional:
// without them the picture is drawn straight into the window (PresentationFramebuffer.h).
#define DP_GL_FRAMEBUFFER_FUNCTIONS(X)                                                             \
    X(void, GenFramebuffers, (GLsizei n, GLuint * names), (n, names))                              \
    X(void, DeleteFramebuffers, (GLsizei n, const GLuint* names), (n, names))                      \
    X(void, BindFramebuffer, (GLenum target, GLuint name), (target, name))                         \
    X(GLenum, CheckFramebufferStatus, (GLenum target), (target))                                   \
    X(void, GenRenderbuffers, (GLsizei n, GLuint * names), (n, names))                             \
    X(void, DeleteRenderbuffers, (GLsizei n, const GLuint* names), (n, names))                     \
    X(void, BindRenderbuffer, (GLenum target, GLuint name), (target, name))                        \
    X(void, RenderbufferStorage, (GLenum target, GLenum format, GLsizei width, GLsizei height),    \
      (target, format, width, height))                                                             \
    X(void, FramebufferRenderbuffer,                                                               \
      (GLenum target, GLenum attachment, GLenum renderbufferTarget, GLuint renderbuffer),          \
      (target, attachment, renderbufferTarget, renderbuffer))                                      \
    X(void, BlitFramebuffer,                                                                       \
      (GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1,  \
       GLint dstY1, GLbitfield mask, GLenum filter),                                               \
      (srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter))

// Entry points that only some features use, fetched with the extensions but not required: null
// when the driver lacks them (buffer objects, for a read-back that overlaps the next frame).
#define DP_GL_OPTIONAL_FUNCTIONS(X)                                                                \
    X(void, BindBuffer, (GLenum target, GLuint buffer), (target, buffer))                          \
    X(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage),          \
      (target, size, data, usage))                                                                 \
    X(void, DeleteBuffers, (GLsizei n, const GLuint* buffers), (n, buffers))                       \
    X(void, GenBuffers, (GLsizei n, GLuint * buffers), (n, buffers))                               \
    X(void*, MapBuffer, (GLenum target, GLenum access), (target, access))                          \
    X(GLboolean, UnmapBuffer, (GLenum target), (target))

// A plain struct of raw function pointers that owns nothing, so assigning a whole GLApi to `gl`
// redirects every later call made through it. A member can hold a function or a lambda without
// captures, which means a replacement that records calls must keep its records outside the table.
// Create one with braces, as GL.cpp does: without them a local table's pointers are indeterminate,
// not null. Calling a null member is undefined, so test an optional one before use; for the
// framebuffer set, GLWindow keeps the load result in framebuffersAvailable_. Nothing synchronises
// the table, so it must not be changed while another thread calls through it.
struct GLApi {
#define DP_GL_MEMBER(ret, name, params, args) ret(*name) params;
    DP_GL_FUNCTIONS(DP_GL_MEMBER)
    DP_GLU_FUNCTIONS(DP_GL_MEMBER)
    DP_GL_EXTENSION_FUNCTIONS(DP_GL_MEMBER)
    DP_GL_FRAMEBUFFER_FUNCTIONS(DP_GL_MEMBER)

    DP_GL_OPTIONAL_FUNCTIONS(DP_GL_MEMBER)
#undef DP_GL_MEMBER
};

// The table every call goes through.
extern GLApi gl;

// The table of the real library (extension entries as last fetched), with the seam's own
// implementations where the platform lacks one (GLFallbacks.h). Also makes the platform's
// workarounds the current ones again after a test's table.
GLApi realGLApi();

// A table whose every entry does nothing and returns zero; GetString reports the two required
// extensions. For benchmarks and fuzzers that need the engine's work without a context.
GLApi nullGLApi();

// Sets the alpha of the bound framebuffer to 1 and leaves its colour (new buffers after a
// resize); the scissor test and colour state are as before.
void fillAlphaOpaque();

// Fetches the extension and optional entry points with `getProcAddress` into `gl` (and into
// what realGLApi() returns from then on); a name the current workarounds take as absent is not
// asked for. Without glActiveTextureARB, GL 1.3's glActiveTexture stands in. Returns false when
// an extension entry is missing; a missing optional one stays null.
bool loadGLExtensions(void* (*getProcAddress)(const char* name));

// The same for the framebuffer-object entry points; false (and all of them null) when one is
// missing.
bool loadGLFramebufferFunctions(void* (*getProcAddress)(const char* name));

} // namespace dp
