// The editor panel of edit mode under X11 (Xvfb), driven as an author drives it: the timeline
// strip's click, drag and wheel; the go-to field typed into; the module's order and row against
// libopenmpt's own playback; a held value, its Copy line written into the script and reloaded.
#include "support/LiveWindow.h"
#include "support/PlayerProcess.h"

#include <X11/XKBlib.h>
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
    // The time the title shows once it is `expected` (or any time, for an empty one).
    const auto titleTime = [&](const std::string& expected) {
        std::string name;
        // An empty one is read for 5 s, as long as the title may take to follow.
        return LiveWindow::titleTime(
            window, name, expected.empty() ? 100 : kPolls, [&](const std::string& n) {
                return !expected.empty() && n.find(" - " + expected) != std::string::npos;
            });
    };
    const auto pictureRed = [&] {
        XRaiseWindow(display, window);
        XSync(display, False);
        int w = 0, h = 0;
        const auto pixels = windowPixels(window, w, h);
        return pixels.empty() ? -1 : int(pixels[std::size_t((10 * w + 10) * 3)]);
    };

    // Tried again while another test's window may have lain over this one (a shared server).
    const auto until = [&](const auto& actions, const std::string& expected) {
        int t = -1;
        for (int attempt = 0; attempt < 5 && t != std::stoi(expected.substr(3, 2)) * 1000 +
                                                      std::stoi(expected.substr(6, 3));
             ++attempt) {
            actions();
            t = titleTime(expected);
        }
        return t;
    };
    EXPECT_EQ(until([&] { click(window, width / 2, y); }, "00:05.000"), 5000)
        << "half the strip: the middle frame";

    // The middle frame's red (half of 255), once no other window lies over this one.
    int redBefore = pictureRed();
    for (int i = 0; i < kPolls && (redBefore < 120 || redBefore > 136); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        redBefore = pictureRed();
    }
    EXPECT_EQ(until([&] { drag(window, width / 4, width * 3 / 4, y); }, "00:07.500"), 7500)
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
        for (int step = 0; step < 3; ++step)
            click(window, width / 2, y, Button4);
        click(window, width * 3 / 4, y);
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

namespace dp::test {
namespace {

namespace fs = std::filesystem;

// Where libopenmpt's own playback of a module is at each millisecond after its beginning
// ([t]: after t ms were read, at 48 kHz), as order and row, to its end.
std::vector<std::pair<int, int>> openmptPositions(const std::string& bytes) {
    std::vector<std::pair<int, int>> at;
    openmpt::module module(bytes.data(), bytes.size());
    std::vector<float> buffer(48);
    at.emplace_back(module.get_current_order(), module.get_current_row());
    while (module.read(48000, buffer.size(), buffer.data()) == buffer.size())
        at.emplace_back(module.get_current_order(), module.get_current_row());
    return at;
}

// The panel's window, driven with the pointer and keys sent to it alone; the presentation is a 64 x
// 48 picture whose colours slide with time, on the sample's module.
class EditorPanelWindow : public LiveWindow {
  protected:
    static constexpr int kPictureWidth = 64;
    static constexpr int kPictureHeight = 48;

    void SetUp() override {
        LiveWindow::SetUp();
        if (IsSkipped()) return;
        module = fs::path(DP_BINARY_DIR) / "sample" / "music" / "sample.mod";
        if (!fs::exists(module)) GTEST_SKIP() << "the sample is not built";
        fs::create_symlink(module.parent_path(), folder / "music");
        std::ofstream(folder / "script.txt", std::ios::trunc)
            << "windowtitle \"" << title << "\"\n"
            << "windowsize 64, 48\n"
            << "duration 70000\n"
            << "music \"music/sample.mod\", yes\n"
            << "declare \"Clear\", \"bg\"\n"
            << "show 0, bg, 0\n"
            << "slide 0, bg, \"colorR\", 0.0, 1.0, 70000\n"
            << "slide 0, bg, \"colorG\", 1.0, 0.0, 70000\n";
        titlePrefix = true;
    }

    // Presses and releases `key` (with Shift where its key gives it only so) by XSendEvent to
    // the window, then leaves it a moment: a frame sees one key.
    void tap(Window window, KeySym key) {
        XKeyEvent event{};
        event.display = display;
        event.window = window;
        event.root = DefaultRootWindow(display);
        event.time = CurrentTime;
        event.same_screen = True;
        event.keycode = XKeysymToKeycode(display, key);
        event.state =
            XkbKeycodeToKeysym(display, KeyCode(event.keycode), 0, 0) == key ? 0 : ShiftMask;
        for (const int type : {KeyPress, KeyRelease}) {
            event.type = type;
            XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                       reinterpret_cast<XEvent*>(&event));
        }
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    // Types `text` into whatever has the window's keyboard.
    void type(Window window, const std::string& text) {
        for (const char c : text) {
            const std::string name = c == '.' ? "period" : c == ':' ? "colon" : std::string(1, c);
            tap(window, XStringToKeysym(name.c_str()));
        }
    }

