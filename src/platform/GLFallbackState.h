// What the seam's own GL implementations keep between calls (GLFallbacks.h). One set for the
// process, as the table it stands behind is one: loadGLApi starts it afresh.
#pragma once

#include "platform/GL.h"
#include "platform/GLFallbacks.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dp {

// The state an attribute push saves, as the calls through the seam have set it since the
// table was installed (GL's initial values before that). Only what our code changes between a
// push and its pop; a field marked unknown is not restored.
struct GLTrackedState {
    std::vector<std::pair<GLenum, bool>> caps; // every capability switched so far
    GLenum blendSrc = GL_ONE, blendDst = GL_ZERO;
    GLenum alphaFunc = GL_ALWAYS;
    GLclampf alphaRef = 0;
    GLboolean colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLclampf clearColor[4] = {0, 0, 0, 0};
    GLenum depthFunc = GL_LESS;
    GLboolean depthMask = GL_TRUE;
    GLfloat lineWidth = 1;
    GLenum shadeModel = GL_SMOOTH;
    GLenum colorMaterialFace = GL_FRONT_AND_BACK, colorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
    GLuint texture = 0; // bound to GL_TEXTURE_2D of the active unit (our scenes use unit 0)
    GLint texEnvMode = GL_MODULATE;
    GLuint listBase = 0;
    GLint scissor[4] = {};
    bool scissorKnown = false;
    GLint viewport[4] = {};
    bool viewportKnown = false;
    // Current values.
    GLfloat colour[4] = {1, 1, 1, 1};
    GLfloat normal[3] = {0, 0, 1};
    GLfloat texCoord[2] = {0, 0};
};

// One vertex of a glBegin/glEnd with the values current at it.
struct GLCorner {
    GLfloat position[3];
    bool twoD;
    GLfloat texCoord[2];
    GLfloat normal[3];
    GLfloat colour[4];
};

// A texture's wrap modes and filter as set, and the size of its inside when it is stored with a
// ring for GL_CLAMP (0: stored as given).
struct GLClampTexture {
    GLint wrapS = GL_REPEAT, wrapT = GL_REPEAT;
    GLint minFilter = GL_NEAREST_MIPMAP_LINEAR;
    GLsizei width = 0, height = 0;
};

struct GLFallbackState {
    GLApi base{}; // the loader's entry points, each missing one doing nothing
    GLApi top{};  // the table installed
    bool ownLists = false;

    // Display lists.
    std::unordered_map<GLuint, std::vector<std::function<void()>>> lists;
    GLuint nextList = 1;
    GLuint compiling = 0;
    bool compileAndExecute = false;
    GLApi outsideList{}; // the table while no list is compiled

    GLTrackedState current;
    std::vector<std::pair<GLbitfield, GLTrackedState>> attribStack;

    // The glBegin/glEnd being gathered (attributesPerVertex).
    bool inBlock = false;
    GLenum blockMode = 0;
    bool blockNormal = false, blockColour = false;
    std::vector<GLCorner> corners;

    // GL_CLAMP by a ring (clampByBorder).
    GLApi clampNext{}; // what the ring's wrappers hand on to
    std::unordered_map<GLuint, GLClampTexture> clampTextures;
    GLuint clampBound = 0;
    GLenum matrixMode = GL_MODELVIEW;
    GLsizei matrixWidth = 0, matrixHeight = 0; // the inside the texture matrix is set for

    // Pixel transfer: scale and bias of red, green, blue, alpha.
    GLfloat scale[4] = {1, 1, 1, 1};
    GLfloat bias[4] = {0, 0, 0, 0};

    // The client arrays last pointed at (arraysFromFirst): size (3 for the normals), type,
    // stride as given, pointer.
    struct ClientArray {
        GLint size = 0;
        GLenum type = GL_FLOAT;
        GLsizei stride = 0;
        const GLvoid* pointer = nullptr;
    };
    ClientArray vertexArray, normalArray, texCoordArray;
};

GLFallbackState& seamFallbackState();

// Pixel transfer and mipmaps where `loaded` lacks them (GLPixelFallbacks.cpp).
void installPixelFallbacks(const GLApi& loaded, GLApi& top);
// GL_CLAMP by a ring around the texture, over what `top` does so far (GLClampFallbacks.cpp).
void installClampFallbacks(GLApi& top);
// The attribute stack where `loaded` lacks it (or the lists are the seam's own), the values
// sent per vertex, and the following of the state both need (GLStateFallbacks.cpp).
void installStateFallbacks(const GLApi& loaded, const GLWorkarounds& workarounds, GLApi& top);

} // namespace dp
