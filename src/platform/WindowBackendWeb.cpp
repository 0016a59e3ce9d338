#include "platform/WindowBackendWeb.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstring>

// emscripten's own lookup of GL entry points, the emulated ones included (gl.c); its header
// does not declare it.
extern "C" void* emscripten_GetProcAddress(const char* name);
// The context's rounding made the desktop rasterizer's (web/library-glrounding.js); with
// `filtering`, its texture filter too, which costs a live run three quarters of its frame rate.
extern "C" void dp_gl_match_desktop_rounding(int filtering);

namespace dp {

namespace {

// DOM key codes are the desktop's virtual-key codes for every key the player reads.
std::int32_t keyOf(const EmscriptenKeyboardEvent& event) {
    const auto code = std::int32_t(event.keyCode);
    return code > 0 && code < 256 ? code : 0;
}

// The keys the player answers are not the page's: Space does not scroll, F12 opens no tools.
bool keyTaken(std::int32_t key) {
    switch (key) {
    case kKeyEscape:
    case kKeySpace:
    case kKeyF12:
    case kKeyTab:
    case kKeyPageUp:
    case kKeyPageDown:
    case kKeyHome:
    case kKeyLeft:
    case kKeyRight:
        return true;
    default:
        return false;
    }
}

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* event, void* user) {
    auto& backend = *static_cast<WindowBackendWeb*>(user);
    const std::int32_t key = keyOf(*event);
    if (key == 0) return EM_FALSE;
    WindowEvent queued;
    queued.key = key;
    if (type == EMSCRIPTEN_EVENT_KEYDOWN && key == 13 && event->altKey) {
        queued.type = WindowEventType::ToggleFullscreen;
    } else {
        queued.type =
            type == EMSCRIPTEN_EVENT_KEYDOWN ? WindowEventType::KeyDown : WindowEventType::KeyUp;
    }
    backend.queue(queued);
    if (type == EMSCRIPTEN_EVENT_KEYDOWN && backend.pointerInput() && event->key[0] != '\0' &&
        std::strlen(event->key) <= 4 && !event->ctrlKey && !event->metaKey) {
        // One character's UTF-8 (the named keys have longer names).
        WindowEvent text;
        text.type = WindowEventType::Text;
        std::strncpy(text.text, event->key, sizeof text.text - 1);
        backend.queue(text);
    }
    return keyTaken(key) ? EM_TRUE : EM_FALSE;
}

// Pointer positions in the canvas's pixels, however the page scales it.
void canvasPoint(const WindowBackendWeb& backend, double x, double y, std::int32_t& px,
                 std::int32_t& py) {
    int width = 0;
    int height = 0;
    double cssWidth = 0;
    double cssHeight = 0;
    emscripten_get_canvas_element_size(backend.canvas(), &width, &height);
    emscripten_get_element_css_size(backend.canvas(), &cssWidth, &cssHeight);
    px = std::int32_t(cssWidth > 0 ? x * width / cssWidth : x);
    py = std::int32_t(cssHeight > 0 ? y * height / cssHeight : y);
}

EM_BOOL onMouse(int type, const EmscriptenMouseEvent* event, void* user) {
    auto& backend = *static_cast<WindowBackendWeb*>(user);
    if (!backend.pointerInput()) return EM_FALSE;
    WindowEvent queued;
    canvasPoint(backend, event->targetX, event->targetY, queued.x, queued.y);
    if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) {
        queued.type = WindowEventType::MouseMove;
    } else {
        queued.type = WindowEventType::MouseButton;
        // The DOM's buttons are left, middle, right.
        queued.button = event->button == 1 ? 2 : event->button == 2 ? 1 : event->button;
        queued.pressed = type == EMSCRIPTEN_EVENT_MOUSEDOWN;
    }
    backend.queue(queued);
    return EM_TRUE;
}

EM_BOOL onWheel(int, const EmscriptenWheelEvent* event, void* user) {
    auto& backend = *static_cast<WindowBackendWeb*>(user);
    if (!backend.pointerInput()) return EM_FALSE;
    WindowEvent queued;
    queued.type = WindowEventType::Wheel;
    // A step a notch: 100 pixels, 3 lines or one page, as the browsers scroll.
    const double step = event->deltaMode == DOM_DELTA_PIXEL  ? 100.0
                        : event->deltaMode == DOM_DELTA_LINE ? 3.0
                                                             : 1.0;
    queued.wheelX = float(event->deltaX / step);
    queued.wheelY = float(-event->deltaY / step);
    backend.queue(queued);
    return EM_TRUE;
}

void listen(WindowBackendWeb* backend) {
    const char* canvas = backend->canvas();
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, backend, EM_TRUE, onKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, backend, EM_TRUE, onKey);
    emscripten_set_mousemove_callback(canvas, backend, EM_TRUE, onMouse);
    emscripten_set_mousedown_callback(canvas, backend, EM_TRUE, onMouse);
    emscripten_set_mouseup_callback(canvas, backend, EM_TRUE, onMouse);
    emscripten_set_wheel_callback(canvas, backend, EM_TRUE, onWheel);
}

