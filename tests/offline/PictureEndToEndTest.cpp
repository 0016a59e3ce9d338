// The picture in the window under Xvfb (a 1024 x 768 screen): the scenes draw into a
// framebuffer of the presentation's size, which is scaled into the window with its shape kept
// and black bars. Pixels are read back from the window's back buffer once the frame has been
// composed: desktop full screen, a resized window, offline frames of another shape, and the
// sample at its own size, which must show exactly the pixels it shows drawn straight into the
// window.
#include "app/Application.h"
#include "app/EngineContext.h"
#include "support/AppRig.h"
#include "support/BrowserGLPath.h"
#include "support/GLTestWindow.h"
#include "support/MessageRecorder.h"
#include "support/OfflineRig.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace dp {
namespace {

// What a size probe was last told and set up.
struct SeenSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t viewportWidth = 0;
    std::int32_t viewportHeight = 0;
};

// A white picture that remembers the size it was told to draw at.
class SizeProbeScene final : public Scene {
  public:
    explicit SizeProbeScene(SeenSize& seenSize) : seen(seenSize) {}
    std::int32_t init(std::int32_t, FileSystem*) override { return 0; }
    std::int32_t render(std::int32_t) override {
        seen.width = width;
        seen.height = height;
        GLint viewport[4] = {};
        gl.GetIntegerv(GL_VIEWPORT, viewport);
        seen.viewportWidth = viewport[2];
        seen.viewportHeight = viewport[3];
        gl.ClearColor(1, 1, 1, 1);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return 1;
    }
    SeenSize& seen;
};

} // namespace

void PrintTo(const PictureRect& r, std::ostream* os) {
    *os << r.width << "x" << r.height << " at (" << r.x << ", " << r.y << ")";
}

namespace {

// The size probe's type, logging to `seen`.
SceneCreator sizeProbe(SeenSize& seen) {
    return [&seen] { return std::make_unique<SizeProbeScene>(seen); };
}

// The whole composed window, read before the swap: rows bottom first, RGB.
class WindowPixels final : public FrameObserver {
  public:
    explicit WindowPixels(GLWindow& window) : window_(window) {}
    void frameRendered(std::int32_t) override {
        width = window_.width();
        height = window_.height();
        rgb.assign(std::size_t(width) * std::size_t(height) * 3, 0);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.ReadBuffer(GL_BACK);
        gl.ReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    }
    bool white(int x, int y) const { return at(x, y) == test::Rgb{255, 255, 255}; }
    bool black(int x, int y) const { return at(x, y) == test::Rgb{0, 0, 0}; }
    test::Rgb at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    // The white rectangle's extent along the middle row and column.
    PictureRect whiteRect() const {
        PictureRect r;
        int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
        for (int x = 0; x < width; ++x)
            if (white(x, height / 2)) {
                if (x0 < 0) x0 = x;
                x1 = x;
            }
        for (int y = 0; y < height; ++y)
            if (white(width / 2, y)) {
                if (y0 < 0) y0 = y;
                y1 = y;
            }
        if (x0 < 0 || y0 < 0) return r;
        return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
    // Every pixel outside `r` is black.
    bool barsBlack(const PictureRect& r) const {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                if (!inside && !black(x, y)) return false;
            }
        return true;
    }

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

  private:
    GLWindow& window_;
};

std::string probeScript(int width, int height, bool fullscreen = false) {
    return "windowtitle \"picture\"\nwindowsize " + std::to_string(width) + ", " +
           std::to_string(height) + "\nfullscreen " + (fullscreen ? "yes" : "no") +
           "\ndeclare \"SizeProbe\" \"probe\"\nshow -1 probe 0\n";
}

class LivePicture : public testing::Test {
  protected:
    void SetUp() override {
        std::string reason;
        if (!test::holdX11Display(reason)) GTEST_SKIP() << reason;
        registerBuiltinScenes(engine.registry);
        engine.registry.registerType("SizeProbe", sizeProbe(seen));
    }

    std::unique_ptr<Application> makeApp(const std::string& script) {
        folder.write("script.txt", script);
        auto app = std::make_unique<Application>(backend, ticks, audio, engine);
        app->window().setVsync(false);
        const std::string prefix = folder.path.string() + "/";
        for (FileSystem* files : {&scriptFiles, &assetFiles, &musicFiles})
            files->open(FileSystem::kDirectory, prefix.c_str(), nullptr);
        return app;
    }

    bool prepare(Application& app) {
        return app.prepare(scriptFiles, "script.txt", assetFiles, musicFiles);
    }

