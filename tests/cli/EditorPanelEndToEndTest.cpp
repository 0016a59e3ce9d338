// The editor panel of edit mode under X11 (Xvfb), driven as an author drives it: the timeline
// strip's click, drag and wheel.
#include "support/LiveWindow.h"
#include "support/PlayerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace dp::test {
namespace {

// The editor panel under injected mouse events: a click at half the timeline strip's width seeks
// to the middle frame, a drag moves the picture with the pointer, the wheel zooms around it.
TEST_F(LiveWindow, EditorPanelStripSeeksDragsAndZooms) {
    std::ofstream(folder / "script.txt", std::ios::trunc)
        << "windowtitle \"" << title << "\"\n"
        << "windowsize 64, 48\n"
        << "duration 10000\n"
        << "declare \"Clear\", \"bg\"\n"
        << "show 0, bg, 0\n"
        << "slide 0, bg, \"colorR\", 0.0, 1.0, 10000\n";
    titlePrefix = true;
    Player player({"--edit", "--pause", "--windowed"}, folder);
    ASSERT_TRUE(player.started());
    const Window window = findWindow();
    ASSERT_NE(window, 0u) << player.finish(std::chrono::seconds(0)).err;
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    ASSERT_EQ(attributes.width, 64 + 340) << "the picture with the inspector beside it";
    ASSERT_EQ(attributes.height, 48 + 200) << "and the strip below";
    const int width = attributes.width;
    const int y = attributes.height - 30; // in the strip's lanes
    const std::string id = std::to_string(window);
    // The window the pointer acts on is the one on top (no window manager, a shared server).
    const auto xdotool = [&](const std::string& args) {
        XRaiseWindow(display, window);
        XSync(display, False);
        return std::system(("xdotool " + args).c_str());
    };
    const auto at = [&](int x) {
        return "mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y);
    };
    // The time the title shows once it is `expected` (or any time, for an empty one).
    const auto titleTime = [&](const std::string& expected) {
        std::string name;
        // An empty one is read for 5 s, as long as the title may take to follow.
        for (int i = 0; i < (expected.empty() ? 100 : kPolls); ++i) {
            name = property(window, "_NET_WM_NAME");
            if (!expected.empty() && name.find(" - " + expected) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::size_t mark = name.find(" - ");
        int minutes = 0, seconds = 0, ms = 0;
        if (mark == std::string::npos ||
            std::sscanf(name.c_str() + mark + 3, "%d:%d.%d", &minutes, &seconds, &ms) != 3)
            return -1;
        return (minutes * 60 + seconds) * 1000 + ms;
    };
    const auto pictureRed = [&] {
        XRaiseWindow(display, window);
        XSync(display, False);
        int w = 0, h = 0;
        const auto pixels = windowPixels(window, w, h);
        return pixels.empty() ? -1 : int(pixels[std::size_t((10 * w + 10) * 3)]);
    };

    // Tried again while another test's window may have lain over this one (a shared server).
    const auto until = [&](const std::string& actions, const std::string& expected) {
        int t = -1;
        for (int attempt = 0; attempt < 5 && t != std::stoi(expected.substr(3, 2)) * 1000 +
                                                      std::stoi(expected.substr(6, 3));
             ++attempt) {
            EXPECT_EQ(xdotool(actions), 0);
            t = titleTime(expected);
        }
        return t;
    };
    EXPECT_EQ(until(at(width / 2) + " click 1", "00:05.000"), 5000)
        << "half the strip: the middle frame";

    // The middle frame's red (half of 255), once no other window lies over this one.
    int redBefore = pictureRed();
    for (int i = 0; i < kPolls && (redBefore < 120 || redBefore > 136); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        redBefore = pictureRed();
    }
    EXPECT_EQ(until(at(width / 4) + " mousedown 1 sleep 0.3 " + at(width * 3 / 4) +
                        " sleep 0.3 mouseup 1",
                    "00:07.500"),
              7500)
        << "released at three quarters";
    // Until it is redder: a look while another window lies over this one reads its pixels.
    int redAfter = redBefore;
    for (int i = 0; i < kPolls && redAfter <= redBefore; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        redAfter = pictureRed();
    }
    EXPECT_GT(redAfter, redBefore) << "the picture followed (red slides up with time)";

    // Three steps in around the middle, then a click at three quarters lands nearer it. Tried
    // again while a step went to another test's window over this one: each try zooms in more.
    int zoomed = 7500;
    for (int attempt = 0; attempt < 5 && (zoomed <= 5000 || zoomed >= 7000); ++attempt) {
        EXPECT_EQ(xdotool(at(width / 2) + " click 4 click 4 click 4 sleep 0.3 " +
                          at(width * 3 / 4) + " click 1"),
                  0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        zoomed = titleTime("");
    }
    EXPECT_GT(zoomed, 5000);
    EXPECT_LT(zoomed, 7000) << "zoomed in: three quarters of the strip is nearer the middle";

    EXPECT_TRUE(pressEscape(window));
    const Outcome o = player.finish(std::chrono::seconds(20));
    EXPECT_EQ(o.status, 0) << o.err;
}

} // namespace
} // namespace dp::test