void forget(const char* canvas) {
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
    emscripten_set_mousemove_callback(canvas, nullptr, EM_TRUE, nullptr);
    emscripten_set_mousedown_callback(canvas, nullptr, EM_TRUE, nullptr);
    emscripten_set_mouseup_callback(canvas, nullptr, EM_TRUE, nullptr);
    emscripten_set_wheel_callback(canvas, nullptr, EM_TRUE, nullptr);
}

// The OpenGL 1.1 emulation sets itself up for a context made on emscripten's SDL and GLUT path
// (Browser.createContext) only: a context made through html5.h gets the same set-up here, once
// it is current.
EM_JS(void, startGLEmulation, (), {
    Module.ctx = GLctx;
    Module.useWebGL = true;
    Browser.moduleContextCreatedCallbacks.forEach(function(callback) { callback(); });
});

void* procAddress(const char* name) {
    return emscripten_GetProcAddress(name);
}

} // namespace

WindowBackendWeb::~WindowBackendWeb() {
    deleteContext();
    destroyWindow();
}

bool WindowBackendWeb::fail(const char* what) {
    error_ = what;
    return false;
}

bool WindowBackendWeb::choosePixelFormat(const PixelFormatRequest& request) {
    format_ = request;
    return true;
}

bool WindowBackendWeb::createWindow(const char* title, std::int32_t width, std::int32_t height,
                                    WindowStyle) {
    if (width <= 0 || height <= 0) return fail("no such canvas size");
    if (emscripten_set_canvas_element_size(canvas_.c_str(), width, height) !=
        EMSCRIPTEN_RESULT_SUCCESS)
        return fail("the page has no canvas");
    setTitle(title);
    listen(this);
    hasWindow_ = true;
    return true;
}

bool WindowBackendWeb::destroyWindow() {
    if (!hasWindow_) return true;
    forget(canvas_.c_str());
    events_.clear();
    hasWindow_ = false;
    return true;
}

bool WindowBackendWeb::createContext() {
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = format_.alphaBits > 0;
    attributes.depth = format_.depthBits > 0;
    attributes.stencil = format_.stencilBits > 0;
    attributes.antialias = EM_FALSE;
    attributes.premultipliedAlpha = EM_FALSE;
    attributes.preserveDrawingBuffer = keepPicture_;
    // WebGL 2 where there is one (glBlitFramebuffer), else 1.
    attributes.majorVersion = 2;
    emulationStarted_ = false;
    context_ = emscripten_webgl_create_context(canvas_.c_str(), &attributes);
    if (context_ <= 0) {
        attributes.majorVersion = 1;
        context_ = emscripten_webgl_create_context(canvas_.c_str(), &attributes);
    }
    if (context_ <= 0) {
        context_ = 0;
        return fail("the browser gives no WebGL context");
    }
    return true;
}

bool WindowBackendWeb::makeCurrent() {
    if (context_ <= 0 ||
        emscripten_webgl_make_context_current(context_) != EMSCRIPTEN_RESULT_SUCCESS)
        return false;
    if (!emulationStarted_) {
        startGLEmulation();
        // A kept picture is a stepped frame, the capture's: filtered as the desktop filters.
        dp_gl_match_desktop_rounding(keepPicture_ ? 1 : 0);
    }
    emulationStarted_ = true;
    return true;
}

bool WindowBackendWeb::releaseCurrent() {
    return context_ <= 0 || emscripten_webgl_make_context_current(0) == EMSCRIPTEN_RESULT_SUCCESS;
}

bool WindowBackendWeb::deleteContext() {
    if (context_ <= 0) return true;
    // A kept picture stays on the canvas: the context is let go, not destroyed.
    const bool ok =
        keepPicture_ || emscripten_webgl_destroy_context(context_) == EMSCRIPTEN_RESULT_SUCCESS;
    context_ = 0;
    return ok;
}

WindowBackend::ProcAddressFunction WindowBackendWeb::procAddressFunction() {
    return procAddress;
}

void WindowBackendWeb::drawableSize(std::int32_t& width, std::int32_t& height) {
    int w = 0;
    int h = 0;
    emscripten_get_canvas_element_size(canvas_.c_str(), &w, &h);
    width = w;
    height = h;
}

bool WindowBackendWeb::pollEvent(WindowEvent& event) {
    if (events_.empty()) return false;
    event = events_.front();
    events_.pop_front();
    return true;
}

void WindowBackendWeb::postQuit() {
    WindowEvent quit;
    quit.type = WindowEventType::Quit;
    events_.push_back(quit);
}

void WindowBackendWeb::setTitle(const char* title) {
    emscripten_set_window_title(title ? title : "");
}

void WindowBackendWeb::queue(const WindowEvent& event) {
    // A bound, for a page left open in the background.
    if (events_.size() < 4096) events_.push_back(event);
}

std::int64_t WebTickSource::ticks() {
    return std::int64_t(emscripten_get_now() * 1000.0);
}

void runWebMainLoop(void (*frame)(void* user), void* user) {
    // 0 frames per second: the browser's animation frames; no infinite loop: the caller returns.
    emscripten_set_main_loop_arg(frame, user, 0, EM_FALSE);
}

void stopWebMainLoop() {
    emscripten_cancel_main_loop();
}

} // namespace dp
