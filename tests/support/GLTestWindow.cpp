#include "support/GLTestWindow.h"

#include "platform/GL.h"
#include "platform/GLStateCache.h"
#include "texture/TextureServer.h"

#include <SDL.h>

#include <cstring>
#include <ostream>

namespace dp::test {

std::string toString(const Rgb& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

void PrintTo(const Rgb& c, std::ostream* os) {
    *os << toString(c);
}

namespace {

void* procAddress(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

} // namespace

GLTestWindow::GLTestWindow(int width, int height) : w(width), h(height) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        reason = std::string("no video: ") + SDL_GetError();
        return;
    }
    videoStarted = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) {
        reason = std::string("no x11 display (driver ") + (driver ? driver : "none") + ")";
        return;
    }
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    window = SDL_CreateWindow("test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window) {
        reason = std::string("no window: ") + SDL_GetError();
        return;
    }
    context = SDL_GL_CreateContext(window);
    if (!context) {
        reason = std::string("no GL context: ") + SDL_GetError();
        return;
    }
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_SetSwapInterval(0);
    gl = realGLApi();
    loadGLExtensions(&procAddress);
    glState().clear();
    textureBindings().forget();
}

GLTestWindow::~GLTestWindow() {
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Nothing is bound or enabled in the next context either.
    glState().clear();
    textureBindings().forget();
}

void GLTestWindow::applyStartState() {
    gl.Viewport(0, 0, w, h);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Perspective(45.0, double(w) / double(h), double(0.1f), 90.0);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();

    textureBindings().forget();
    GLStateCache& state = glState();
    state.clear();
    state.enableCap(GL_TEXTURE_2D);
    gl.ShadeModel(GL_SMOOTH);
    gl.ClearColor(0, 0, 0, 1);
    gl.ClearDepth(1.0);
    state.enableCap(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LEQUAL);
    gl.Hint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    state.enableCap(GL_COLOR_MATERIAL);
    gl.ColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    gl.Materiali(GL_FRONT_AND_BACK, GL_SHININESS, 128);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE);
    state.enableCap(GL_BLEND);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

Rgb GLTestWindow::readPixel(int x, int y) const {
    std::uint8_t px[4] = {};
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadBuffer(GL_BACK);
    gl.ReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
    return {px[0], px[1], px[2]};
}

std::vector<std::uint8_t> GLTestWindow::readAll() const {
    std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h) * 3);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadBuffer(GL_BACK);
    gl.ReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    return out;
}

void GLTestWindow::swap() {
    SDL_GL_SwapWindow(window);
}

int GLTestWindow::alphaBits() const {
    GLint bits = 0;
    gl.GetIntegerv(GL_ALPHA_BITS, &bits);
    return bits;
}

} // namespace dp::test
