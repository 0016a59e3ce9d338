// The seam's own implementations of the GL entry points a platform lacks, and its ways round
// what a platform applies wrongly (the browser's GL is WebGL behind emscripten's emulation of
// the fixed-function pipeline).
//
// The table is filled by name from a loader. Where the loader gives no function, the seam
// installs one built on what is there: display lists recorded as the calls they hold and
// replayed, an attribute stack of the state our code changes between a push and its pop (every
// such call goes through the seam, which follows it), colour material and Materiali on
// glMaterialfv, pixel-transfer scale and bias applied on the CPU before an upload, and box-
// filtered mipmaps. Natively every name is there and the table is the library's, call for call;
// a test hides names (`absent`) to draw through the seam's own path on a real driver.
#pragma once

#include "platform/GL.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace dp {

struct GLWorkarounds {
    // Every vertex of a glBegin/glEnd carries the texture coordinate current at it, and the
    // normal and the colour where the block gives any: the browser's emulation takes a value
    // given inside a block as part of one vertex only, and one given outside a block (a normal, a
    // texture coordinate) as stray vertex data. Such values given outside a block are kept by
    // the seam for the next one.
    bool attributesPerVertex = false;
    // glMaterialfv(GL_AMBIENT_AND_DIFFUSE) as a GL_AMBIENT and a GL_DIFFUSE call (the browser's
    // emulation throws on the pair).
    bool splitAmbientAndDiffuse = false;
    // GL_CLAMP, which WebGL refuses (leaving GL_REPEAT), by a ring of the border colour around
    // a texture clamped on both axes (without mipmaps) and a texture matrix; any other use of
    // GL_CLAMP becomes GL_CLAMP_TO_EDGE.
    bool clampByBorder = false;
    // glDrawArrays from a first vertex other than 0 as one from 0 with the vertex, normal and
    // texture-coordinate arrays moved on to it: the browser's emulation gathers separate client
    // arrays from their start, whatever the first vertex, and draws what lies past them.
    bool arraysFromFirst = false;
    // glGetIntegerv of GL_BLEND_SRC and GL_BLEND_DST asked as GL_BLEND_SRC_RGB and
    // GL_BLEND_DST_RGB (the same factors while no separate alpha blend is set): the browser's
    // answers 0 to the first two.
    bool blendQueriesAsRgb = false;
    // Names taken as absent whatever the loader returns, here and in the extension fetch
    // (loadGLExtensions): a test's stand-in for a platform without them.
    bool (*absent)(const char* name) = nullptr;
};

using GLLoader = void* (*)(const char* name);

// The workarounds of the platform this program is built for: none natively, both flags in the
// browser.
GLWorkarounds platformGLWorkarounds();

// The names the browser's GL lacks (with their gl/glu prefix): not linked there, hidden natively
// to draw as there.
inline constexpr std::string_view kAbsentInBrowser[] = {
    "glGenLists",
    "glNewList",
    "glEndList",
    "glCallLists",
    "glListBase",
    "glDeleteLists",
    "glPushAttrib",
    "glPopAttrib",
    "glColorMaterial",
    "glMateriali",
    "glGetMaterialfv",
    "glPixelTransferf",
    "gluBuild2DMipmaps",
    "glActiveTextureARB",
    "glMapBuffer",
    "glUnmapBuffer",
    "glBlitFramebuffer",
    // Linked, but wrong: the emulation's gluLookAt writes its matrix into a scratch array and
    // leaves the current one as it was, and its gluPerspective replaces the current matrix
    // where GLU multiplies it.
    "gluLookAt",
    "gluPerspective",
};
constexpr bool absentInBrowser(std::string_view name) {
    return std::find(std::begin(kAbsentInBrowser), std::end(kAbsentInBrowser), name) !=
           std::end(kAbsentInBrowser);
}
// The same as a GLWorkarounds::absent.
inline bool hiddenAsInBrowser(const char* name) {
    return absentInBrowser(name);
}

// The entry points this program links, by name ("glBegin", "gluPerspective"); null for one the
// platform lacks.
void* linkedGLFunction(const char* name);

// The core and GLU entry points from `load`, the seam's own for each one it does not give (a
// name with nothing to build on does nothing), and the workarounds' wrappers. Starts afresh the
// state the seam's own implementations keep (lists, attribute stack, current values): install
// the table before the context's first call. With every name given and no workaround it is the
// loader's table, untouched.
GLApi loadGLApi(GLLoader load, const GLWorkarounds& workarounds);

// The workarounds the last loadGLApi was given (the extension fetch asks for `absent`).
const GLWorkarounds& currentGLWorkarounds();
// Makes them the platform's again (after a test's table), without touching the seam's state.
void restorePlatformGLWorkarounds();

} // namespace dp
