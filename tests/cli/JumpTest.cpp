// Jumps in time (a start override, an author's seek, a capture from a time): a jump back
// restores every scene, the music lands where an uninterrupted run has it, and in a real
// window the three ways to a time give the same first frame, which the pre-roll makes close to
// the uninterrupted run's frame in a motion-blur section.
#include "app/Application.h"
#include "audio/MusicDecoder.h"
#include "audio/MusicTestFiles.h"
#include "cli/CommandLine.h"
#include "effects/HelixScene.h"
#include "offline/Capture.h"
#include "platform/GLStateCache.h"
#include "support/GLRecorder.h"
#include "support/MessageRecorder.h"
#include "support/OfflineRig.h"
#include "texture/Image.h"
#include "texture/TextureServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>

namespace dp {
namespace {

namespace fs = std::filesystem;
using test::OfflineRig;
using test::ScratchFolder;

const fs::path kSample = fs::path(DP_BINARY_DIR) / "sample";
// Ten minutes, 3,600 timeline lines (tools/mklongsample).
const fs::path kLongSample = fs::path(DP_BINARY_DIR) / "long-sample";

// Every switch and bind reaches GL, so two runs in different cache states record the same
// calls for the same picture.
void forceCalls(EngineContext& engine) {
    engine.glState.forceCalls = engine.textureBindings.forceCalls = true;
}

// Scenes of every kind whose state changes after 1200 ms: a fader hidden, a clear colour
// commanded, a quad's alpha and texture name, a credits scene's clock restarted and hidden.
const char* const kChangingScript = "windowsize 64, 48\n"
                                    "declare \"Clear\", \"bg\"\n"
                                    "declare \"Quad\", \"pic\"\n"
                                    "declare \"QuadCreditos\", \"credits\"\n"
                                    "declare \"Fader\", \"fade\"\n"
                                    "setup bg, \"colorR\", 0.5\n"
                                    "show 0, bg, 0\n"
                                    "show 0, fade, 200\n"
                                    "slide 0, fade, \"value\", 0.0, 1.0, 1000\n"
                                    "hide 2000, fade\n"
                                    "command 1500, bg, \"colorG\", 1.0\n"
                                    "show 500, pic, 10\n"
                                    "command 2200, pic, \"alpha\", 0.3\n"
                                    "command 2500, pic, \"texture\", \"other\"\n"
                                    "show 300, credits, 20\n"
                                    "timer 2100, credits, 0\n"
                                    "hide 2600, credits\n";

// The GL calls of the frame at 1200 ms: after a fresh start there, or after playing to 3000 ms
// and jumping back.
std::vector<std::string> callsOfTheFrameAt1200(bool jumpBack, std::vector<bool>& shown) {
    test::GLRecorder gl;
    test::MessageRecorder messages;
    ScratchFolder folder("back");
    folder.write("script.txt", std::string(kChangingScript));
    NullWindowBackend window;
    OfflineRig rig(window, 1000, folder, &messages);
    forceCalls(rig.engine);
    EXPECT_TRUE(rig.prepare());
    Application& app = *rig.app;
    if (jumpBack) {
        app.begin(0);
        for (int k = 0; k <= 30; ++k) {
            rig.ticks.set(k * 100);
            app.frame();
        }
        EXPECT_FALSE(app.registry().instance(3)->active) << "the fader is hidden at 3000";
        app.jumpTo(1200);
    } else {
        app.begin(1200);
    }
    shown.clear();
    for (std::int32_t i = 0; i < app.registry().instanceCount(); ++i)
        shown.push_back(app.registry().instance(i)->active);
    gl.clear();
    app.frame();
    EXPECT_EQ(app.lastFrameTime(), 1200);
    EXPECT_TRUE(messages.messages.empty());
    std::vector<std::string> calls = gl.calls;
    app.end();
    return calls;
}

TEST(Jump, BackwardsRestoresEveryScene) {
    std::vector<bool> freshShown;
    std::vector<bool> jumpShown;
    const auto fresh = callsOfTheFrameAt1200(false, freshShown);
    const auto jumped = callsOfTheFrameAt1200(true, jumpShown);
    EXPECT_EQ(freshShown, (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(jumpShown, freshShown) << "the fader hidden at 2000 is shown again";
    EXPECT_FALSE(fresh.empty());
    EXPECT_EQ(jumped, fresh);
}

// A helix's "cam" picks a set-up only for an exact number: a slide of it picks those it passes.
// A jump lands on the set-up the runs of every millisecond pick, not on what the slide's value
// at the time alone would leave (2.6 picks nothing: set-up 1 would stay; the pre-roll
// frames from 1100 ms on pass no whole number).
TEST(Jump, ACameraSlidePicksTheSetUpsItPasses) {
    test::GLRecorder gl;
    test::MessageRecorder messages;
    ScratchFolder folder("cam");
    folder.write("script.txt", std::string("windowsize 64, 48\n"
                                           "declare \"HelixScene\", \"helix\"\n"
                                           "show 0, helix, 0\n"
                                           "slide 0, helix, \"cam\", 1.0, 3.0, 2000\n"));
    NullWindowBackend window;
    OfflineRig rig(window, 1000, folder, &messages);
    ASSERT_TRUE(rig.prepare());
    rig.app->begin(1600);
    const auto* helix = dynamic_cast<const HelixScene*>(rig.app->registry().instance(0));
    ASSERT_NE(helix, nullptr);
    EXPECT_EQ(helix->eyePath, &helix->cam2Eye) << "set-up 2, passed at 1000 ms";
    rig.app->end();
}

// After a jump the music plays what an uninterrupted run plays at that time: a stream at the
// time, a module at the time minus the script's own start (from which it plays).
TEST(Jump, MusicFollowsEveryJump) {
    const fs::path module = kSample / "music" / "sample.mod";
    if (!fs::exists(module)) GTEST_SKIP() << "the sample is not built";
    struct Case {
        const char* what;
        std::string script;
        std::int32_t start;    // begin's start override
        std::int32_t jump;     // then a jump there (-1: none)
        std::uint32_t musicMs; // where the music then is
    };
    const std::string mod = "start 1000\nmusic \"song.mod\", yes\n";
    const std::string wav = "start 1000\nmusic \"ramp.wav\", no\n";
    const Case cases[] = {
        {"a module follows --start", mod, 31000, -1, 30000},
        {"a module started far into the song, rendered there beside the scenes' start", mod, 71000,
         -1, 70000},
        {"a module where libopenmpt's seek fails", mod, 41000, -1, 40000},
        {"a module jumped back", mod, 50000, 13500, 12500},
        {"a module before the script's start plays its beginning", mod, 500, -1, 0},
        {"a stream follows --start at its own time", wav, 1500, -1, 1500},
        {"a stream jumped", wav, 2500, 700, 700},
    };
    const auto moduleBytes = test::readBytes(module);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::GLRecorder gl;
        test::MessageRecorder messages;
        ScratchFolder folder("music");
        folder.write("script.txt", c.script);
        folder.write("song.mod", moduleBytes);
        folder.write("ramp.wav", test::makeRampWav(44100 * 3));
        NullWindowBackend window;
        OfflineRig rig(window, 1000, folder, &messages);
        ASSERT_TRUE(rig.prepare());
        rig.app->begin(c.start);
        if (c.jump >= 0) {
            rig.audio.render(3000);
            rig.app->jumpTo(c.jump);
        }
        const std::int32_t window44 = 44100;
        const auto played = rig.audio.render(window44);
        rig.app->end();

        const auto bytes =
            test::readBytes(folder.path / (c.script == mod ? "song.mod" : "ramp.wav"));
        const std::span<const std::uint8_t> span(bytes.data(), bytes.size());
        auto reference =
            c.script == mod ? openModuleDecoder(span, 44100) : openStreamDecoder(span, 44100);
        ASSERT_TRUE(reference);
        reference->advance(std::uint64_t(c.musicMs) * 44100 / 1000);
        std::vector<std::int16_t> expected(std::size_t(window44) * 2);
        reference->render(expected.data(), window44);
        EXPECT_EQ(played, expected);
    }
}

// ---- In a real window, on the bundled sample ------------------------------------------------

// Reads the back buffer of every frame; keeps the last.
class LastFrame final : public FrameObserver {
  public:
    explicit LastFrame(GLWindow& window) : window_(window) {}
    void frameRendered(std::int32_t) override {
        pixels.resize(std::size_t(window_.width()) * std::size_t(window_.height()) * 3);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.ReadBuffer(GL_BACK);
        gl.ReadPixels(0, 0, window_.width(), window_.height(), GL_RGB, GL_UNSIGNED_BYTE,
                      pixels.data());
    }
    std::vector<std::uint8_t> pixels;

  private:
    GLWindow& window_;
};

class SampleJump : public testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kSample / "script.txt")) GTEST_SKIP() << "the sample is not built";
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
    }

    // begin(start), `frames` frames 1/rate s apart from there, then (unless `jumpTo` is -1) a
    // jump and one frame. The pixels of the last frame.
    std::vector<std::uint8_t> run(std::int32_t start, std::int32_t frames, std::int32_t jumpTo,
                                  std::int64_t rate, const fs::path& folder = kSample) {
        test::HiddenSdlWindow window;
        OfflineRig rig(window.hidden, rate, folder, &messages);
        if (!rig.prepare()) {
            ADD_FAILURE() << "no GL window: " << window.sdl.lastError();
            return {};
        }
        LastFrame last(rig.app->window());
        rig.app->setObserver(&last);
        rig.app->setPreRollRate(FrameRate{rate, 1});
        rig.ticks.set(0);
        rig.app->begin(start);
        for (std::int32_t k = 0; k < frames; ++k) {
            rig.ticks.set(k);
            rig.app->frame();
        }
        if (jumpTo >= 0) {
            rig.app->jumpTo(jumpTo);
            rig.app->frame();
        }
        rig.app->end();
        return last.pixels;
    }

    test::MessageRecorder messages;
};

