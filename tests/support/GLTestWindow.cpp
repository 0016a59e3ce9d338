/*
 * Opens a real GL window for pixel tests and reads its back buffer as RGB. The constructor first
 * checks that SDL runs on X11, then sets the window's options and creates it; a failure at either
 * step leaves the reason text filled and the window marked as not opened. Drawing and reading make
 * sense only after a successful open, and pixels must be read before the swap.
 */
#include "support/GLTestWindow.h"

#include "platform/GL.h"
#include "support/MessageRecorder.h"

#include <SDL.h>

#include <cstring>
#include <ostream>
#include <utility>

namespace dp::test {

std::string toString(const Rgb& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

void PrintTo(const Rgb& c, std::ostream* os) {
    *os << toString(c);
}

namespace {

// Empty when SDL offers a real X11 display, else why not. The first success keeps SDL's video
// (and so one X connection) open for the rest of the process: Xvfb resets itself whenever its
// last client leaves, and a window opened during that reset finds no display.
std::string whyNoX11() {
    // Only success is remembered, so after a failure the next window probes again.
    static bool held = false;
    if (held) return {};
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::string("no video: ") + SDL_GetError();
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) {
        held = true;
        return {};
    }
    const std::string why =
        std::string("no x11 display (driver ") + (driver ? driver : "none") + ")";
    // Balances the init above, since SDL counts them; the text is built first because it uses
    // SDL's driver string.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return why;
}

} // namespace

GLTestWindow::GLTestWindow(int width, int height, GLStateCache& glState,
                           std::function<void()> forgetTextureBindings, bool opaqueAlpha)
    : window(std::make_unique<GLWindow>(backend, ticks, glState, messages)) {
    reason = whyNoX11();
    if (!reason.empty()) return;
    window->setVsync(false);
    window->setOpaqueAlpha(opaqueAlpha);
    window->setForgetTextureBindings(std::move(forgetTextureBindings));
    gl = realGLApi();
    MessageRecorder recorder(messages);
    if (!window->create("test", width, height, 32, false)) {
        reason = std::string("no GL window: ") + backend.lastError();
        // Reads like "no GL window: error; first message; second message".
        for (const RecordedMessage& m : recorder.messages)
            reason += "; " + m.text;
        window->kill();
        return;
    }
    opened = true;
}

GLTestWindow::~GLTestWindow() {
    // A failed creation was already killed in the constructor.
    if (opened) {
        MessageRecorder recorder(messages);
        window->kill();
    }
}

void GLTestWindow::applyStartState() {
    window->show();
}

Rgb GLTestWindow::readPixel(int x, int y) const {
    std::uint8_t px[4] = {};
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadBuffer(GL_BACK);
    gl.ReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
    return {px[0], px[1], px[2]};
}

std::vector<std::uint8_t> GLTestWindow::readAll() const {
    std::vector<std::uint8_t> out(std::size_t(window->width()) * std::size_t(window->height()) * 3);
    // With GL's default alignment of 4, rows are padded: a width of 5 needs 15 bytes but would
    // take 16, overrunning the buffer.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadBuffer(GL_BACK);
    gl.ReadPixels(0, 0, window->width(), window->height(), GL_RGB, GL_UNSIGNED_BYTE, out.data());
    return out;
}

// The back buffer's contents are undefined afterwards.
void GLTestWindow::swap() {
    window->swapBuffers();
}

int GLTestWindow::alphaBits() const {
    GLint bits = 0;
    gl.GetIntegerv(GL_ALPHA_BITS, &bits);
    return bits;
}

} // namespace dp::test
