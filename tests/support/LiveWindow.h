// The fixture of the tests that watch the player's window under X11 (Xvfb): it finds the window
// by its title, sends it keys, pointer events and a close request the way a window manager or
// xdotool does (XSendEvent to that window alone), reads its pixels, its names and the frame a
// capture writes. Skipped without a display or xdotool. Other tests' windows share the server (no
// window manager), so every look raises the window first and polls.
#pragma once

#include "platform/MessageBox.h"
#include "support/PlayerProcess.h"
#include "texture/Image.h"

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool, ...) would break gtest's own names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace dp::test {

class LiveWindow : public testing::Test {
  protected:
    // Looks at a window every 50 ms for up to 20 s: a loaded machine (the whole suite at once,
    // every player drawing with the software renderer) takes seconds for a first frame.
    static constexpr int kPolls = 400;

    void SetUp() override {
        const char* displayName = std::getenv("DISPLAY");
        if (!displayName || !*displayName) GTEST_SKIP() << "no DISPLAY";
        display = XOpenDisplay(nullptr);
        if (!display) GTEST_SKIP() << "cannot open DISPLAY " << displayName;
        // A window that vanished (its player ended early) fails the look at it, not the whole
        // program: Xlib's own handler exits at once, before the test can say what happened.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (std::system("xdotool version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
        folder = freshFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
        title = "demoplayer test " + std::to_string(::getpid()) + " " +
                testing::UnitTest::GetInstance()->current_test_info()->name();
        // One Clear in steel blue, (51, 102, 153) in 8-bit channels, from the first frame on.
        std::ofstream(folder / "script.txt") << "windowtitle \"" << title << "\"\n"
                                             << "declare \"Clear\", \"bg\"\n"
                                             << "setup bg, \"colorR\", 0.2\n"
                                             << "setup bg, \"colorG\", 0.4\n"
                                             << "setup bg, \"colorB\", 0.6\n"
                                             << "show 0, bg, 0\n";
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
        if (!folder.empty()) fs::remove_all(folder);
    }

    // The player's window once it is mapped, or 0 after 20 s (`title` begins its title). A search
    // gives up early when a window of another test vanishes while it walks the tree (an X error),
    // so it is retried.
    Window findWindow() {
        const std::string command = "timeout 5 xdotool search --sync --onlyvisible --name '^" +
                                    title + (titlePrefix ? "" : "$") + "' 2>/dev/null | head -n 1";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::FILE* p = popen(command.c_str(), "r");
            if (!p) return 0;
            char line[64] = {};
            const bool got = std::fgets(line, sizeof line, p) != nullptr;
            pclose(p);
            if (got) return Window(std::strtoul(line, nullptr, 10));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }

    // Asks the window to close, as a window manager does (WM_DELETE_WINDOW).
    bool closeWindow(Window window) {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = window;
        close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        const bool sent = XSendEvent(display, window, False, NoEventMask, &close) != 0;
        XFlush(display);
        return sent;
    }