    // Frames until the window reports `width` x `height` (the X server and SDL take a few
    // events to settle a new size), then one more.
    static bool framesUntilSize(Application& app, int width, int height) {
        for (int i = 0; i < 400; ++i) {
            if (!app.frame()) return false;
            if (app.window().width() == width && app.window().height() == height)
                return app.frame();
            SDL_Delay(5);
        }
        return false;
    }

    SeenSize seen;
    EngineContext engine;
    test::MessageRecorder messages{engine.messages};
    test::ScratchFolder folder{"picture"};
    SdlWindowBackend backend;
    SteppedTickSource ticks{1000};
    NullAudioOutput audio;
    FileSystem scriptFiles;
    FileSystem assetFiles;
    FileSystem musicFiles;
};

TEST_F(LivePicture, DesktopFullScreenFillsTheWidthWithBarsAboveAndBelow) {
    auto app = makeApp(probeScript(640, 360));
    app->setWindowMode(WindowMode::Fullscreen);
    app->window().setDesktopFullscreen(true);
    WindowPixels pixels(app->window());
    app->setObserver(&pixels);
    ASSERT_TRUE(prepare(*app));
    ASSERT_TRUE(app->window().picture().active()) << "no framebuffer objects in this GL";
    app->begin(0);
    ASSERT_TRUE(framesUntilSize(*app, 1024, 768));
    app->end();

    EXPECT_EQ(seen.width, 640);
    EXPECT_EQ(seen.height, 360);
    EXPECT_EQ(seen.viewportWidth, 640);
    EXPECT_EQ(seen.viewportHeight, 360);
    const PictureRect expected{0, 96, 1024, 576};
    EXPECT_EQ(pixels.whiteRect(), expected);
    EXPECT_TRUE(pixels.barsBlack(expected));
    EXPECT_TRUE(messages.messages.empty());
}

// The Xvfb screen has no 640 x 360 mode: the script's full screen takes the desktop instead of
// asking to fall back to a window.
TEST_F(LivePicture, ScriptFullScreenWithoutSuchAModeTakesTheDesktop) {
    auto app = makeApp(probeScript(640, 360, true));
    WindowPixels pixels(app->window());
    app->setObserver(&pixels);
    ASSERT_TRUE(prepare(*app));
    EXPECT_TRUE(app->window().isFullscreen());
    EXPECT_FALSE(app->window().modeSwitched());
    app->begin(0);
    ASSERT_TRUE(framesUntilSize(*app, 1024, 768));
    app->end();
    EXPECT_EQ(pixels.whiteRect(), (PictureRect{0, 96, 1024, 576}));
    EXPECT_TRUE(messages.messages.empty()) << messages.messages[0].text;
}

TEST_F(LivePicture, ResizedWindowKeepsTheShape) {
    auto app = makeApp(probeScript(640, 360));
    app->setWindowMode(WindowMode::Windowed);
    WindowPixels pixels(app->window());
    app->setObserver(&pixels);
    ASSERT_TRUE(prepare(*app));
    app->begin(0);
    ASSERT_TRUE(app->frame());
    EXPECT_EQ(pixels.whiteRect(), (PictureRect{0, 0, 640, 360}));

    struct Size {
        int width, height;
        PictureRect picture;
    };
    // Taller than the shape: bars above and below; wider: pillars left and right.
    for (const Size& s : {Size{400, 400, {0, 87, 400, 225}}, Size{700, 300, {83, 0, 533, 300}},
                          Size{900, 700, {0, 97, 900, 506}}, Size{640, 360, {0, 0, 640, 360}}}) {
        SDL_SetWindowSize(backend.window(), s.width, s.height);
        ASSERT_TRUE(framesUntilSize(*app, s.width, s.height));
        EXPECT_EQ(pixels.whiteRect(), s.picture) << s.width << "x" << s.height;
        EXPECT_TRUE(pixels.barsBlack(s.picture)) << s.width << "x" << s.height;
        EXPECT_EQ(seen.width, 640);
        EXPECT_EQ(seen.height, 360);
    }
    app->end();
}

// Alt+Enter as SDL delivers it: the window takes the desktop (bars, the cursor hidden) and
// gives it back (the picture's own size again, the cursor shown).
TEST_F(LivePicture, AltEnterTogglesDesktopFullScreenAndTheCursor) {
    auto app = makeApp(probeScript(640, 360));
    app->setWindowMode(WindowMode::Windowed);
    WindowPixels pixels(app->window());
    app->setObserver(&pixels);
    ASSERT_TRUE(prepare(*app));
    app->begin(0);
    ASSERT_TRUE(app->frame());
    auto altEnter = [] {
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = SDLK_RETURN;
        key.key.keysym.mod = KMOD_LALT;
        SDL_PushEvent(&key);
    };

    altEnter();
    ASSERT_TRUE(framesUntilSize(*app, 1024, 768));
    EXPECT_TRUE(app->window().isFullscreen());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(pixels.whiteRect(), (PictureRect{0, 96, 1024, 576}));
    EXPECT_TRUE(pixels.barsBlack({0, 96, 1024, 576}));

    altEnter();
    ASSERT_TRUE(framesUntilSize(*app, 640, 360));
    EXPECT_FALSE(app->window().isFullscreen());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_EQ(pixels.whiteRect(), (PictureRect{0, 0, 640, 360}));
    // Enter is no key of the presentation's while Alt is held.
    EXPECT_FALSE(app->window().isKeyDown(0x0D));
    app->end();
}

TEST_F(LivePicture, PixelPerfectScalesByWholeFactors) {
    auto app = makeApp(probeScript(320, 200));
    app->setWindowMode(WindowMode::Fullscreen);
    app->window().setDesktopFullscreen(true);
    app->window().setScaling(PictureScaling::PixelPerfect);
    WindowPixels pixels(app->window());
    app->setObserver(&pixels);
    ASSERT_TRUE(prepare(*app));
    app->begin(0);
    ASSERT_TRUE(framesUntilSize(*app, 1024, 768));
    app->end();
    // Three times: 960 x 600, centred.
    const PictureRect expected{32, 84, 960, 600};
    EXPECT_EQ(pixels.whiteRect(), expected);
    EXPECT_TRUE(pixels.barsBlack(expected));
}

// Offline frames of another shape: the picture is drawn at the largest size of its own shape
// that fits (the scenes see that size) between black pillars; --stretch draws it at the whole
// size, as before.
TEST(OfflinePicture, SizeOfAnotherShapePadsUnlessStretched) {
    std::string reason;
    if (!test::holdX11Display(reason)) GTEST_SKIP() << reason;
    struct Case {
        bool stretch;
        PictureRect picture;
    };
    for (const Case& c : {Case{false, {240, 0, 1440, 1080}}, Case{true, {0, 0, 1920, 1080}}}) {
        SCOPED_TRACE(c.stretch ? "stretched" : "fitted");
        test::ScratchFolder folder("offline_picture");
        folder.write("script.txt", probeScript(800, 600));
        test::HiddenSdlWindow window;
        test::OfflineRig rig(window.hidden, 60, folder);
        SeenSize seen;
        rig.engine.registry.registerType("SizeProbe", sizeProbe(seen));
        rig.app->setSizeOverride(1920, 1080, c.stretch);
        WindowPixels pixels(rig.app->window());
        rig.app->setObserver(&pixels);
        ASSERT_TRUE(rig.prepare());
        rig.app->begin(0);
        ASSERT_TRUE(rig.app->frame());
        ASSERT_TRUE(rig.app->frame());
        rig.app->end();
        EXPECT_EQ(pixels.width, 1920);
        EXPECT_EQ(pixels.height, 1080);
        EXPECT_EQ(seen.width, c.picture.width);
        EXPECT_EQ(seen.height, c.picture.height);
        EXPECT_EQ(pixels.whiteRect(), c.picture);
        EXPECT_TRUE(pixels.barsBlack(c.picture));
    }
}

// The sample at its own 800 x 600 with the picture's framebuffer made and without it (drawn
// straight into the window as before): every pixel of every frame the same, over moments that
// use the render-to-texture trails, the helix's depth test and the credits.
// The built sample's frames every `step` ms from 0 until `end`, each second's kept (the trails
// build up in between); false without a display or the built sample, with `skip` saying why.
bool sampleFrames(bool offscreen, std::int32_t step, std::int32_t end,
                  std::vector<std::vector<std::uint8_t>>& out, std::string& skip) {
    if (!test::holdX11Display(skip)) return false;
    const std::filesystem::path sample = std::filesystem::path(DP_BINARY_DIR) / "sample";
    if (!std::filesystem::exists(sample / "script.txt")) {
        skip = "the sample is not built";
        return false;
    }
    EngineContext engine;
    registerBuiltinScenes(engine.registry);
    test::HiddenSdlWindow window;
    SteppedTickSource ticks(1000);
    NullAudioOutput audio;
    FileSystem files[3];
    const std::string prefix = sample.string() + "/";
    for (FileSystem& f : files)
        f.open(FileSystem::kDirectory, prefix.c_str(), nullptr);
    Application app(window.hidden, ticks, audio, engine);
    app.setWindowMode(WindowMode::Windowed);
    app.window().setVsync(false);
    app.window().setOffscreen(offscreen);
    WindowPixels pixels(app.window());
    app.setObserver(&pixels);
    if (!app.prepare(files[0], "script.txt", files[1], files[2])) {
        ADD_FAILURE() << "the sample was not prepared";
        return true;
    }
    EXPECT_EQ(app.window().picture().active(), offscreen);
    EXPECT_EQ(app.window().width(), 800);
    app.begin(0);
    for (std::int32_t t = 0; t < end; t += step) {
        ticks.set(t);
        if (!app.frame()) {
            ADD_FAILURE() << "no frame at " << t << " ms";
            break;
        }
        if (t % 1000 == 0) out.push_back(pixels.rgb);
    }
    app.end();
    return true;
}

struct FrameDifference {
    std::size_t bytes = 0, first = 0;
    std::size_t pixelsBeyondOne = 0; // pixels with a channel more than 1 apart
    int largest = 0;
};

FrameDifference compareFrames(const std::vector<std::uint8_t>& a,
                              const std::vector<std::uint8_t>& b) {
    FrameDifference d;
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
        const int delta = std::abs(int(a[k]) - int(b[k]));
        if (delta == 0) continue;
        if (d.bytes++ == 0) d.first = k;
        d.largest = std::max(d.largest, delta);
    }
    for (std::size_t k = 0; k + 2 < a.size() && k + 2 < b.size(); k += 3) {
        bool beyond = false;
        for (std::size_t c = k; c < k + 3; ++c)
            beyond = beyond || std::abs(int(a[c]) - int(b[c])) > 1;
        d.pixelsBeyondOne += beyond;
    }
    return d;
}

