// Edit mode's window under X11 (Xvfb): the paused window showing the frame a capture from the
// same time writes, and Right moving it on; the checker's lines at start-up; a folder made again
// under it; far times answered at once; a paused trail section that stays the captured frame.
#include "support/LiveWindow.h"
#include "support/PlayerProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace dp::test {
namespace {

// --edit --start 12000 --pause shows the frame that --capture --from 12000 writes; Right
// shows 13000's. The window title tells the time.
TEST_F(LiveWindow, EditModeShowsTheCapturedFrameAndRightStepsASecond) {
    std::ofstream(folder / "script.txt", std::ios::trunc)
        << "windowtitle \"" << title << "\"\n"
        << "windowsize 64, 48\n"
        << "declare \"Clear\", \"bg\"\n"
        << "show 0, bg, 0\n"
        << "slide 0, bg, \"colorR\", 0.0, 1.0, 20000\n"
        << "slide 0, bg, \"colorG\", 1.0, 0.0, 20000\n";
    const auto captured = [this](int ms) { return capturedFrame(ms, folder); };
    const auto at12 = captured(12000);
    const auto at13 = captured(13000);
    ASSERT_FALSE(at12.empty());
    ASSERT_NE(at12, at13);

    titlePrefix = true;
    Player player({"--edit", "--no-panel", "--start", "12000", "--pause", "--windowed"}, folder);
    ASSERT_TRUE(player.started());
    const Window window = findWindow();
    ASSERT_NE(window, 0u) << player.finish(std::chrono::seconds(0)).err;
    EXPECT_TRUE(shows(window, at12)) << "the paused window at 12000 ms";
    EXPECT_TRUE(pressRight(window));
    EXPECT_TRUE(shows(window, at13)) << "a second on";

    // What window managers show (_NET_WM_NAME), and the legacy name beside it.
    const std::string expected = title + " - 00:13.000 [paused]";
    std::string name;
    for (int i = 0; i < kPolls && name != expected; ++i) {
        name = property(window, "_NET_WM_NAME");
        if (name != expected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(name, expected);
    EXPECT_EQ(property(window, "WM_NAME"), expected);

    EXPECT_TRUE(pressEscape(window));
    EXPECT_EQ(player.finish(std::chrono::seconds(20)).status, 0);
}

// Edit mode starts with the checker's lines for a faulty script (not the message boxes' older
// text), and the first of them in the title.
TEST_F(LiveWindow, EditModeStartsWithTheCheckersLines) {
    std::ofstream(folder / "script.txt", std::ios::app) << "show 100, nobody, 3\n"
                                                        << "setup bg, \"colourR\", 0.5\n";
    titlePrefix = true;
    Player player({"--edit", "--windowed"}, folder);
    ASSERT_TRUE(player.started());
    const Window window = findWindow();
    ASSERT_NE(window, 0u) << player.finish(std::chrono::seconds(0)).err;
    const std::string first = "script.txt:7:11: error: EFFECT nobody not declared";
    std::string name;
    for (int i = 0; i < kPolls && name.find(first) == std::string::npos; ++i) {
        name = property(window, "_NET_WM_NAME");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(name.find("[" + first), std::string::npos) << name;
    EXPECT_NE(name.find("(+1 more)]"), std::string::npos) << name;
    EXPECT_TRUE(pressEscape(window));
    const Outcome o = player.finish(std::chrono::seconds(20));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err.rfind(first, 0), 0u) << o.err;
    EXPECT_NE(o.err.find("script.txt:8:11: warning: unknown parameter \"colourR\""),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.err.find("Script Parse Error"), std::string::npos) << o.err;
}

// The presentation's folder removed and made again under a running edit mode (an editor or a
// checkout replacing it): the new folder's script plays.
TEST_F(LiveWindow, EditModeFollowsAFolderMadeAgain) {
    const fs::path dir = folder / "presentation";
    fs::create_directories(dir);
    fs::copy_file(folder / "script.txt", dir / "script.txt");
    Player player({"--edit", "--windowed", dir.string()}, folder);
    ASSERT_TRUE(player.started());
    titlePrefix = true;
    const Window window = findWindow();
    ASSERT_NE(window, 0u) << player.finish(std::chrono::seconds(0)).err;
    expectClearColour(window);

    fs::remove_all(dir);
    // Made again once the player has seen it gone: a loaded machine may not look in a fixed time.
    for (int i = 0; i < kPolls && slurp(folder / "stderr.txt").find("cannot enter the folder") ==
                                      std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fs::create_directories(dir);
    // Steel blue becomes (153, 102, 51).
    std::ofstream(dir / "script.txt") << "windowtitle \"" << title << "\"\n"
                                      << "declare \"Clear\", \"bg\"\n"
                                      << "setup bg, \"colorR\", 0.6\n"
                                      << "setup bg, \"colorG\", 0.4\n"
                                      << "setup bg, \"colorB\", 0.2\n"
                                      << "show 0, bg, 0\n";
    int r = -1, g = -1, b = -1;
    for (int i = 0; i < kPolls && !(r == 153 && g == 102 && b == 51); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        centrePixel(window, r, g, b);
    }
    EXPECT_EQ(r, 153);
    EXPECT_EQ(b, 51);
    EXPECT_TRUE(pressEscape(window));
    const Outcome o = player.finish(std::chrono::seconds(20));
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.err.find("cannot enter the folder"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("demoplayer: reloaded"), std::string::npos) << o.err;
}

// Far times cost no waiting: a start past the presentation's end starts at the end with a
// notice (and --exit-at-end ends there), and far into 20,000 timeline lines, or far into a
// 27-hour slide of the Helix camera (which picks set-ups by exact numbers on the way), after
// a step of Right in edit mode, SIGTERM or SIGINT to the player alone ends it within a second
// of its processor time (the catch-up once took that time times the lines, or a walk of every
// millisecond of the slide, deaf to both). Its work is counted, not the wall time: on a loaded
// machine an exit that does nothing more waits longer.
TEST_F(LiveWindow, FarTimesAnswerAtOnce) {
    std::ofstream(folder / "script.txt", std::ios::trunc)
        << "windowtitle \"" << title << "\"\nduration 3000\ndeclare \"Clear\", \"bg\"\n"
        << "show 0, bg, 0\n";
    Player late({"--no-dialogs", "--start", "2147483647", "--exit-at-end"}, folder);
    const Outcome ended = late.finish(std::chrono::seconds(20));
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.err, "demoplayer: --start 2147483647 lies past the presentation's end (3000 "
                         "ms, its duration): starting at the end\n");

    std::ostringstream lines;
    for (int i = 0; i < 20000; ++i)
        lines << "command " << i * 100000 << ", bg, \"colorR\", " << (i % 10) / 10.0 << "\n";
    const struct {
        std::string timeline;
        const char* start;
    } cases[] = {
        {lines.str(), "1999000000"},
        {"declare \"HelixScene\", \"helix\"\nshow 0, helix, 1\n"
         "slide 0, helix, \"cam\", 1, 7, 97200000\n",
         "97000000"},
    };
    titlePrefix = true;
    for (const auto& c : cases) {
        std::ofstream(folder / "script.txt", std::ios::trunc)
            << "windowtitle \"" << title << "\"\nwindowsize 64, 48\ndeclare \"Clear\", \"bg\"\n"
            << "show 0, bg, 0\n"
            << c.timeline;
        for (const int number : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(number == SIGTERM ? "SIGTERM" : "SIGINT") + " at " + c.start);
            // Without the panel: the answer to a signal is timed here, not the panel's frames
            // (the benchmark measures those).
            Player player({"--edit", "--no-panel", "--start", c.start, "--windowed"}, folder);
            const Window window = findWindow();
            ASSERT_NE(window, 0u) << player.finish(std::chrono::seconds(0)).err;
            EXPECT_TRUE(pressRight(window));
            const std::chrono::milliseconds before = player.cpu();
            player.signal(number);
            const Outcome stopped = player.finish(std::chrono::seconds(20));
            EXPECT_EQ(stopped.status, 0);
            EXPECT_LT(stopped.cpu - before, kEndsAtOnce)
                << (stopped.cpu - before).count() << " ms of its processor time after the signal";
        }
    }
}

// Paused in the sample's motion-blur section just after a jump there: the window shows the frame
// a capture from that time writes, and a second later still the same picture (rendering it again
// would grow the trail).
TEST_F(LiveWindow, PausedTrailSectionStaysTheCapturedFrame) {
    const fs::path sample = fs::path(DP_BINARY_DIR) / "sample";
    if (!fs::exists(sample / "script.txt")) GTEST_SKIP() << "the sample is not built";
    // The sample's loose files under a title of this test's own (no archive: loose files).
    std::string script = slurp(sample / "script.txt");
    const std::string sampleTitle = "windowtitle \"demoplayer sample\"";
    ASSERT_NE(script.find(sampleTitle), std::string::npos);
    script.replace(script.find(sampleTitle), sampleTitle.size(), "windowtitle \"" + title + "\"");
    const fs::path dir = folder / "presentation";
    fs::create_directories(dir);
    std::ofstream(dir / "script.txt") << script;
    for (const char* entry : {"textures", "credits", "music", "debug", "modelawe.bin"})
        fs::create_symlink(sample / entry, dir / entry);

    const auto expected = capturedFrame(30000, dir);
    ASSERT_FALSE(expected.empty());
    titlePrefix = true;
    Player player(
        {"--edit", "--no-panel", "--start", "30000", "--pause", "--windowed", dir.string()},
        folder);
    ASSERT_TRUE(player.started());
    const Window window = findWindow();
    ASSERT_NE(window, 0u) << player.finish(std::chrono::seconds(0)).err;
    EXPECT_TRUE(shows(window, expected)) << "the paused window at 30000 ms";
    // Polled, as another test's window may lie over this one for a moment (no window manager).
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(shows(window, expected)) << "a second later";

    EXPECT_TRUE(pressEscape(window));
    EXPECT_EQ(player.finish(std::chrono::seconds(20)).status, 0);
}

} // namespace
} // namespace dp::test
