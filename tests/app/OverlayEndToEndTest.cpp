// The debug overlay over a running presentation: the built sample plays in a real window on a
// stepped clock, an F12 press is injected into the window's event queue, and the panel's title
// strip and the glyph cells of a known text line are lit in the frames that follow.
#include "app/Application.h"
#include "app/EngineContext.h"
#include "data/FileSystem.h"
#include "effects/BuiltinScenes.h"
#include "effects/DebugOverlay.h"
#include "platform/AudioOutput.h"
#include "platform/GL.h"
#include "platform/TickSource.h"
#include "platform/WindowBackendSdl.h"
#include "scene/SceneRegistry.h"
#include "support/AppRig.h"
#include "support/MessageRecorder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dp {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// Keeps the whole back buffer of the last frame, bottom row first.
class LastFrame final : public FrameObserver {
  public:
    void frameRendered(std::int32_t) override {
        rgb.assign(std::size_t(kWidth) * kHeight * 3, 0);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.ReadBuffer(GL_BACK);
        gl.ReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    }
    // Pixels of the rectangle [x0, x1) x [y0, y1) in the overlay's top-down 800 x 600 space
    // that have exactly this colour.
    int count(int x0, int y0, int x1, int y1, int r, int g, int b) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint8_t* p = &rgb[(std::size_t(kHeight - 1 - y) * kWidth + x) * 3];
                n += p[0] == r && p[1] == g && p[2] == b;
            }
        return n;
    }
    std::vector<std::uint8_t> rgb;
};

void pushKey(SDL_Keycode key, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    if (SDL_Window* w = SDL_GL_GetCurrentWindow()) e.key.windowID = SDL_GetWindowID(w);
    SDL_PushEvent(&e);
}

TEST(OverlayEndToEnd, F12ShowsThePanelOverTheRunningSample) {
    const std::filesystem::path sample = DP_BINARY_DIR "/sample";
    if (!std::filesystem::exists(sample / "debug/debfont.bin"))
        GTEST_SKIP() << "the built sample is missing: " << sample;
    std::string reason;
    if (!test::holdX11Display(reason)) GTEST_SKIP() << reason;

    EngineContext engine;
    test::MessageRecorder messages(engine.messages);
    registerBuiltinScenes(engine.registry);
    SdlWindowBackend backend;
    SteppedTickSource ticks(1000);
    NullAudioOutput audio;
    test::PresentationFiles files(sample);

    LastFrame frame;
    {
        Application app(backend, ticks, audio, engine);
        app.setWindowMode(WindowMode::Windowed);
        app.setObserver(&frame);
        ASSERT_TRUE(app.prepare(files.script, "script.txt", files.assets, files.music));
        ASSERT_EQ(app.script().settings().width, kWidth);
        app.begin(9000); // the helix is flying
        ASSERT_TRUE(app.frame());
        const int titleBefore = frame.count(0, 0, 800, 40, 255, 255, 255);
        EXPECT_FALSE(app.overlay()->active);

        pushKey(SDLK_F12, true);
        ticks.advanceMs(20);
        ASSERT_TRUE(app.frame());
        pushKey(SDLK_F12, false);
        for (int i = 0; i < 3; ++i) {
            ticks.advanceMs(20);
            ASSERT_TRUE(app.frame());
        }
        EXPECT_TRUE(app.overlay()->active);
        app.end();

        // The title strip's white lettering appears at the top.
        EXPECT_GT(frame.count(0, 0, 400, 40, 255, 255, 255), titleBefore + 50);
    }
    // "id" of the table head at (10, 85), drawn in (0.2, 1, 1) where the glyph coverage is at
    // least 0.3; the three blanks after it light nothing.
    EXPECT_GT(frame.count(10, 85, 34, 101, 51, 255, 255), 20);
    EXPECT_EQ(frame.count(34, 85, 70, 101, 51, 255, 255), 0);
    for (const auto& m : messages.messages)
        ADD_FAILURE() << m.caption << ": " << m.text;
}

} // namespace
} // namespace dp
