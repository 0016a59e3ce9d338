// The demoplayer program itself: --help, a bad option, no display, the notice for a script that
// cannot be read, and under X11 (Xvfb) the window showing a script's Clear colour, ended by
// Escape or by a close request (WM_DELETE_WINDOW, as a window manager sends it), each with exit
// status 0; in edit mode the paused window showing the frame a capture from the same time
// writes, and Right moving it on.
#include "data/RarWriter.h"
#include "platform/MessageBox.h"
#include "texture/Image.h"

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool, ...) would break gtest's own names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kPlayer = fs::path(DP_BINARY_DIR) / "demoplayer";

// How long a player may take to end once asked. Built with AddressSanitizer its exit runs the
// leak check over the whole heap, which takes seconds on a loaded machine.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::seconds kEndsAtOnce{6};
#else
constexpr std::chrono::seconds kEndsAtOnce{1};
#endif

struct Outcome {
    int status = -1; // exit status, or -1 when it had to be killed
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Player {
  public:
    // Starts the player with `args` in `folder`; `unset` names environment variables removed.
    Player(const std::vector<std::string>& args, const fs::path& dir,
           const std::vector<std::string>& unset = {})
        : folder(dir) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool drop = false;
            for (const std::string& name : unset)
                drop = drop || entry.rfind(name + "=", 0) == 0;
            if (!drop) env.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argStrings = {kPlayer.string()};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStrings)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (folder / "stdout.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (folder / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Player() {
        if (pid > 0) finish(std::chrono::seconds(0));
    }

    // Waits up to `limit` for the exit; kills the player when it is still running then.
    Outcome finish(std::chrono::milliseconds limit) {
        Outcome o;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int wstatus = 0;
        while (pid > 0) {
            const pid_t r = waitpid(pid, &wstatus, WNOHANG);
            if (r == pid) {
                o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
                pid = 0;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &wstatus, 0);
                pid = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        o.out = slurp(folder / "stdout.txt");
        o.err = slurp(folder / "stderr.txt");
        return o;
    }

    bool started() const { return pid > 0; }
    void signal(int number) const {
        if (pid > 0) kill(pid, number);
    }

  private:
    fs::path folder;
    pid_t pid = -1;
};

fs::path freshFolder(const std::string& tag) {
    const fs::path folder =
        fs::temp_directory_path() / ("dp_player_" + std::to_string(::getpid()) + "_" + tag);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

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
// notice (and --exit-at-end ends there), and far into 20,000 timeline lines, after a step of
// Right in edit mode, SIGTERM or SIGINT to the player alone ends it within a second (the
// catch-up once took that time times the lines, deaf to both).
TEST_F(LiveWindow, FarTimesAnswerAtOnce) {
    std::ofstream(folder / "script.txt", std::ios::trunc)
        << "windowtitle \"" << title << "\"\nduration 3000\ndeclare \"Clear\", \"bg\"\n"
        << "show 0, bg, 0\n";
    Player late({"--no-dialogs", "--start", "2147483647", "--exit-at-end"}, folder);
    const Outcome ended = late.finish(std::chrono::seconds(20));
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.err, "demoplayer: --start 2147483647 lies past the presentation's end (3000 "
                         "ms, its duration): starting at the end\n");

    std::ofstream lines(folder / "script.txt", std::ios::trunc);
    lines << "windowtitle \"" << title << "\"\nwindowsize 64, 48\ndeclare \"Clear\", \"bg\"\n"
          << "show 0, bg, 0\n";
    for (int i = 0; i < 20000; ++i)
        lines << "command " << i * 100000 << ", bg, \"colorR\", " << (i % 10) / 10.0 << "\n";
    lines.close();
    titlePrefix = true;
    for (const int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number == SIGTERM ? "SIGTERM" : "SIGINT");
        // Without the panel: the answer to a signal is timed here, not the panel's frames (the
        // benchmark measures those).
        Player player({"--edit", "--no-panel", "--start", "1999000000", "--windowed"}, folder);
        const Window window = findWindow();
        ASSERT_NE(window, 0u) << player.finish(std::chrono::seconds(0)).err;
        EXPECT_TRUE(pressRight(window));
        player.signal(number);
        EXPECT_EQ(player.finish(kEndsAtOnce).status, 0);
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
