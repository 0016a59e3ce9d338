// The demoplayer program itself: --help, a bad option, no display, the notice for a script that
// cannot be read, and under X11 (Xvfb) the window showing a script's Clear colour, ended by
// Escape or by a close request (WM_DELETE_WINDOW, as a window manager sends it), each with exit
// status 0, and a window wider than the screen fitted to it.
#include "data/RarWriter.h"
#include "support/LiveWindow.h"
#include "support/PlayerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace dp::test {
namespace {

TEST(Player, HelpListsEveryOption) {
    const fs::path folder = freshFolder("help");
    Player player({"--help"}, folder);
    const Outcome o = player.finish(std::chrono::seconds(20));
    EXPECT_EQ(o.status, 0);
    for (const char* option :
         {"--archive", "--password-file", "--start", "--windowed", "--fullscreen", "--no-vsync",
          "--no-dialogs", "--check", "--help", "--version"})
        EXPECT_NE(o.out.find(option), std::string::npos) << option;
    fs::remove_all(folder);
}

// Both lists, from whatever drivers SDL is given: its dummy and disk audio drivers offer their
// one default output, the dummy video driver its one display.
TEST(Player, ListDevicesShowsTheDisplaysAndTheAudioOutputs) {
    for (const char* driver : {"dummy", "disk"}) {
        SCOPED_TRACE(driver);
        const fs::path folder = freshFolder(std::string("devices_") + driver);
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        Player player({"--list-devices"}, folder);
        const Outcome o = player.finish(std::chrono::seconds(20));
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_VIDEODRIVER");
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("Displays (video driver dummy):\n  0: "), std::string::npos) << o.out;
        const std::string audio =
            std::string("Audio outputs (audio driver ") + driver + "; --audio-device NAME):\n  ";
        const std::size_t at = o.out.find(audio);
        ASSERT_NE(at, std::string::npos) << o.out;
        // One named output below the heading.
        const std::string first = o.out.substr(at + audio.size());
        EXPECT_GT(first.find('\n'), 0u);
        EXPECT_NE(first.rfind("(only the default output)", 0), 0u) << first;
        // No output was opened: the disk driver wrote no file.
        EXPECT_FALSE(fs::exists(folder / "sdlaudio.raw"));
        fs::remove_all(folder);
    }
}

TEST(Player, UnknownOptionIsOneLineAndStatusTwo) {
    const fs::path folder = freshFolder("bad");
    Player player({"--frobnicate"}, folder);
    const Outcome o = player.finish(std::chrono::seconds(20));
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "demoplayer: unknown option '--frobnicate'; try 'demoplayer --help'\n");
    fs::remove_all(folder);
}

