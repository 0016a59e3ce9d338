/*
 * Drives a GLWindow through creation, events, display and shutdown without a real display. A null
 * backend logs each window system call as text and hands out the events pushed into it, a GL
 * recorder logs the GL calls, and a message recorder holds the error boxes. Most tests compare
 * whole logs, so the order of steps is part of what is checked: create() goes from display to
 * pixel format, window, context and swap interval, and kill() gives them up in reverse. Events
 * take effect only when pumpMessage() takes them from the queue, and time moves only when a test
 * advances the tick source.
 */
#include "platform/GLWindow.h"
#include "platform/GLStateCache.h"
#include "platform/WindowBackendNull.h"
#include "support/GLRecorder.h"
#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dp {
namespace {

using test::call;
using test::GLRecorder;
using test::MessageRecorder;
using Calls = std::vector<std::string>;

// The window is built from the backend, ticks, cache and message layer, so it must stay the last
// member: members are constructed in the order of declaration and destroyed in reverse, so those
// objects exist before the window and outlive it.
struct WindowFixture {
    NullWindowBackend backend;
    SteppedTickSource ticks{1000};
    GLRecorder rec;
    MessageRecorder messages;
    GLStateCache glState;
    GLWindow window{backend, ticks, glState, messages.layer()};
};

// The one GL call during create() is the query for the extension list; the render state is left to
// show(). The multitexture entry point must be loaded by the time create() returns.
TEST(GLWindow, CreatesWindowedInOrderAndFetchesTheEntryPoint) {
    WindowFixture f;
    ASSERT_TRUE(f.window.create("Demo", 640, 480, 32, false));
    EXPECT_EQ(f.backend.calls,
              (Calls{"openDisplay", "choosePixelFormat color 32 alpha 0 depth 16 stencil 0 double",
                     "createWindow 'Demo' 640x480 windowed", "createContext", "makeCurrent",
                     "setSwapInterval 1"}));
    EXPECT_EQ(f.rec.calls, (Calls{call("glGetString", GL_EXTENSIONS)}));
    EXPECT_NE(gl.ActiveTextureARB, nullptr);
    EXPECT_TRUE(f.messages.messages.empty());
    EXPECT_FALSE(f.window.isFullscreen());
    EXPECT_EQ(f.window.width(), 640);
    EXPECT_EQ(f.window.height(), 480);
}

// A window larger than the display's usable area opens at the largest size of its shape that
// fits, with one notice; one that fits, a full-screen one, or an unknown area leave it alone.
TEST(GLWindow, AWindowLargerThanTheScreenIsFittedToItsUsableArea) {
    // A notice of "" means nothing may be written. The usable size 0 x 0 stands for an unknown
    // area, which sets no limit.
    struct Case {
        const char* what;
        std::int32_t requestedWidth, requestedHeight;
        std::int32_t usableWidth, usableHeight;
        bool fullscreen;
        const char* created;
        const char* notice;
    };
    // The smaller of the two ratios decides. For 1280 x 720 in 1024 x 740 the width gives 1024 /
    // 1280 = 0.8, so the height becomes 576. For 800 x 600 in 1920 x 500 the height gives 500 /
    // 600, so the width becomes 666.7, rounded to 667.
    const Case cases[] = {
        {"too wide: the width is the limit", 1280, 720, 1024, 740, false,
         "createWindow 'Demo' 1024x576 windowed",
         "demoplayer: a window of 1280 x 720 does not fit the screen (1024 x 740 usable); it "
         "opens at 1024 x 576\n"},
        {"too tall", 800, 600, 1920, 500, false, "createWindow 'Demo' 667x500 windowed",
         "demoplayer: a window of 800 x 600 does not fit the screen (1920 x 500 usable); it "
         "opens at 667 x 500\n"},
        {"fits exactly", 1024, 740, 1024, 740, false, "createWindow 'Demo' 1024x740 windowed", ""},
        {"no area known", 4000, 3000, 0, 0, false, "createWindow 'Demo' 4000x3000 windowed", ""},
        {"full screen is the display's own business", 1280, 720, 1024, 740, true,
         "createWindow 'Demo' 1280x720 desktop fullscreen", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowFixture f;
        f.backend.usableWidth = c.usableWidth;
        f.backend.usableHeight = c.usableHeight;
        // Without display modes the full-screen row falls back to the desktop, hence "desktop
        // fullscreen" in its expected call.
        f.backend.fullscreenModes = false;
        // The notice goes to a stream rather than a message box, so a temporary file catches it;
        // it has to be flushed and rewound before it can be read back.
        std::FILE* notices = std::tmpfile();
        f.messages.layer().setStream(notices);
        // The requested size takes precedence over the 960 x 720 given to create() below; the
        // expected calls carry the requested numbers.
        f.window.setRequestedClientSize(c.requestedWidth, c.requestedHeight);
        ASSERT_TRUE(f.window.create("Demo", 960, 720, 32, c.fullscreen));
        EXPECT_NE(std::find(f.backend.calls.begin(), f.backend.calls.end(), c.created),
                  f.backend.calls.end());
        std::fflush(notices);
        std::rewind(notices);
        std::string text;
        for (int ch; (ch = std::fgetc(notices)) != EOF;)
            text.push_back(char(ch));
        std::fclose(notices);
        EXPECT_EQ(text, c.notice);
    }
}

// A capture's window asks for alpha; where no such window can be made it asks again without.
TEST(GLWindow, OpaqueAlphaAsksForAlphaThenForAWindowWithout) {
    // The failing round makes each createWindow fail, so the second attempt without alpha fails
    // too and create() returns false.
    for (const bool windowsFail : {false, true}) {
        SCOPED_TRACE(windowsFail ? "no window can be made" : "the window is made");
        WindowFixture f;
        f.window.setOpaqueAlpha(true);
        if (windowsFail) f.backend.failing.insert("createWindow");
        EXPECT_EQ(f.window.create("Demo", 640, 480, 32, false), !windowsFail);
        // The first attempt asks for 8 bits of alpha. The retry starts again at the pixel format,
        // with alpha 0, and does not reopen the display.
        Calls expected = {"openDisplay",
                          "choosePixelFormat color 32 alpha 8 depth 16 stencil 0 double",
                          "createWindow 'Demo' 640x480 windowed"};
        if (windowsFail)
            expected.insert(expected.end(),
                            {"choosePixelFormat color 32 alpha 0 depth 16 stencil 0 double",
                             "createWindow 'Demo' 640x480 windowed"});
        // What follows is the ordinary rest of a create, or of a failed one.
        f.backend.calls.resize(std::min(f.backend.calls.size(), expected.size()));
        EXPECT_EQ(f.backend.calls, expected);
    }
}

// Vsync off still sets the swap interval, to 0, instead of leaving the driver's default. In full
// screen the mode is set and the cursor hidden before the window is made.
TEST(GLWindow, NoVsyncAsksForNoWaitAndFullscreenHidesTheCursor) {
    WindowFixture f;
    f.window.setVsync(false);
    ASSERT_TRUE(f.window.create("Demo", 800, 600, 32, true));
    EXPECT_EQ(f.backend.calls,
              (Calls{"openDisplay", "setFullscreenMode 800x600x32", "hideCursor",
                     "choosePixelFormat color 32 alpha 0 depth 16 stencil 0 double",
                     "createWindow 'Demo' 800x600 fullscreen", "createContext", "makeCurrent",
                     "setSwapInterval 0"}));
    EXPECT_TRUE(f.window.isFullscreen());
    // Cleared so that the next comparison holds the shutdown alone. The display mode and the
    // cursor come back first, before the context and window are given up.
    f.backend.calls.clear();
    f.window.kill();
    EXPECT_EQ(f.backend.calls, (Calls{"restoreDisplayMode", "showCursor", "releaseCurrent",
                                      "deleteContext", "destroyWindow", "closeDisplay"}));
}

// Full screen from the script changes the display mode; where the display has no mode of the
// picture's size, and always with --fullscreen, the window takes the whole desktop instead.
// No question is asked either way, and the cursor hides.
TEST(GLWindow, FullScreenTakesTheModeOrTheDesktopWithoutAsking) {
    // modes tells whether the backend can switch to the picture's size. modeSwitched is true just
    // where that switch was asked for and worked, while isFullscreen() holds in all rows.
    struct Case {
        const char* name;
        bool desktopOption;
        bool modes;
        Calls calls; // up to the window
        bool modeSwitched;
        std::int32_t clientWidth;
    };
    // The second row tries the mode, fails and goes on to a desktop window without a message. The
    // third does not try a mode at all, although one exists. Both desktop rows end with the
    // desktop's width of 1024 instead of the 640 asked for.
    const Case cases[] = {
        {"script, mode exists",
         false,
         true,
         {"openDisplay", "setFullscreenMode 640x480x32", "hideCursor",
          "choosePixelFormat color 32 alpha 0 depth 16 stencil 0 double",
          "createWindow 'Demo' 640x480 fullscreen"},
         true,
         640},
        {"script, no such mode",
         false,
         false,
         {"openDisplay", "setFullscreenMode 640x480x32", "hideCursor",
          "choosePixelFormat color 32 alpha 0 depth 16 stencil 0 double",
          "createWindow 'Demo' 640x480 desktop fullscreen"},
         false,
         1024},
        {"--fullscreen",
         true,
         true,
         {"openDisplay", "hideCursor",
          "choosePixelFormat color 32 alpha 0 depth 16 stencil 0 double",
          "createWindow 'Demo' 640x480 desktop fullscreen"},
         false,
         1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        f.backend.fullscreenModes = c.modes;
        f.window.setDesktopFullscreen(c.desktopOption);
        ASSERT_TRUE(f.window.create("Demo", 640, 480, 32, true));
        EXPECT_TRUE(f.messages.messages.empty());
        EXPECT_TRUE(f.window.isFullscreen());
        EXPECT_EQ(f.window.modeSwitched(), c.modeSwitched);
        // Compares only the start of the log, up to the window, as the context steps after it do
        // not depend on the case.
        EXPECT_EQ(Calls(f.backend.calls.begin(), f.backend.calls.begin() + c.calls.size()),
                  c.calls);
        EXPECT_EQ(f.window.width(), c.clientWidth);
        f.backend.calls.clear();
        f.window.kill();
        // The cursor is shown again as the second shutdown step in each case, also where no mode
        // was switched.
        EXPECT_EQ(f.backend.calls[1], "showCursor");
    }
}

// With two displays, number 3 does not exist. The request still goes to the backend, and create()
// carries on with no message, so a wrong display number does not stop the program. The display has
// to be selected before the mode, because the mode is set on it.
TEST(GLWindow, DisplayIsChosenBeforeTheModeAndAMissingOneFallsBackToTheFirst) {
    for (const std::int32_t display : {1, 3}) {
        SCOPED_TRACE(display);
        WindowFixture f;
        f.backend.displays = 2;
        f.window.setDisplay(display);
        ASSERT_TRUE(f.window.create("Demo", 640, 480, 32, true));
        EXPECT_EQ(f.backend.calls[1], "selectDisplay " + std::to_string(display));
        EXPECT_EQ(f.backend.calls[2], "setFullscreenMode 640x480x32");
        EXPECT_TRUE(f.messages.messages.empty());
    }
}

TEST(GLWindow, AltEnterSwitchesBetweenWindowAndDesktopFullScreen) {
    WindowFixture f;
    // Starts windowed at 640 x 480, the size that leaving full screen has to bring back.
    ASSERT_TRUE(f.window.create("Demo", 640, 480, 32, false));
    f.window.show();
    f.backend.calls.clear();
    WindowEvent toggle;
    toggle.type = WindowEventType::ToggleFullscreen;

    // A toggle takes two pumps: the first changes the style and the cursor, the second handles the
    // size event that the change puts in the queue. Reading the size after one pump would be too
    // early.
    f.backend.push(toggle);
    f.window.pumpMessage();
    EXPECT_TRUE(f.window.isFullscreen());
    f.window.pumpMessage(); // the size the desktop gives
    EXPECT_EQ(f.window.width(), 1024);
    EXPECT_EQ(f.window.height(), 768);

    // The way back works alike, and the second pump restores the windowed size.
    f.backend.push(toggle);
    f.window.pumpMessage();
    EXPECT_FALSE(f.window.isFullscreen());
    f.window.pumpMessage();
    EXPECT_EQ(f.window.width(), 640);
    EXPECT_EQ(f.window.height(), 480);
    EXPECT_EQ(f.backend.calls, (Calls{"setWindowStyle desktop fullscreen", "hideCursor",
                                      "setWindowStyle windowed", "showCursor"}));
    // The toggle is no key of its own.
    for (int key = 0; key < 256; ++key)
        EXPECT_FALSE(f.window.isKeyDown(key)) << key;

    // A backend that cannot switch leaves everything as it was.
    f.backend.failing = {"setWindowStyle"};
    // The refused attempt is still logged, but no cursor call follows it and the window does not
    // count as full screen.
    f.backend.calls.clear();
    f.window.toggleFullscreen();
    EXPECT_FALSE(f.window.isFullscreen());
    EXPECT_EQ(f.backend.calls, (Calls{"setWindowStyle desktop fullscreen"}));
}

// Each failing step gives up what was taken so far (kill) and then shows its message.
TEST(GLWindow, EachCreateFailureKillsThenShowsItsMessage) {
    // The failing name is also the start of the logged call, which is how the loop finds the point
    // of failure. In after, each list holds just the steps that undo what had succeeded.
    struct Case {
        const char* failing;
        const char* message;
        Calls after; // backend calls after the failing one
    };
    // The further create() gets, the longer the list. A failed openDisplay leaves nothing to undo,
    // and a failed createWindow leaves the display alone. When makeCurrent fails the context
    // already exists, so it is released and deleted before the window and display go.
    const Case cases[] = {
        {"openDisplay", "Window Creation Error.", {}},
        {"choosePixelFormat", "Can't Find A Suitable PixelFormat.", {"closeDisplay"}},
        {"createWindow", "Window Creation Error.", {"closeDisplay"}},
        {"createContext",
         "Can't Create A GL Rendering Context.",
         {"destroyWindow", "closeDisplay"}},
        {"makeCurrent",
         "Can't Activate The GL Rendering Context.",
         {"releaseCurrent", "deleteContext", "destroyWindow", "closeDisplay"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        WindowFixture f;
        f.backend.failing = {c.failing};
        EXPECT_FALSE(f.window.create("Demo", 640, 480, 32, false));
        // Exactly one message: the clean-up that runs before it must not add boxes of its own.
        ASSERT_EQ(f.messages.messages.size(), 1u);
        EXPECT_EQ(f.messages.messages[0].caption, "ERROR");
        EXPECT_EQ(f.messages.messages[0].text, c.message);
        EXPECT_EQ(f.messages.messages[0].icon, MessageIcon::Warning);
        // Looks for the first call that begins with the failing name. rfind(name, 0) can match at
        // position 0 only, and a whole comparison would miss entries that carry arguments, such as
        // "createWindow 'Demo' 640x480 windowed".
        std::size_t at = 0;
        while (at < f.backend.calls.size() && f.backend.calls[at].rfind(c.failing, 0) != 0)
            ++at;
        // Stops the test if the step was not called at all; the range below would otherwise start
        // past the end of the log.
        ASSERT_LT(at, f.backend.calls.size());
        EXPECT_EQ(Calls(f.backend.calls.begin() + long(at) + 1, f.backend.calls.end()), c.after);
        EXPECT_FALSE(f.window.hasWindow());
        EXPECT_FALSE(f.window.hasContext());
    }
}

// A failing step does not end kill(): the three failures each give a message, in the order of the
// calls, and the display is still closed at the end.
TEST(GLWindow, KillReportsEachFailingStepAndGoesOn) {
    WindowFixture f;
    ASSERT_TRUE(f.window.create("Demo", 640, 480, 32, false));
    f.backend.failing = {"releaseCurrent", "deleteContext", "destroyWindow"};
    f.backend.calls.clear();
    f.window.kill();
    EXPECT_EQ(f.backend.calls,
              (Calls{"releaseCurrent", "deleteContext", "destroyWindow", "closeDisplay"}));
    EXPECT_EQ(f.messages.texts(), (std::vector<std::string>{"Release Of DC And RC Failed.",
                                                            "Release Rendering Context Failed.",
                                                            "Could Not Release hWnd."}));
    // Shutdown errors can only be acknowledged: an information icon and a single OK button, unlike
    // the warning icon of a failed create.
    for (const test::RecordedMessage& m : f.messages.messages) {
        EXPECT_EQ(m.caption, "SHUTDOWN ERROR");
        EXPECT_EQ(m.icon, MessageIcon::Information);
        EXPECT_EQ(m.buttons, MessageButtons::Ok);
    }
}

// Both extensions are needed, each as a whole entry. The lists miss one in different ways: absent,
// longer by a suffix, part of a longer name, or written in lower case.
TEST(GLWindow, MissingExtensionsFailTheCreateAndKeepTheWindow) {
    const char* lists[] = {
        "",
        "GL_ARB_multitexture",
        "GL_EXT_texture_env_combine",
        "GL_ARB_multitexture2 GL_EXT_texture_env_combine",
        "GL_ARB_multitexture GL_EXT_texture_env_combine_more",
        "GL_ARB_multitexture GL_NV_GL_EXT_texture_env_combine",
        "gl_arb_multitexture GL_EXT_texture_env_combine",
    };
    for (const char* list : lists) {
        SCOPED_TRACE(list);
        WindowFixture f;
        f.rec.extensions = list;
        EXPECT_FALSE(f.window.create("Demo", 640, 480, 32, false));
        ASSERT_EQ(f.messages.messages.size(), 1u);
        EXPECT_EQ(f.messages.messages[0].caption, "Error");
        EXPECT_EQ(f.messages.messages[0].text, "No Multitexture Extension Available.");
        EXPECT_EQ(f.messages.messages[0].icon, MessageIcon::Error);
        // Unlike the earlier failures of create(), this one does not call kill(). The check comes
        // after the swap interval, the last call in the log, and the window stays until someone
        // gives it up.
        EXPECT_TRUE(f.window.hasWindow());
        EXPECT_EQ(f.backend.calls.back(), "setSwapInterval 1");
    }
}

// A plain substring search would be wrong here: it would find "GL_ARB_multi" inside
// "GL_ARB_multitexture" and an empty name in any list.
TEST(GLWindow, ExtensionMatchIsWholeEntryAndCaseSensitive) {
    struct Case {
        const char* list;
        const char* name;
        bool found;
    };
    // Spaces before, after or between entries do not matter. A null list, an empty list and an
    // empty name all count as not found.
    const Case cases[] = {
        {"GL_ARB_multitexture", "GL_ARB_multitexture", true},
        {"GL_A GL_ARB_multitexture GL_B", "GL_ARB_multitexture", true},
        {"  GL_ARB_multitexture  ", "GL_ARB_multitexture", true},
        {"GL_ARB_multitexture_extra", "GL_ARB_multitexture", false},
        {"XGL_ARB_multitexture", "GL_ARB_multitexture", false},
        {"GL_ARB_MULTITEXTURE", "GL_ARB_multitexture", false},
        {"GL_ARB_multi texture", "GL_ARB_multitexture", false},
        {"GL_ARB_multitexture", "GL_ARB_multi", false},
        {"", "GL_ARB_multitexture", false},
        {"GL_ARB_multitexture", "", false},
        {nullptr, "GL_ARB_multitexture", false},
    };
    // The message replaces a null list with "(null)", because streaming a null char pointer is
    // undefined.
    for (const Case& c : cases)
        EXPECT_EQ(GLWindow::hasExtension(c.list, c.name), c.found)
            << "list '" << (c.list ? c.list : "(null)") << "', name '" << c.name << "'";
}

TEST(GLWindow, ShowSetsTheStartStateInOrder) {
    WindowFixture f;
    ASSERT_TRUE(f.window.create("Demo", 640, 480, 32, false));
    bool bindingsForgotten = false;
    // The callback lets the owner of the texture bindings drop what it remembers when show() sets
    // the state anew.
    f.window.setForgetTextureBindings([&bindingsForgotten] { bindingsForgotten = true; });
    // Leaves a stale entry in the cache; show() has to enable blending all the same.
    f.glState.disableCap(GL_BLEND);
    // Gives the frame counter a value other than 0, so that the reset in show() can be seen.
    for (int i = 0; i < 9; ++i)
        f.window.swapBuffers();
    ASSERT_EQ(f.window.framesCounted(), 9);
    f.rec.clear();
    f.backend.calls.clear();
    // Differs from the 640 x 480 asked for, to prove that the viewport and aspect ratio come from
    // the drawable: 1024 / 768 = 1.333.
    f.backend.drawableWidth = 1024;
    f.backend.drawableHeight = 768;

    EXPECT_TRUE(f.window.show());

    // The near plane is written as double(0.1f) because the float 0.1 widened to double is not the
    // same number as the double 0.1.
    const Calls projection = {call("glViewport", 0, 0, 1024, 768),
                              call("glMatrixMode", GL_PROJECTION),
                              call("glLoadIdentity"),
                              call("gluPerspective", 45.0, 1024.0 / 768.0, double(0.1f), 90.0),
                              call("glMatrixMode", GL_MODELVIEW),
                              call("glLoadIdentity")};
    // The projection is set twice: once for the size notification and once by show() itself.
    Calls expected = projection; // the size notification of the first show
    expected.insert(expected.end(), projection.begin(), projection.end());
    // The order of the start state is fixed too. The enables, the depth function and the blend
    // function go out because the cache was emptied before them.
    const Calls state = {call("glEnable", GL_TEXTURE_2D),
                         call("glShadeModel", GL_SMOOTH),
                         call("glClearColor", 0.0f, 0.0f, 0.0f, 1.0f),
                         call("glClearDepth", 1.0),
                         call("glEnable", GL_DEPTH_TEST),
                         call("glDepthFunc", GL_LEQUAL),
                         call("glHint", GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST),
                         call("glEnable", GL_COLOR_MATERIAL),
                         call("glColorMaterial", GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE),
                         call("glMateriali", GL_FRONT_AND_BACK, GL_SHININESS, 128),
                         call("glBlendFunc", GL_SRC_ALPHA, GL_ONE),
                         call("glEnable", GL_BLEND)};
    expected.insert(expected.end(), state.begin(), state.end());
    for (int i = 0; i < 5; ++i)
        expected.push_back(call("glClear", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
    EXPECT_EQ(f.rec.calls, expected);
    EXPECT_TRUE(bindingsForgotten);
    // The cache was emptied first: blend, recorded as disabled before, was enabled again.
    EXPECT_EQ(f.glState.size(), 4);

    // Five clears go with five swaps, after the window is shown. The frame counter is 0
    // afterwards, so neither these five nor the nine from before count towards the frame rate.
    EXPECT_EQ(f.backend.calls, (Calls{"showWindow", "swapBuffers", "swapBuffers", "swapBuffers",
                                      "swapBuffers", "swapBuffers"}));
    EXPECT_EQ(f.window.framesCounted(), 0);
    EXPECT_EQ(f.window.fpsWindowStart(), 0);
    EXPECT_EQ(f.window.fpsWindowLength(), 0);
    EXPECT_EQ(f.window.width(), 1024);
    EXPECT_EQ(f.window.height(), 768);

    // After show the cache knows the four capabilities.
    f.rec.clear();
    // Already enabled by show(), so this sends nothing; disabling the depth test is a real change
    // and the one call expected.
    f.glState.enableCap(GL_TEXTURE_2D);
    f.glState.disableCap(GL_DEPTH_TEST);
    EXPECT_EQ(f.rec.calls, (Calls{call("glDisable", GL_DEPTH_TEST)}));
}

// A height of 0 would make the aspect ratio divide by zero. Stored as 1, it gives 300 / 1 = 300.
// The resize works before any window has been created.
TEST(GLWindow, ResizeToZeroHeightStoresOne) {
    WindowFixture f;
    f.window.resize(300, 0);
    EXPECT_EQ(f.window.width(), 300);
    EXPECT_EQ(f.window.height(), 1);
    EXPECT_EQ(f.rec.calls[0], call("glViewport", 0, 0, 300, 1));
    EXPECT_EQ(f.rec.calls[3], call("gluPerspective", 45.0, 300.0, double(0.1f), 90.0));
}

TEST(GLWindow, PumpHandlesOneMessagePerCall) {
    WindowFixture f;
    // Four events are queued in advance. The checks after each pump show that the later ones are
    // still waiting.
    f.backend.pushKey(kKeyF12, true);
    WindowEvent resize;
    resize.type = WindowEventType::Resize;
    resize.width = 320;
    resize.height = 200;
    f.backend.push(resize);
    f.backend.pushKey('A', true);
    f.backend.pushKey(kKeyF12, false);

    f.window.pumpMessage();
    EXPECT_TRUE(f.window.isKeyDown(kKeyF12));
    // Still 0, the value before any size is known: the resize is the next event in the queue.
    EXPECT_EQ(f.window.width(), 0);
    f.window.pumpMessage();
    EXPECT_EQ(f.window.width(), 320);
    EXPECT_EQ(f.window.height(), 200);
    EXPECT_FALSE(f.window.isKeyDown('A'));
    f.window.pumpMessage();
    EXPECT_TRUE(f.window.isKeyDown('A'));
    EXPECT_TRUE(f.window.isKeyDown(kKeyF12));
    f.window.pumpMessage();
    EXPECT_FALSE(f.window.isKeyDown(kKeyF12));
    EXPECT_TRUE(f.window.isKeyDown('A')); // held keys stay down
    f.window.pumpMessage();               // nothing pending
    // Key codes outside 0 to 255 read as not pressed instead of reaching past the key table.
    EXPECT_FALSE(f.window.isKeyDown(-1));
    EXPECT_FALSE(f.window.isKeyDown(256));
}

// With the panel's listener a pump takes every pointer event up to the next other one, and
// hands each to the listener; without it they are dropped and a pump is one message again.
TEST(GLWindow, APanelListenerGetsThePointerEventsUpToTheNextKey) {
    WindowFixture f;
    // x serves as a tag by which each event can be recognised in seen.
    const auto pointer = [](WindowEventType type, std::int32_t x) {
        WindowEvent e;
        e.type = type;
        e.x = x;
        return e;
    };
    std::vector<std::int32_t> seen;
    // The listener receives key presses as well as pointer events. They are stored as negative
    // numbers so that they cannot be mistaken for an x.
    f.window.setInputListener([&seen](const WindowEvent& e) {
        seen.push_back(e.type == WindowEventType::KeyDown ? -e.key : e.x);
    });
    // Setting a listener also switches on pointer input in the backend, and removing it below
    // switches it off.
    EXPECT_TRUE(f.backend.pointerInput);
    f.backend.push(pointer(WindowEventType::MouseMove, 1));
    f.backend.push(pointer(WindowEventType::MouseButton, 2));
    f.backend.pushKey('A', true);
    f.backend.push(pointer(WindowEventType::Wheel, 3));
    // One pump takes the move, the button and the key that ends the run; the wheel event behind
    // the key waits for the next pump.
    f.window.pumpMessage();
    EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 2, -'A'}));
    EXPECT_TRUE(f.window.isKeyDown('A'));
    f.window.pumpMessage();
    EXPECT_EQ(seen.back(), 3);

    f.window.setInputListener(nullptr);
    EXPECT_FALSE(f.backend.pointerInput);
    // Pushed straight into the queue, as a motion still pending from before the switch would be.
    // The same pump discards it and goes on to the key.
    f.backend.push(pointer(WindowEventType::MouseMove, 4));
    f.backend.pushKey('B', true);
    f.window.pumpMessage();
    EXPECT_TRUE(f.window.isKeyDown('B')) << "the motion before it was dropped";
    EXPECT_EQ(seen.size(), 4u);
}

// Edit mode's room beside the picture shrinks before the picture does on a small screen.
TEST(GLWindow, ThePanelsRoomShrinksToFitBeforeThePicture) {
    // scale is the share of its full size that the panel's room keeps when the picture stays at
    // full size.
    struct Case {
        std::int32_t usableWidth, usableHeight;
        const char* created;
        float scale;
    };
    // The full window is 800 + 340 by 600 + 200, or 1140 x 800. At 1024 x 768 the width leaves 224
    // of 340, a tighter limit than 168 of 200 in height, so the height is 600 + 200 * 0.659, cut
    // to 731. At 900 x 700 only 100 of 340 would remain, so picture and room shrink together by
    // 900 / 1140 to 900 x 632, and the room's own scale stays 1.
    const Case cases[] = {
        {0, 0, "createWindow 'Demo' 1140x800 windowed", 1.0f},       // no usable area known
        {1920, 1080, "createWindow 'Demo' 1140x800 windowed", 1.0f}, // room to spare
        {1024, 768, "createWindow 'Demo' 1024x731 windowed", 224.0f / 340},
        {900, 700, "createWindow 'Demo' 900x632 windowed", 1.0f}, // under half: all is scaled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.created);
        WindowFixture f;
        f.backend.usableWidth = c.usableWidth;
        f.backend.usableHeight = c.usableHeight;
        f.messages.layer().setStream(nullptr);
        f.window.setPanelRoom(340, 200);
        ASSERT_TRUE(f.window.create("Demo", 800, 600, 32, false));
        EXPECT_NE(std::find(f.backend.calls.begin(), f.backend.calls.end(), c.created),
                  f.backend.calls.end());
        EXPECT_NEAR(f.window.panelRoomScale(), c.scale, 1e-4);
    }
}

// Closing takes two messages. The first pump answers the close by asking the backend to post a
// quit, and the second takes that quit from the queue; quitRequested() is not yet true in between.
TEST(GLWindow, CloseRequestBecomesQuitOnTheNextMessage) {
    WindowFixture f;
    WindowEvent close;
    close.type = WindowEventType::Close;
    f.backend.push(close);
    f.window.pumpMessage();
    EXPECT_FALSE(f.window.quitRequested());
    EXPECT_EQ(f.backend.calls, (Calls{"postQuit"}));
    f.window.pumpMessage();
    EXPECT_TRUE(f.window.quitRequested());
}

// Gaining the focus blocks the screen saver and losing it allows it again, one event per pump.
TEST(GLWindow, FocusKeepsTheScreenSaverOff) {
    WindowFixture f;
    WindowEvent focus;
    focus.type = WindowEventType::Activate;
    focus.focused = true;
    f.backend.push(focus);
    focus.focused = false;
    f.backend.push(focus);
    f.window.pumpMessage();
    f.window.pumpMessage();
    EXPECT_EQ(f.backend.calls, (Calls{"blockScreenSaver", "allowScreenSaver"}));
}

// fps() both reads and restarts the measurement: once more than 1000 ms have passed, the query
// returns the average and begins a new window at the current time. At exactly 1000 ms it leaves
// the window open.
TEST(GLWindow, FrameRateWindow) {
    WindowFixture f;
    // Keeps several hundred swaps out of the call log, which this test does not look at.
    f.backend.recordSwaps = false;
    ASSERT_TRUE(f.window.create("Demo", 640, 480, 32, false));
    f.window.show();
    // No time has passed, so the rate is given as 0 rather than divided by zero.
    EXPECT_EQ(f.window.fps(), 0.0f); // same millisecond as the window start

    for (int i = 0; i < 60; ++i)
        f.window.swapBuffers();
    f.ticks.advanceMs(1000);
    EXPECT_EQ(f.window.fps(), 60.0f);
    EXPECT_EQ(f.window.fpsWindowLength(), 1000);
    EXPECT_EQ(f.window.framesCounted(), 60); // 1000 is not more than 1000: the window stays

    // Now 1001 ms, past the limit: 60 frames in 1.001 s give about 59.94. The query then sets the
    // counter to 0 and the start to 1001.
    f.ticks.advanceMs(1);
    EXPECT_FLOAT_EQ(f.window.fps(), 60.0f / 1.001f);
    EXPECT_EQ(f.window.framesCounted(), 0);
    EXPECT_EQ(f.window.fpsWindowStart(), 1001);

    // Nobody asked for a while: the next query averages over the whole time.
    for (int i = 0; i < 300; ++i)
        f.window.swapBuffers();
    // 300 frames in 10 s give 30. The length of the window is the real time since the last
    // restart, not a fixed second.
    f.ticks.advanceMs(10000);
    EXPECT_FLOAT_EQ(f.window.fps(), 30.0f);
    EXPECT_EQ(f.window.fpsWindowLength(), 10000);
}

} // namespace
} // namespace dp