    // The picture's corner of the window (the panel lies right of it and below), as RGB rows.
    std::vector<std::uint8_t> picture(Window window) {
        XRaiseWindow(display, window);
        XSync(display, False);
        int width = 0, height = 0;
        const std::vector<std::uint8_t> all = windowPixels(window, width, height);
        std::vector<std::uint8_t> rgb;
        if (width < kPictureWidth || height < kPictureHeight) return rgb;
        for (int y = 0; y < kPictureHeight; ++y)
            rgb.insert(rgb.end(), all.begin() + std::ptrdiff_t(y * width * 3),
                       all.begin() + std::ptrdiff_t((y * width + kPictureWidth) * 3));
        return rgb;
    }

    // Polls (up to 20 s) until the picture is `expected`.
    bool pictureShows(Window window, const std::vector<std::uint8_t>& expected) {
        for (int i = 0; i < kPolls; ++i) {
            if (picture(window) == expected) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    fs::path module;
};

// The go-to field as an author uses it: a click in it (it begins the line above the ruler), the
// text typed, Enter. Each form seeks to its time (the title says so, and the picture is the
// frame a capture from there writes); bad input leaves the time as it was and shows a message
// in the panel's colour for it, gone once the next text is typed.
TEST_F(EditorPanelWindow, TheGoToFieldSeeksToEachFormAndRefusesBadInput) {
    const std::vector<std::pair<int, int>> positions = openmptPositions(slurp(module));
    // When order 3, row 8 first plays: the millisecond before libopenmpt first reports it.
    int o3r8 = -1;
    for (std::size_t t = 0; t < positions.size() && o3r8 < 0; ++t)
        if (positions[t] == std::pair(3, 8)) o3r8 = int(t) - 1;
    ASSERT_GT(o3r8, 0);

    Player player({"--edit", "--pause", "--windowed"}, folder);
    ASSERT_TRUE(player.started());
    const Window window = findWindow();
    ASSERT_NE(window, 0u) << player.finish(std::chrono::seconds(0)).err;
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    const int stripTop = attributes.height - 200;
    // The field: after "go to" (6 px in, 5 glyphs of 7 px and a gap of 8), 120 px wide, in the
    // line's first row of 19 px below the strip's 4 px margin.
    const int fieldY = stripTop + 13;
    // The message's reddish glyphs in the rest of that line.
    const auto messagePixels = [&] {
        XRaiseWindow(display, window);
        XSync(display, False);
        int w = 0, h = 0;
        const std::vector<std::uint8_t> all = windowPixels(window, w, h);
        int count = 0;
        for (int y = stripTop + 4; y < stripTop + 23 && y < h; ++y)
            for (int x = 170; x < w; ++x) {
                const std::uint8_t* p = &all[std::size_t((y * w + x) * 3)];
                count += p[0] > 150 && p[1] < 130 && p[2] < 130;
            }
        return count;
    };

    struct Case {
        const char* text;
        int ms; // -1: refused
    };
    const Case cases[] = {
        {"12.5s", 12500}, {"12.5x", -1}, {"o3r8", o3r8}, {"1:02.5", 62500}, {"4250", 4250},
    };
    int now = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string name;
        int t = -1;
        int red = 0;
        // Tried again while another test's window lay over the field when it was clicked (the
        // keys then went to the player, which has none of these).
        for (int attempt = 0; attempt < 4; ++attempt) {
            click(window, 110, fieldY);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (int i = 0; i < 8; ++i)
                tap(window, XK_BackSpace);
            type(window, c.text);
            tap(window, XK_Return);
            if (c.ms < 0) {
                for (int i = 0; i < kPolls / 4 && red == 0; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    red = messagePixels();
                }
                if (red > 0) break;
                continue;
            }
            t = titleTime(window, name, kPolls / 4, [&](const std::string& n) {
                char expected[32];
                std::snprintf(expected, sizeof expected, " - %02d:%02d.%03d", c.ms / 60000,
                              c.ms / 1000 % 60, c.ms % 1000);
                return n.find(expected) != std::string::npos;
            });
            if (t == c.ms) break;
        }
        if (c.ms < 0) {
            EXPECT_GT(red, 0) << "the message beside the field";
            EXPECT_EQ(titleTime(window, name, 1, [](const std::string&) { return true; }), now)
                << name;
            continue;
        }
        EXPECT_EQ(t, c.ms) << name;
        now = c.ms;
        if (c.ms == o3r8) {
            EXPECT_NE(name.find(" - o3r8 [paused]"), std::string::npos) << name;
        }
        if (c.ms == 12500 || c.ms == o3r8) {
            EXPECT_TRUE(pictureShows(window, capturedFrame(c.ms, folder))) << "the frame at t";
        }
        // Polled: another test's window may lie over the line for a moment.
        red = messagePixels();
        for (int i = 0; i < kPolls && red != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            red = messagePixels();
        }
        EXPECT_EQ(red, 0) << "no message for good input";
    }
    EXPECT_TRUE(pressEscape(window));
    EXPECT_EQ(player.finish(std::chrono::seconds(20)).status, 0);
}

// The order and row the title shows (the panel's Now line reads the same positions) at a few
// times are where libopenmpt's own playback of the module is then.
TEST_F(EditorPanelWindow, TheOrderAndRowAreLibopenmptsOwn) {
    const std::vector<std::pair<int, int>> positions = openmptPositions(slurp(module));
    Player player({"--edit", "--start", "12345", "--pause", "--windowed"}, folder);
    ASSERT_TRUE(player.started());
    const Window window = findWindow();
    ASSERT_NE(window, 0u) << player.finish(std::chrono::seconds(0)).err;
    int compared = 0;
    // Right steps a second: 12.345 s to 20.345 s, over several orders of the song.
    for (int t = 12345; t <= 20345; t += 1000) {
        SCOPED_TRACE(t);
        if (t > 12345) {
            EXPECT_TRUE(pressRight(window));
        }
        std::string name;
        char clock[32];
        std::snprintf(clock, sizeof clock, " - 00:%02d.%03d", t / 1000, t % 1000);
        ASSERT_EQ(
            // With the module's position: the title goes without while its rows are read.
            titleTime(window, name, kPolls,
                      [&](const std::string& n) {
                          return n.find(clock) != std::string::npos &&
                                 n.find(" - o") != std::string::npos;
                      }),
            t)
            << name;
        // Only where libopenmpt's row is the same a few milliseconds either side: at a row's
        // first millisecond the two ways of reading it may differ by that millisecond.
        const auto [order, row] = positions.at(std::size_t(t));
        if (positions.at(std::size_t(t - 3)) != positions.at(std::size_t(t + 3))) continue;
        EXPECT_NE(name.find(" - o" + std::to_string(order) + "r" + std::to_string(row) + " "),
                  std::string::npos)
            << name;
        ++compared;
    }
    EXPECT_GE(compared, 7);
    EXPECT_TRUE(pressEscape(window));
    EXPECT_EQ(player.finish(std::chrono::seconds(20)).status, 0);
}

// A value dragged in the inspector changes the picture at once; its Copy line, written into the
// script (which edit mode then reloads, letting the value go), gives the same picture.
TEST_F(EditorPanelWindow, AHeldValuesCopyLineReloadedGivesItsPicture) {
    // Tall enough for the inspector to show the scene's parameters beside it.
    std::ofstream(folder / "script.txt", std::ios::trunc) << "windowtitle \"" << title << "\"\n"
                                                          << "windowsize 64, 320\n"
                                                          << "declare \"Clear\", \"bg\"\n"
                                                          << "setup bg, \"colorR\", 0.2\n"
                                                          << "setup bg, \"colorG\", 0.4\n"
                                                          << "setup bg, \"colorB\", 0.6\n"
                                                          << "show 0, bg, 0\n";
    // The overlay's files, so that the strict check below sees only the script.
    fs::create_symlink(module.parent_path().parent_path() / "debug", folder / "debug");
    Player player({"--edit", "--windowed"}, folder);
    ASSERT_TRUE(player.started());
    const Window window = findWindow();
    ASSERT_NE(window, 0u) << player.finish(std::chrono::seconds(0)).err;
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    const int width = attributes.width;
    const int inspector = width - 340;
    const int stripTop = attributes.height - 200;
    // The picture when it is one colour with the script's green and blue (a look while another
    // test's window lies over this one reads that window's pixels), else empty.
    const auto ours = [&] {
        std::vector<std::uint8_t> rgb = picture(window);
        for (std::size_t i = 0; i < rgb.size(); ++i)
            if (rgb[i] != rgb[i % 3] || (i % 3 == 1 && rgb[i] != 102) ||
                (i % 3 == 2 && rgb[i] != 153))
                return std::vector<std::uint8_t>();
        return rgb;
    };
    // Polls (up to 20 s) until the picture is ours with a red that `wanted` takes.
    const auto pictureWith = [&](auto wanted) {
        std::vector<std::uint8_t> rgb;
        for (int i = 0; i < kPolls; ++i) {
            rgb = ours();
            if (!rgb.empty() && wanted(int(rgb[0]))) return rgb;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::vector<std::uint8_t>();
    };
    ASSERT_FALSE(pictureWith([](int r) { return r == 51; }).empty()) << "the script's colour";

    // The widgets' frames and buttons are the bluish pixels of the dark panel: the runs of them
    // along a column (rows) or a row (columns), as [from, to) pairs.
    const auto bluishRuns = [&](bool alongColumn, int at, int from, int to) {
        XRaiseWindow(display, window);
        XSync(display, False);
        int w = 0, h = 0;
        const std::vector<std::uint8_t> all = windowPixels(window, w, h);
        std::vector<std::pair<int, int>> runs;
        for (int i = from; i < to && !all.empty(); ++i) {
            const int x = alongColumn ? at : i;
            const int y = alongColumn ? i : at;
            const std::uint8_t* p = &all[std::size_t((y * w + x) * 3)];
            const bool bluish = p[2] > 50 && p[2] > p[0] + 25;
            if (bluish && (runs.empty() || runs.back().second != i))
                runs.emplace_back(i, i + 1);
            else if (bluish)
                runs.back().second = i + 1;
        }
        return runs;
    };
    // A field's frame is a run of 15 to 25 rows.
    const auto isField = [](const std::pair<int, int>& run) {
        return run.second - run.first >= 15 && run.second - run.first <= 25;
    };
    // The scene's row opened (the first below "Scenes"), the pointer then off the panel; its
    // first parameter, colorR, is the first field in the inspector's column of fields.
    std::vector<std::pair<int, int>> fields;
    for (int attempt = 0; attempt < 4 && (fields.empty() || !isField(fields[0])); ++attempt) {
        click(window, inspector + 40, 35);
        pointer(window, MotionNotify, 10, 10);
        for (int i = 0; i < kPolls / 2 && (fields.empty() || !isField(fields[0])); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            fields = bluishRuns(true, inspector + 60, 44, stripTop);
        }
    }
    ASSERT_TRUE(!fields.empty() && isField(fields[0])) << "the scene's parameters did not open";
    const int row = (fields[0].first + fields[0].second) / 2;

    // Dragged 40 px to the right: 0.2 + 40 x 1/200 of colorR's range.
    std::vector<std::uint8_t> held;
    for (int attempt = 0; attempt < 4 && held.empty(); ++attempt) {
        drag(window, inspector + 60, inspector + 100, row);
        held = pictureWith([](int r) { return r > 51; });
    }
    ASSERT_FALSE(held.empty()) << "the held value changes the picture";

    // Copy is the last button on the parameter's row, after its field (29 px in, 90 wide; the
    // value written in it parts the field's run at this height) and release.
    const auto rowFound = [&](const std::vector<std::pair<int, int>>& runs) {
        if (runs.empty() || std::abs(runs[0].first - (inspector + 29)) > 4) return false;
        const auto fieldEnd = std::find_if(runs.begin(), runs.end(), [&](const auto& run) {
            return std::abs(run.second - (inspector + 29 + 90)) <= 4;
        });
        return fieldEnd != runs.end() && runs.end() - fieldEnd >= 3;
    };
    std::vector<std::pair<int, int>> buttons;
    for (int i = 0; i < kPolls && !rowFound(buttons); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        buttons = bluishRuns(false, row, inspector + 1, width - 1);
    }
    ASSERT_GE(buttons.size(), 3u);
    const int copyX = (buttons.back().first + buttons.back().second) / 2;
    std::string line;
    for (int attempt = 0; attempt < 4 && line.empty(); ++attempt) {
        click(window, copyX, row);
        for (int i = 0; i < 40 && line.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::string out = slurp(folder / "stdout.txt");
            const std::size_t at = out.find("command ");
            if (at != std::string::npos && out.find('\n', at) != std::string::npos)
                line = out.substr(at, out.find('\n', at) - at);
        }
    }
    ASSERT_NE(line.find(", bg, \"colorR\", "), std::string::npos) << line;

    std::ofstream(folder / "script.txt", std::ios::app) << line << "\n";
    for (int i = 0; i < kPolls &&
                    slurp(folder / "stderr.txt").find("demoplayer: reloaded") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(pictureShows(window, held)) << "the script's line gives the held picture";
    EXPECT_TRUE(pressEscape(window));
    const Outcome o = player.finish(std::chrono::seconds(20));
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.err.find("demoplayer: reloaded"), std::string::npos) << o.err;

    Player check({"--check", "--strict"}, folder);
    const Outcome checked = check.finish(std::chrono::seconds(30));
    EXPECT_EQ(checked.status, 0) << "the Copy line passes --check --strict\n" << checked.err;
}

} // namespace
} // namespace dp::test