TEST(OfflinePicture, SampleAtItsOwnSizeShowsExactlyThePixelsDrawnStraightIntoTheWindow) {
    std::vector<std::vector<std::uint8_t>> straight;
    std::vector<std::vector<std::uint8_t>> throughPicture;
    std::string skip;
    // Every second through the sample, at ten frames a second.
    if (!sampleFrames(false, 100, 42000, straight, skip)) GTEST_SKIP() << skip;
    sampleFrames(true, 100, 42000, throughPicture, skip);
    ASSERT_EQ(straight.size(), throughPicture.size());
    for (std::size_t i = 0; i < straight.size(); ++i) {
        ASSERT_EQ(straight[i].size(), 800u * 600u * 3u);
        const FrameDifference d = compareFrames(straight[i], throughPicture[i]);
        EXPECT_EQ(d.bytes, 0u) << "frame at " << i * 1000 << " ms, first at byte " << d.first
                               << " (" << int(straight[i][d.first]) << " against "
                               << int(throughPicture[i][d.first]) << ")";
    }
}

// The browser's GL lacks display lists, the attribute stack, colour material, pixel transfer,
// GLU's mipmaps and framebuffer blits, takes a value given once per glBegin wrongly, refuses
// GL_CLAMP, has gluLookAt and gluPerspective that do not multiply the current matrix, and draws
// client arrays from their start whatever the first vertex: with those names hidden and the
// workarounds on, the seam's own path draws every effect of the sample (clear, quads,
// render-to-texture and motion blur, the helix and its model, the credits, the fade) as the library
// does. Pixel for pixel with GL_CLAMP left to the driver; with it stored in a ring, within 4
// (Mesa's GL_CLAMP samples a rounding apart from its other wrap modes, and the trails add it up;
// GL_REPEAT, what WebGL leaves, is up to 126 off).
TEST(OfflinePicture, SampleThroughTheBrowsersGLPathShowsTheSamePixels) {
    std::vector<std::vector<std::uint8_t>> library;
    std::string skip;
    if (!sampleFrames(false, 200, 62000, library, skip)) GTEST_SKIP() << skip;
    for (const bool clampByBorder : {false, true}) {
        std::vector<std::vector<std::uint8_t>> browser;
        {
            test::BrowserGLPath path(clampByBorder);
            sampleFrames(false, 200, 62000, browser, skip);
        }
        ASSERT_EQ(library.size(), browser.size());
        for (std::size_t i = 0; i < library.size(); ++i) {
            const FrameDifference d = compareFrames(library[i], browser[i]);
            EXPECT_LE(d.largest, clampByBorder ? 4 : 0)
                << "frame at " << i * 1000 << " ms, GL_CLAMP "
                << (clampByBorder ? "by a ring" : "by the driver") << ": " << d.bytes
                << " bytes differ, by up to " << d.largest
                << "; pixels beyond 1: " << d.pixelsBeyondOne;
            if (clampByBorder && i % 6 == 0)
                std::printf("GL_CLAMP by a ring, %5zu ms: %zu bytes differ, by up to %d; %zu of "
                            "480000 pixels beyond 1\n",
                            i * 1000, d.bytes, d.largest, d.pixelsBeyondOne);
        }
    }
}

} // namespace
} // namespace dp