// Without a display SDL would silently play in its offscreen driver; that is a window that
// cannot be created.
TEST(Player, NoDisplayIsAWindowCreationError) {
    const fs::path folder = freshFolder("nodisplay");
    Player player({"--no-dialogs"}, folder,
                  {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DEMOPLAYER_NO_DIALOGS"});
    const Outcome o = player.finish(std::chrono::seconds(30));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("ERROR: Window Creation Error.\n"), std::string::npos) << o.err;
    fs::remove_all(folder);
}

// A live run whose script cannot be read says why in one line on stderr (never the password),
// then goes on as it always has: here without a display, so the window cannot be made.
TEST(Player, UnreadableScriptIsOneNoticeOnStderr) {
    const std::vector<std::uint8_t> script = {'d', 'u', 'r', 'a', 't', 'i', 'o', 'n', ' ', '9'};
    const dp::RarWriteResult encrypted =
        dp::rarWriteArchive({{"script.txt", script}}, "Right-Pass-77");
    ASSERT_TRUE(encrypted.ok);
    struct Case {
        const char* name;
        bool archive;
        const char* password; // written to the password file; null: none given
        const char* notice;
    };
    const Case cases[] = {
        {"wrong password", true, "Wrong-Pass-88",
         "demoplayer: script.txt: cannot be opened: the archive password is wrong, or the "
         "archive is damaged\n"},
        {"no password", true, nullptr,
         "demoplayer: script.txt: cannot be opened: the archive is encrypted and no password "
         "was given: set DEMOPLAYER_PASSWORD or use --password-file\n"},
        {"no archive, no file", false, nullptr,
         "demoplayer: script.txt: cannot be opened: no archive, and no loose file of that "
         "name\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = freshFolder("notice");
        if (c.archive)
            std::ofstream(folder / "data.pak", std::ios::binary)
                .write(reinterpret_cast<const char*>(encrypted.bytes.data()),
                       std::streamsize(encrypted.bytes.size()));
        std::vector<std::string> args = {"--no-dialogs"};
        if (c.password) {
            std::ofstream(folder / "password.txt") << c.password << "\n";
            args.insert(args.end(), {"--password-file", (folder / "password.txt").string()});
        }
        Player player(args, folder,
                      {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DEMOPLAYER_PASSWORD"});
        const Outcome o = player.finish(std::chrono::seconds(30));
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err.rfind(c.notice, 0), 0u) << o.err;
        EXPECT_EQ(o.err.find("Pass-"), std::string::npos) << "the password is never printed";
        fs::remove_all(folder);
    }
}

// A script over the 4 MiB budget is refused alike by the checker, a capture and a live run,
// loose or in the archive, and every message names that budget.
TEST(Player, ScriptOverItsBudgetIsRefusedEverywhereWithTheBudgetNamed) {
    const std::string big = "duration 9\n# " + std::string((4u << 20) + 16, 'x') + "\n";
    const dp::RarWriteResult packed = dp::rarWriteArchive(
        {{"script.txt", std::vector<std::uint8_t>(big.begin(), big.end())}}, nullptr);
    ASSERT_TRUE(packed.ok);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"check",
         {"--check"},
         1,
         "script.txt: error: cannot be opened (larger than 4194304 bytes)"},
        {"capture", {"--capture", "out"}, 3, "larger than 4194304 bytes"},
        {"live run",
         {"--no-dialogs"},
         1,
         "demoplayer: script.txt: cannot be opened: larger than 4194304 bytes\n"},
    };
    for (const bool archive : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (archive ? " (archive)" : " (loose)"));
            const fs::path folder = freshFolder("bigscript");
            if (archive)
                std::ofstream(folder / "data.pak", std::ios::binary)
                    .write(reinterpret_cast<const char*>(packed.bytes.data()),
                           std::streamsize(packed.bytes.size()));
            else
                std::ofstream(folder / "script.txt", std::ios::binary) << big;
            Player player(c.args, folder,
                          {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DEMOPLAYER_PASSWORD"});
            const Outcome o = player.finish(std::chrono::seconds(30));
            EXPECT_EQ(o.status, c.status) << o.err;
            EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
            EXPECT_EQ(o.err.find("268435456"), std::string::npos) << o.err;
            fs::remove_all(folder);
        }
    }
}

// What the archive hides from --check, or what is not there, is said: a loose script.txt the
// archive's copy hides (and how to have it read), an archive named with --archive that does
// not exist.
TEST(Player, CheckSaysWhatTheArchiveHidesOrLacks) {
    const std::string script = "windowsize 64, 48\n";
    const dp::RarWriteResult packed = dp::rarWriteArchive(
        {{"script.txt", std::vector<std::uint8_t>(script.begin(), script.end())}}, nullptr);
    ASSERT_TRUE(packed.ok);
    struct Case {
        const char* name;
        bool archive;
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"loose script beside the archive",
         true,
         {"--check"},
         0,
         "script.txt: warning: the loose script.txt beside the archive is not read: the "
         "archive's copy is checked (--loose-first reads the loose files first)\n"},
        {"loose first", true, {"--check", "--loose-first"}, 0, ""},
        {"--archive that does not exist",
         false,
         {"--check", "--archive", "nosuch.pak"},
         1,
         "nosuch.pak: error: the archive given with --archive does not exist (the loose files "
         "are checked instead)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = freshFolder("archivecheck");
        if (c.archive)
            std::ofstream(folder / "data.pak", std::ios::binary)
                .write(reinterpret_cast<const char*>(packed.bytes.data()),
                       std::streamsize(packed.bytes.size()));
        std::ofstream(folder / "script.txt") << script;
        Player player(c.args, folder, {"DEMOPLAYER_PASSWORD"});
        const Outcome o = player.finish(std::chrono::seconds(30));
        EXPECT_EQ(o.status, c.status) << o.err;
        if (*c.says)
            EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        else
            EXPECT_EQ(o.err.find("loose script.txt"), std::string::npos) << o.err;
        fs::remove_all(folder);
    }
}

// --- Under X11 -----------------------------------------------------------------------------

TEST_F(LiveWindow, EscapeEndsWithStatusZero) {
    Player player({"--no-dialogs"}, folder);
    ASSERT_TRUE(player.started());
    const Window window = findWindow();
    ASSERT_NE(window, 0u) << player.finish(std::chrono::seconds(0)).err;
    expectClearColour(window);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    EXPECT_EQ(attributes.width, 640);
    EXPECT_EQ(attributes.height, 480);

    EXPECT_TRUE(pressEscape(window));
    const Outcome o = player.finish(std::chrono::seconds(20));
    EXPECT_EQ(o.status, 0) << o.err;

    // A key held in the server would reach every window focused later (SDL reads the key map
    // on focus): that window would see Escape and quit at once.
    char keymap[32] = {};
    XQueryKeymap(display, keymap);
    const KeyCode code = XKeysymToKeycode(display, XK_Escape);
    EXPECT_EQ((keymap[code / 8] >> (code % 8)) & 1, 0) << "Escape is still held in the X server";
}

TEST_F(LiveWindow, CloseRequestEndsWithStatusZero) {
    Player player({"--no-dialogs"}, folder);
    ASSERT_TRUE(player.started());
    const Window window = findWindow();
    ASSERT_NE(window, 0u) << player.finish(std::chrono::seconds(0)).err;

    ASSERT_TRUE(closeWindow(window));
    const Outcome o = player.finish(std::chrono::seconds(20));
    EXPECT_EQ(o.status, 0) << o.err;
}

// --size wider than the screen (1024 pixels under the test's Xvfb): the window keeps the shape
// at the screen's width, with one notice.
TEST_F(LiveWindow, AWindowWiderThanTheScreenIsFittedToIt) {
    Player player({"--size", "1280x720", "--windowed", "--no-dialogs"}, folder);
    ASSERT_TRUE(player.started());
    const Window window = findWindow();
    ASSERT_NE(window, 0u) << player.finish(std::chrono::seconds(0)).err;
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    const int screenWidth = WidthOfScreen(attributes.screen);
    if (screenWidth >= 1280) GTEST_SKIP() << "the screen is " << screenWidth << " wide";
    EXPECT_EQ(attributes.width, screenWidth);
    EXPECT_EQ(attributes.height, (screenWidth * 720 + 640) / 1280);
    // Closed at once, as a window manager asks: the window covers most of the shared screen.
    closeWindow(window);
    const Outcome o = player.finish(std::chrono::seconds(20));
    EXPECT_EQ(o.status, 0);
    const std::string notice = "demoplayer: a window of 1280 x 720 does not fit the screen";
    EXPECT_EQ(o.err.rfind(notice, 0), 0u) << o.err;
    EXPECT_EQ(o.err.find(notice, 1), std::string::npos) << "one notice";
}

} // namespace
} // namespace dp::test