    // Sends a key to the window itself with XSendEvent, as xdotool does to a window without
    // the focus. Never through XTEST: that presses the key in the server for whichever window
    // has the focus at that moment (another test's, as they share the server) and holds it down
    // until released, so that every window focused meanwhile sees it (SDL reads the key map on
    // focus) and an Escape ends another test's player.
    bool sendKey(Window window, KeySym key, bool release) {
        XKeyEvent event{};
        event.display = display;
        event.window = window;
        event.root = DefaultRootWindow(display);
        event.time = CurrentTime;
        event.x = event.y = event.x_root = event.y_root = 1;
        event.same_screen = True;
        event.keycode = XKeysymToKeycode(display, key);
        event.type = KeyPress;
        bool sent =
            XSendEvent(display, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&event)) != 0;
        if (release) {
            event.type = KeyRelease;
            sent = XSendEvent(display, window, True, KeyReleaseMask,
                              reinterpret_cast<XEvent*>(&event)) != 0 &&
                   sent;
        }
        XSync(display, False);
        return sent;
    }
    // The pointer's motion (with the left button held or not) and a button's press and release
    // at x, y of the window, by XSendEvent to it alone: the server's own pointer (XTEST) acts on
    // whichever window is on top there, another test's as often as this one under load.
    void pointer(Window window, int type, int x, int y, bool held = false,
                 unsigned button = Button1) {
        XEvent event{};
        if (type == MotionNotify) {
            XMotionEvent& m = event.xmotion;
            m.type = MotionNotify;
            m.display = display;
            m.window = window;
            m.root = DefaultRootWindow(display);
            m.time = CurrentTime;
            m.x = m.x_root = x;
            m.y = m.y_root = y;
            m.state = held ? Button1Mask : 0;
            m.same_screen = True;
        } else {
            XButtonEvent& b = event.xbutton;
            b.type = type;
            b.display = display;
            b.window = window;
            b.root = DefaultRootWindow(display);
            b.time = CurrentTime;
            b.x = b.x_root = x;
            b.y = b.y_root = y;
            b.button = button;
            b.state = type == ButtonRelease && button == Button1 ? Button1Mask : 0;
            b.same_screen = True;
        }
        const long mask = type == MotionNotify  ? PointerMotionMask | ButtonMotionMask
                          : type == ButtonPress ? ButtonPressMask
                                                : ButtonReleaseMask;
        XSendEvent(display, window, True, mask, &event);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Button4 is the wheel's step up, Button5 down.
    void click(Window window, int x, int y, unsigned button = Button1) {
        pointer(window, MotionNotify, x, y);
        pointer(window, ButtonPress, x, y, false, button);
        pointer(window, ButtonRelease, x, y, false, button);
    }
    // Pressed at from, moved in two steps to to, released there (on row y).
    void drag(Window window, int from, int to, int y) {
        pointer(window, MotionNotify, from, y);
        pointer(window, ButtonPress, from, y);
        pointer(window, MotionNotify, (from + to) / 2, y, true);
        pointer(window, MotionNotify, to, y, true);
        pointer(window, ButtonRelease, to, y);
    }

    // Escape, only the press: the window is gone before a release could reach it.
    bool pressEscape(Window window) { return sendKey(window, XK_Escape, false); }
    bool pressRight(Window window) { return sendKey(window, XK_Right, true); }

    // The window's pixel at its centre, as the X server shows it. Other tests' windows share
    // the server (no window manager): a look raises this one first, and a later look sees it
    // drawn again.
    bool centrePixel(Window window, int& r, int& g, int& b) {
        XRaiseWindow(display, window);
        XSync(display, False);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes)) return false;
        XImage* image = XGetImage(display, window, attributes.width / 2, attributes.height / 2, 1,
                                  1, AllPlanes, ZPixmap);
        if (!image) return false;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        r = int((pixel & image->red_mask) >> 16);
        g = int((pixel & image->green_mask) >> 8);
        b = int(pixel & image->blue_mask);
        XDestroyImage(image);
        return true;
    }

    // Polls until the window shows the script's colour; its first frames are black.
    void expectClearColour(Window window) {
        int r = -1, g = -1, b = -1;
        for (int i = 0; i < kPolls; ++i) {
            if (centrePixel(window, r, g, b) && r == 51 && g == 102 && b == 153) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "centre pixel (" << r << ", " << g << ", " << b << ")";
    }

    // The whole window as RGB rows, top first.
    std::vector<std::uint8_t> windowPixels(Window window, int& width, int& height) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes)) return {};
        width = attributes.width;
        height = attributes.height;
        XImage* image =
            XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image) return {};
        std::vector<std::uint8_t> rgb;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                rgb.push_back(std::uint8_t((pixel & image->red_mask) >> 16));
                rgb.push_back(std::uint8_t((pixel & image->green_mask) >> 8));
                rgb.push_back(std::uint8_t(pixel & image->blue_mask));
            }
        XDestroyImage(image);
        return rgb;
    }

    // The title's time in ms once `done` holds for it, or after `polls` looks 50 ms apart (-1
    // when it shows none).
    template <typename Done> int titleTime(Window window, std::string& name, int polls, Done done) {
        for (int i = 0; i < polls; ++i) {
            name = property(window, "_NET_WM_NAME");
            if (done(name)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::size_t mark = name.find(" - ");
        int minutes = 0, seconds = 0, ms = 0;
        if (mark == std::string::npos ||
            std::sscanf(name.c_str() + mark + 3, "%d:%d.%d", &minutes, &seconds, &ms) != 3)
            return -1;
        return (minutes * 60 + seconds) * 1000 + ms;
    }

    // A text property of the window, as its bytes.
    std::string property(Window window, const char* atomName) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display, window, XInternAtom(display, atomName, False), 0, 1024,
                               False, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            text.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        return text;
    }

    // The first frame of --capture OUTDIR --from MS run in `dir`, as RGB rows (empty on failure).
    std::vector<std::uint8_t> capturedFrame(int ms, const fs::path& dir,
                                            const std::vector<std::string>& extra = {}) {
        const fs::path out = folder / ("capture-" + std::to_string(ms));
        std::vector<std::string> args = {"--capture",        out.string(), "--from",
                                         std::to_string(ms), "--to",       std::to_string(ms + 10),
                                         "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(dir.string());
        Player capture(args, folder);
        EXPECT_EQ(capture.finish(std::chrono::seconds(60)).status, 0);
        dp::MessageLayer messages;
        const std::string png = slurp(out / "frame-000000.png");
        const auto image = dp::decodeImage(reinterpret_cast<const std::uint8_t*>(png.data()),
                                           png.size(), messages);
        std::vector<std::uint8_t> rgb;
        if (image && image->bitsPerPixel == 24)
            rgb.assign(image->pixels.get(),
                       image->pixels.get() + std::size_t(image->width) * image->height * 3);
        return rgb;
    }

    // Polls (up to 20 s) until the window shows `expected`. Other tests' windows share the server
    // (no window manager): each look raises this one first, and the player draws it again.
    bool shows(Window window, const std::vector<std::uint8_t>& expected) {
        int width = 0, height = 0;
        for (int i = 0; i < kPolls; ++i) {
            XRaiseWindow(display, window);
            XSync(display, False);
            if (i > 0 && windowPixels(window, width, height) == expected) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    Display* display = nullptr;
    fs::path folder;
    std::string title;
    bool titlePrefix = false;
};

} // namespace dp::test
