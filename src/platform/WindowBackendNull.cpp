/*
 * Plays the window system from memory: each operation appends a line of text to a call log and
 * takes its result from a set of names told to fail, while events come from a queue that the test
 * and the backend itself both fill. Window size is shared state: creation sets it, and later
 * changes arrive through the queue, so a style switch shows in the drawable size only once its
 * Resize event has been polled.
 */
#include "platform/WindowBackendNull.h"

#include "platform/GL.h"

#include <cstring>

namespace dp {

namespace {

void noActiveTexture(GLenum) {}

// Extension entry points of the null context: harmless functions that do nothing.
void* nullProcAddress(const char* name) {
    // The null test must come first, since strcmp may not be given a null pointer.
    if (name && std::strcmp(name, "glActiveTextureARB") == 0)
        return reinterpret_cast<void*>(&noActiveTexture);
    return nullptr;
}

} // namespace

// The line is logged before the verdict, so a failing call still appears in `calls`. The operation
// is the text up to the first space: "setSwapInterval 1" fails when `failing` holds
// "setSwapInterval", and a line without a space is matched whole.
bool NullWindowBackend::record(const std::string& call) {
    calls.push_back(call);
    const std::string op = call.substr(0, call.find(' '));
    return failing.count(op) == 0;
}

bool NullWindowBackend::setFullscreenMode(std::int32_t width, std::int32_t height,
                                          std::int32_t bits) {
    const bool ok = record("setFullscreenMode " + std::to_string(width) + "x" +
                           std::to_string(height) + "x" + std::to_string(bits));
    return ok && fullscreenModes;
}

bool NullWindowBackend::choosePixelFormat(const PixelFormatRequest& request) {
    lastPixelFormat = request;
    return record("choosePixelFormat color " + std::to_string(request.colorBits) + " alpha " +
                  std::to_string(request.alphaBits) + " depth " +
                  std::to_string(request.depthBits) + " stencil " +
                  std::to_string(request.stencilBits) +
                  (request.doubleBuffer ? " double" : " single"));
}

const char* windowStyleName(WindowStyle style) {
    switch (style) {
    case WindowStyle::Fullscreen:
        return "fullscreen";
    case WindowStyle::DesktopFullscreen:
        return "desktop fullscreen";
    case WindowStyle::Windowed:
        break;
    }
    return "windowed";
}

bool NullWindowBackend::selectDisplay(std::int32_t index) {
    // record() stands first so that a refused index is logged too; with `displays` at 1 only index
    // 0 passes.
    return record("selectDisplay " + std::to_string(index)) && index >= 0 && index < displays;
}

bool NullWindowBackend::createWindow(const char* caption, std::int32_t width, std::int32_t height,
                                     WindowStyle style) {
    // The requested size is kept apart from the current one, so that leaving desktop full screen
    // can return to it.
    windowedWidth_ = width;
    windowedHeight_ = height;
    const bool desktop = style == WindowStyle::DesktopFullscreen;
    windowWidth_ = desktop ? desktopWidth : width;
    windowHeight_ = desktop ? desktopHeight : height;
    return record("createWindow '" + std::string(caption ? caption : "") + "' " +
                  std::to_string(width) + "x" + std::to_string(height) + " " +
                  windowStyleName(style));
}

bool NullWindowBackend::setWindowStyle(WindowStyle style) {
    // A refused switch queues no Resize, so the size stays as it was.
    if (!record(std::string("setWindowStyle ") + windowStyleName(style))) return false;
    const bool desktop = style == WindowStyle::DesktopFullscreen;
    WindowEvent resize;
    resize.type = WindowEventType::Resize;
    resize.width = desktop ? desktopWidth : windowedWidth_;
    resize.height = desktop ? desktopHeight : windowedHeight_;
    events.push_back(resize);
    return true;
}

bool NullWindowBackend::setSwapInterval(std::int32_t interval) {
    return record("setSwapInterval " + std::to_string(interval));
}

WindowBackend::ProcAddressFunction NullWindowBackend::procAddressFunction() {
    return &nullProcAddress;
}

void NullWindowBackend::drawableSize(std::int32_t& width, std::int32_t& height) {
    // The fixed width alone decides for both values: with it above 0, a fixed height left at 0 is
    // reported as 0.
    width = drawableWidth > 0 ? drawableWidth : windowWidth_;
    height = drawableWidth > 0 ? drawableHeight : windowHeight_;
}

bool NullWindowBackend::pollEvent(WindowEvent& event) {
    const auto pointerEvent = [](const WindowEvent& e) {
        return e.type == WindowEventType::MouseMove || e.type == WindowEventType::MouseButton ||
               e.type == WindowEventType::Wheel || e.type == WindowEventType::Text;
    };
    // Pointer events are dropped on reaching the front, not when pushed, so ones still queued are
    // delivered if pointer input is turned on first.
    while (!pointerInput && !events.empty() && pointerEvent(events.front()))
        events.pop_front();
    if (events.empty()) return false;
    event = events.front();
    events.pop_front();
    if (event.type == WindowEventType::Resize) {
        windowWidth_ = event.width;
        windowHeight_ = event.height;
    }
    return true;
}

void NullWindowBackend::postQuit() {
    record("postQuit");
    // Quit joins the back of the queue, so events already waiting are polled before it.
    events.push_back({WindowEventType::Quit});
}

void NullWindowBackend::swapBuffers() {
    ++swaps;
    if (recordSwaps) record("swapBuffers");
}

void NullWindowBackend::allowScreenSaver(bool allowed) {
    record(allowed ? "allowScreenSaver" : "blockScreenSaver");
}

void NullWindowBackend::pushKey(std::int32_t key, bool down) {
    WindowEvent event;
    event.type = down ? WindowEventType::KeyDown : WindowEventType::KeyUp;
    event.key = key;
    events.push_back(event);
}

} // namespace dp
