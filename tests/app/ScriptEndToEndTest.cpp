// A script plays: compiled from a folder, run by the application in a real window on a
// stepped clock, its Clear scene shows the setup colour from the frame after its "show", and
// the frame in which a "command" comes due already renders the new colour.
#include "app/Application.h"
#include "app/EngineContext.h"
#include "data/FileSystem.h"
#include "effects/BuiltinScenes.h"
#include "platform/AudioOutput.h"
#include "platform/GL.h"
#include "platform/TickSource.h"
#include "platform/WindowBackendSdl.h"
#include "scene/SceneRegistry.h"
#include "support/AppRig.h"
#include "support/GLTestWindow.h"
#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace dp {
namespace {

// Reads the middle of the back buffer after each frame's renders.
class CentrePixels final : public FrameObserver {
  public:
    CentrePixels(int width, int height) : x(width / 2), y(height / 2) {}
    void frameRendered(std::int32_t now) override {
        std::uint8_t rgb[4] = {};
        gl.ReadBuffer(GL_BACK);
        gl.ReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        times.push_back(now);
        pixels.push_back({rgb[0], rgb[1], rgb[2]});
    }
    std::vector<std::int32_t> times;
    std::vector<test::Rgb> pixels;

  private:
    int x, y;
};

TEST(ScriptEndToEnd, CommandChangesTheClearColourInItsFrame) {
    std::string reason;
    if (!test::holdX11Display(reason)) GTEST_SKIP() << reason;

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("dp_e2e_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // LF line ends, as any Linux editor writes them.
    std::ofstream(folder / "script.txt", std::ios::binary)
        << "windowtitle \"end to end\"\n"
           "windowsize 64, 48\n"
           "declare \"Clear\" \"background\"\n"
           "setup background \"colorR\" 1.0\n"
           "show 0 background 0\n"
           "command 100 background \"colorR\" 0.0\n"
           "command 100 background \"colorB\" 1.0\n";

    EngineContext engine;
    test::MessageRecorder messages(engine.messages);
    registerBuiltinScenes(engine.registry);
    SdlWindowBackend backend;
    SteppedTickSource ticks(1000);
    NullAudioOutput audio;
    test::PresentationFiles files(folder);

    CentrePixels centre(64, 48);
    {
        Application app(backend, ticks, audio, engine);
        app.setWindowMode(WindowMode::Windowed);
        app.setObserver(&centre);
        ASSERT_TRUE(app.prepare(files.script, "script.txt", files.assets, files.music));
        EXPECT_EQ(app.script().settings().width, 64);
        EXPECT_EQ(app.script().eventCount(), 4);

        app.begin(0);
        // Frame times 0, 50, 99, 100, 150.
        for (std::int64_t step : {0, 50, 49, 1, 50}) {
            ticks.advanceMs(step);
            ASSERT_TRUE(app.frame());
        }
        app.end();
    }
    std::filesystem::remove_all(folder);

    for (const auto& m : messages.messages)
        EXPECT_NE(m.caption, "Script Parse Error") << m.text;
    ASSERT_EQ(centre.times, (std::vector<std::int32_t>{0, 50, 99, 100, 150}));
    // Frame 0 fires the show; the scene is drawn from the next frame on, red from its setup.
    const test::Rgb red{255, 0, 0};
    const test::Rgb blue{0, 0, 255};
    EXPECT_EQ(centre.pixels[1], red);
    EXPECT_EQ(centre.pixels[2], red);
    EXPECT_EQ(centre.pixels[3], blue);
    EXPECT_EQ(centre.pixels[4], blue);
}

} // namespace
} // namespace dp