// --start t, a seek to t and --capture --from t: the same first frame, byte for byte, also
// where the motion-blur trail is shown and the music is a module, and far into a long script
// whose overlapping copies of the sample crowd the same scenes (where the trail shows too).
TEST_F(SampleJump, StartSeekAndCaptureFromGiveTheSameFirstFrame) {
    struct Case {
        const fs::path& folder;
        std::int32_t t;
    };
    const Case cases[] = {{kSample, 30000},
                          {kSample, 12000},
                          {kLongSample, 590000},
                          {kLongSample, 61234},
                          {kLongSample, 333333}};
    for (const auto& [folder, t] : cases) {
        SCOPED_TRACE(folder.filename().string() + " at " + std::to_string(t) + " ms");
        const auto started = run(t, 1, -1, 60, folder);
        const auto sought = run(5000, 20, t, 60, folder);
        ASSERT_FALSE(started.empty());
        EXPECT_TRUE(started == sought);

        ScratchFolder out("from");
        test::HiddenSdlWindow window;
        OfflineRig rig(window.hidden, 60, folder, &messages);
        ASSERT_TRUE(rig.prepare());
        CommandLine line;
        std::string error;
        const std::string from = std::to_string(t);
        const std::string to = std::to_string(t + 10);
        const char* args[] = {"demoplayer", "--capture", "x",       "--from",
                              from.c_str(), "--to",      to.c_str()};
        ASSERT_TRUE(parseCommandLine(7, args, line, error)) << error;
        CapturePlan plan;
        ASSERT_TRUE(planCapture(line.offline, *rig.app, plan, error)) << error;
        CaptureResult result;
        ASSERT_TRUE(
            runCapture(*rig.app, rig.ticks, rig.audio, plan, out.path.string(), nullptr, result))
            << result.error;
        const auto png = test::readBytes(captureFramePath(out.path.string(), 0));
        MessageLayer layer;
        const auto image = decodeImage(png.data(), png.size(), layer);
        ASSERT_TRUE(image);
        // The PNG's rows run top first, GL's bottom first.
        const std::size_t row = std::size_t(image->width) * 3;
        ASSERT_EQ(row * image->height, started.size());
        bool same = true;
        for (std::uint32_t y = 0; y < image->height && same; ++y)
            same = std::memcmp(image->pixels.get() + row * y,
                               started.data() + row * (image->height - 1 - y), row) == 0;
        EXPECT_TRUE(same) << "the capture's first frame differs from --start's";
    }
}

// The pre-roll grows the trail back: the first frame after a jump into the trail section
// (where an old picture keeps 0.8 of its share per frame) is within 4 colour steps everywhere
// of the uninterrupted run's frame at the same time (8000 ms of frames from before the trail
// first shows). A fixed eight frames left a mean difference of 6.4 and up to 70 steps.
TEST_F(SampleJump, PreRollMakesTheFirstFrameInATrailCloseToTheUninterruptedOne) {
    const std::int64_t rate = 30;
    const auto uninterrupted = run(22000, 241, -1, rate);
    const auto jumped = run(30000, 1, -1, rate);
    ASSERT_FALSE(uninterrupted.empty());
    ASSERT_EQ(jumped.size(), uninterrupted.size());
    double total = 0;
    int worst = 0;
    for (std::size_t i = 0; i < jumped.size(); ++i) {
        const int d = std::abs(int(jumped[i]) - int(uninterrupted[i]));
        total += d;
        worst = std::max(worst, d);
    }
    const double mean = total / double(jumped.size());
    std::printf("pre-roll at 30000 ms: mean difference %.4f, largest %d\n", mean, worst);
    EXPECT_LE(worst, 4);
    EXPECT_LT(mean, 0.5);
}

} // namespace
} // namespace dp
