// The live-run controls with the recording window, a stepped clock and injected keys: what
// each author's key does to the clock, the loop marks and their wrap, --loop and
// --exit-at-end at the script's duration, the time in the title, and a jump backwards
// restoring every scene.
#include "app/PlaybackControl.h"

#include "app/Application.h"
#include "audio/MusicTestFiles.h"
#include "effects/DebugOverlay.h"
#include "effects/Fader.h"
#include "effects/Quad.h"
#include "support/GLRecorder.h"
#include "support/MessageRecorder.h"
#include "support/OfflineRig.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace dp {
namespace {

using test::OfflineRig;
using test::ScratchFolder;

std::string sampleModulePath() {
    return DP_BINARY_DIR "/sample/music/sample.mod";
}

// An application on the recording window with a stepped clock in milliseconds, begun at
// `start`, with the controls of `options`.
struct Live {
    // The folder is filled before the rig is built on it, so the script and the optional module
    // are there when prepare() and begin() run. A constructor cannot use gtest's fatal ASSERT
    // macros, which return from the function, so a failed prepare() is recorded and construction
    // goes on.
    Live(const std::string& script, std::int32_t start, PlaybackOptions options,
         bool withSampleModule = false)
        : folder("live") {
        folder.write("script.txt", script);
        if (withSampleModule)
            std::filesystem::copy_file(sampleModulePath(), folder.path / "song.mod");
        rig = std::make_unique<OfflineRig>(window, 1000, folder, &messages);
        EXPECT_TRUE(rig->prepare());
        control = std::make_unique<PlaybackControl>(*rig->app, rig->ticks, options);
        // The pause is handed to the application here, before begin(), so the first frame already
        // stands still at `start`.
        rig->app->setStartPaused(options.startPaused);
        rig->app->begin(start);
    }
    ~Live() { rig->app->end(); }

    // One frame `ms` of real time after the last; the time it showed (-1: the run ended).
    std::int32_t step(std::int64_t ms = 0) {
        rig->ticks.advance(ms);
        // Once the controls end the run no frame is drawn, and -1 stands apart from the times the
        // cases expect.
        if (!control->beforeFrame()) return -1;
        EXPECT_TRUE(rig->app->frame());
        return rig->app->lastFrameTime();
    }
    // Presses and releases `key` (with Shift held when asked); the time of the frame after.
    std::int32_t tap(std::int32_t key, bool shift = false) {
        if (shift) {
            // Shift goes down in a frame of its own, so it already counts as held when `key`
            // arrives. It is released only after the result has been read. These extra frames
            // advance the clock by 0 ms and so cannot shift the expected times.
            window.pushKey(kKeyShift, true);
            step();
        }
        window.pushKey(key, true);
        window.pushKey(key, false);
        step(); // takes the key down
        // The frame that takes the key may still show the old time; this second one shows its
        // effect.
        const std::int32_t shown = step();
        if (shift) {
            window.pushKey(kKeyShift, false);
            step();
        }
        return shown;
    }

    // Order matters: members are destroyed in reverse, so the controls go before the rig whose
    // application and ticks they were given, and the rig goes before the folder, window and
    // message recorder it was built with.
    test::GLRecorder gl;
    test::MessageRecorder messages;
    NullWindowBackend window;
    ScratchFolder folder;
    std::unique_ptr<OfflineRig> rig;
    std::unique_ptr<PlaybackControl> control;
};

const PlaybackOptions kEdit{.edit = true};
const PlaybackOptions kEditPaused{.edit = true, .startPaused = true};

TEST(PlaybackControl, EachKeyMovesTheClock) {
    struct Case {
        const char* what;
        std::string script;
        bool withModule;
        std::int32_t start;
        bool paused;
        std::int32_t key;
        bool shift;
        std::int32_t shown;
    };
    // Both scripts start at 1000, yet a case's own start wins, even 500. The 1000 shows in Home's
    // target and in where the patterns begin.
    const std::string stream = "start 1000\n";
    const std::string module = "start 1000\nmusic \"song.mod\", yes\n";
    // Frame steps: 5000 lies on the 1/60 s grid, so the neighbours are 5016.67 and 4983.33,
    // rounded down; 5010 is still inside the same frame and also goes to 5016. Patterns last 7680
    // ms here, beginning at 1000, 8680 and 16360. So 20000 is in the third, and PgUp goes to the
    // second's start, not to that of the current one. Left from 500 stops at 0, not at the
    // script's start.
    const Case cases[] = {
        {"Right: a second on", stream, false, 5000, true, kKeyRight, false, 6000},
        {"Left: a second back", stream, false, 5000, true, kKeyLeft, false, 4000},
        {"Left never goes below 0", stream, false, 500, true, kKeyLeft, false, 0},
        {"Shift+Right paused: the next 1/60 s frame", stream, false, 5000, true, kKeyRight, true,
         5016},
        {"Shift+Left paused: the frame before", stream, false, 5000, true, kKeyLeft, true, 4983},
        {"Shift+Right paused between frames", stream, false, 5010, true, kKeyRight, true, 5016},
        {"Shift+Right playing: 100 ms", stream, false, 5000, false, kKeyRight, true, 5100},
        {"Shift+Left playing: 100 ms back", stream, false, 5000, false, kKeyLeft, true, 4900},
        {"PgDn without a module: 10 s", stream, false, 5000, true, kKeyPageDown, false, 15000},
        {"PgUp without a module: 10 s back", stream, false, 15000, true, kKeyPageUp, false, 5000},
        {"PgDn: the next pattern (they begin at the script's start)", module, true, 5000, true,
         kKeyPageDown, false, 8680},
        {"PgDn on a pattern's first row", module, true, 8680, true, kKeyPageDown, false, 16360},
        {"PgUp: the pattern before the one playing", module, true, 20000, true, kKeyPageUp, false,
         8680},
        {"PgUp in the first pattern: its start", module, true, 5000, true, kKeyPageUp, false, 1000},
        {"Home: the script's start", stream, false, 25000, true, kKeyHome, false, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.withModule && !std::filesystem::exists(sampleModulePath())) {
            // A missing sample fails its own case only; the remaining cases still run.
            ADD_FAILURE() << "the sample is not built";
            continue;
        }
        PlaybackOptions options = c.paused ? kEditPaused : kEdit;
        Live live(c.script, c.start, options, c.withModule);
        ASSERT_EQ(live.step(), c.start);
        // Playing, the clock does not move either: the stepped clock stands still.
        EXPECT_EQ(live.tap(c.key, c.shift), c.shown);
    }
}

TEST(PlaybackControl, PauseHoldsTheClockAndResumesWhereItStopped) {
    Live live("", 2000, kEdit);
    EXPECT_EQ(live.step(), 2000);
    EXPECT_EQ(live.step(300), 2300);
    live.tap(kKeyP);
    EXPECT_TRUE(live.rig->app->paused());
    EXPECT_TRUE(live.rig->app->music().paused() || !live.rig->app->musicLoaded());
    // Real time spent paused is dropped, not caught up later: after the 5000 and 700 ms here,
    // resuming at 3300 and stepping 250 gives 3550.
    EXPECT_EQ(live.step(5000), 2300);
    EXPECT_EQ(live.tap(kKeyRight), 3300) << "a jump while paused stays paused";
    EXPECT_EQ(live.step(700), 3300);
    live.tap(kKeyP);
    EXPECT_FALSE(live.rig->app->paused());
    EXPECT_EQ(live.step(250), 3550);
}

TEST(PlaybackControl, LoopMarksWrapAndClear) {
    Live live("", 10000, kEdit);
    EXPECT_EQ(live.step(), 10000);
    live.tap(kKeyL);
    EXPECT_EQ(live.control->loopState(), PlaybackControl::LoopState::StartMarked);
    EXPECT_EQ(live.step(4000), 14000);
    live.tap(kKeyL);
    ASSERT_EQ(live.control->loopState(), PlaybackControl::LoopState::Set);
    EXPECT_EQ(live.control->loopStart(), 10000);
    EXPECT_EQ(live.control->loopEnd(), 14000);
    EXPECT_EQ(live.step(), 10000) << "the end is reached: back to the start";
    // The end mark is exclusive: 13999 is still shown, and the next millisecond, 14000, wraps to
    // 10000.
    EXPECT_EQ(live.step(3999), 13999);
    EXPECT_EQ(live.step(1), 10000);

    live.tap(kKeyL);
    EXPECT_EQ(live.control->loopState(), PlaybackControl::LoopState::None);
    EXPECT_EQ(live.step(5000), 15000) << "cleared: the run goes on";

    // Marks given in the other order make the same loop.
    live.tap(kKeyL);
    // The first mark is at 15000, and two jumps back put the second at 13000. The earlier one must
    // become the start.
    live.tap(kKeyLeft);
    live.tap(kKeyLeft);
    live.tap(kKeyL);
    EXPECT_EQ(live.control->loopStart(), 13000);
    EXPECT_EQ(live.control->loopEnd(), 15000);
}

TEST(PlaybackControl, ScriptDurationLoopsEndsOrIsIgnored) {
    struct Case {
        const char* what;
        PlaybackOptions options;
        std::int32_t shownAtEnd;
    };
    // The duration is a time on the script's clock, not a length counted from its start: beginning
    // at 500, the end comes at 3000, not 3500. The last frame before it shows 2999.
    const Case cases[] = {
        {"--loop: back to the script's start", {.loop = true}, 500},
        {"--exit-at-end: the run ends", {.exitAtEnd = true}, -1},
        {"neither: the run goes on past the duration", {.edit = true}, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Live live("start 500\nduration 3000\n", 0, c.options);
        EXPECT_EQ(live.step(), 500);
        EXPECT_EQ(live.step(2499), 2999);
        EXPECT_EQ(live.step(1), c.shownAtEnd);
    }
}

TEST(PlaybackControl, TitleShowsTimePauseAndLoopTenTimesASecond) {
    Live live("windowtitle \"Demo\"\n", 12345, kEditPaused);
    live.step();
    EXPECT_EQ(live.window.title, "Demo - 00:12.345 [paused]");
    live.tap(kKeyL);
    EXPECT_EQ(live.window.title, "Demo - 00:12.345 [paused] [loop 12.345-]");
    live.tap(kKeyRight);
    live.tap(kKeyRight);
    live.tap(kKeyL);
    live.tap(kKeyLeft);
    EXPECT_EQ(live.window.title, "Demo - 00:13.345 [paused] [loop 12.345-14.345]");
    live.tap(kKeyP);
    EXPECT_EQ(live.window.title, "Demo - 00:13.345 [loop 12.345-14.345]")
        << "a change shows at once";
    live.step(50);
    live.step(40);
    EXPECT_EQ(live.window.title, "Demo - 00:13.345 [loop 12.345-14.345]")
        << "the time only every 100 ms";
    live.step(20);
    EXPECT_EQ(live.window.title, "Demo - 00:13.455 [loop 12.345-14.345]");
    live.control->setTitleNote("script.txt:3: unknown keyword");
    live.step();
    EXPECT_EQ(live.window.title,
              "Demo - 00:13.455 [loop 12.345-14.345] script.txt:3: unknown keyword");
    live.window.title.clear();
    live.step(20000);
    EXPECT_EQ(live.window.title, "Demo - 00:12.345 [loop 12.345-14.345] "
                                 "script.txt:3: unknown keyword")
        << "the loop wrapped back to its start";
}

// A module's order and row as it plays them (the sample's rows are 120 ms, its orders 7,680 ms,
// and it begins at the script's start); none before the music begins or after it ends.
TEST(PlaybackControl, TitleShowsTheModulesOrderAndRow) {
    if (!std::filesystem::exists(sampleModulePath())) GTEST_SKIP() << "the sample is not built";
    struct Case {
        std::int32_t start;
        const char* title;
    };
    const Case cases[] = {
        {1000, "Demo - 00:01.000 - o0r0 [paused]"},  {8679, "Demo - 00:08.679 - o0r63 [paused]"},
        {8680, "Demo - 00:08.680 - o1r0 [paused]"},  {24999, "Demo - 00:24.999 - o3r7 [paused]"},
        {32680, "Demo - 00:32.680 - o4r8 [paused]"}, {500, "Demo - 00:00.500 [paused]"},
        {77800, "Demo - 01:17.800 [paused]"},
    };
    for (const Case& c : cases) {
        Live live("windowtitle \"Demo\"\nstart 1000\nmusic \"song.mod\", yes\n", c.start,
                  kEditPaused, true);
        live.step();
        live.control->waitForMusicRows();
        live.step(100);
        EXPECT_EQ(live.window.title, c.title);
    }
}

TEST(PlaybackControl, TitleLineParts) {
    struct Case {
        const char* what;
        std::int32_t ms;
        ModulePosition position;
        bool paused;
        PlaybackControl::LoopState loop;
        const char* note;
        const char* expected;
    };
    using LoopState = PlaybackControl::LoopState;
    const Case cases[] = {
        {"the time only", 754321, {}, false, LoopState::None, nullptr, "T - 12:34.321"},
        {"below zero shows as zero", -40, {}, false, LoopState::None, "", "T - 00:00.000"},
        {"everything",
         12345,
         {3, 7, 8, 6, 125},
         true,
         LoopState::Set,
         "[reload failed: x]",
         "T - 00:12.345 - o3r8 [paused] [loop 10.000-14.000] [reload failed: x]"},
        {"a loop's start only",
         12345,
         {},
         false,
         LoopState::StartMarked,
         nullptr,
         "T - 00:12.345 [loop 10.000-]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char title[256];
        PlaybackControl::formatTitle(title, sizeof title, "T", c.ms, c.position, c.paused, c.loop,
                                     10000, 14000, c.note);
        EXPECT_STREQ(title, c.expected);
    }
}

// The 300 ms rule of F12 and Space counts real time: the clock stands still while paused and
// goes back on a jump.
TEST(PlaybackControl, F12AndSpaceWorkWhilePausedAndAfterAJumpBack) {
    Live live("", 5000, kEditPaused);
    live.step();
    DebugOverlay& overlay = *live.rig->app->overlay();
    live.tap(kKeyF12);
    EXPECT_TRUE(overlay.active);
    live.step(400);
    live.tap(kKeyF12);
    EXPECT_FALSE(overlay.active) << "a second press while paused";
    live.tap(kKeySpace);
    live.step(400);
    live.tap(kKeySpace);
    EXPECT_EQ(overlay.showAll, 0) << "Space twice while paused";

    live.tap(kKeyP);
    live.step(2000);
    live.tap(kKeyF12);
    EXPECT_TRUE(overlay.active);
    EXPECT_EQ(live.tap(kKeyHome), 0);
    live.step(400);
    live.tap(kKeyF12);
    EXPECT_FALSE(overlay.active) << "after Home";
}

// --loop with music: the sound goes on from the start in the pull that reaches the duration,
// and the picture's jump there leaves it playing (before, the jump came once the output already
// held silence after the end, and restarted the music after it).
TEST(PlaybackControl, LoopAtTheDurationLeavesNoGapInTheMusic) {
    test::GLRecorder gl;
    test::MessageRecorder messages;
    NullWindowBackend window;
    ScratchFolder folder("loop-music");
    folder.write("script.txt", std::string("duration 1000\nmusic \"ramp.wav\", no\n"));
    folder.write("ramp.wav", test::makeRampWav(44100 * 2));
    OfflineRig rig(window, 1000, folder, &messages);
    ASSERT_TRUE(rig.prepare());
    PlaybackControl control(*rig.app, rig.ticks, {.loop = true});
    rig.app->setLoopAtDuration(true);
    rig.app->begin(0);
    std::vector<std::int16_t> sound;
    std::vector<std::int32_t> shown;
    for (int frame = 0; frame < 25; ++frame) {
        // The output pulls its tenth of a second ahead of the picture's, as a device does.
        const auto part = rig.audio.render(4410);
        sound.insert(sound.end(), part.begin(), part.end());
        ASSERT_TRUE(control.beforeFrame());
        ASSERT_TRUE(rig.app->frame());
        shown.push_back(rig.app->lastFrameTime());
        rig.ticks.advanceMs(100);
    }
    rig.app->end();
    EXPECT_EQ(shown[10], 0) << "back at the start at the duration";
    EXPECT_EQ(shown[11], 100);
    // The ramp's frames 0 .. 44099, again and again, without a gap or a repeat.
    for (std::size_t frame = 0; frame < sound.size() / 2; ++frame)
        ASSERT_EQ(test::rampIndex(&sound[2 * frame]), frame % 44100) << "frame " << frame;
}

// An author's loop wraps the music in the pull that reaches its end, as --loop does. The picture
// follows the sound (--clock audio) as a device plays it, a tenth of a second behind the pulls:
// before, every pass ran that tenth of a second past the loop's end before the jump back.
TEST(PlaybackControl, AnAuthorsLoopLeavesNoGapInTheMusic) {
    test::GLRecorder gl;
    test::MessageRecorder messages;
    NullWindowBackend window;
    ScratchFolder folder("loop-marks");
    folder.write("script.txt", std::string("music \"ramp.wav\", no\n"));
    folder.write("ramp.wav", test::makeRampWav(44100 * 3));
    OfflineRig rig(window, 1000, folder, &messages);
    rig.audio.clock = &rig.ticks;
    rig.audio.latencyFrames = 4410;
    rig.app->setClockSource(ClockSource::Audio);
    ASSERT_TRUE(rig.prepare());
    PlaybackControl control(*rig.app, rig.ticks, kEdit);
    rig.app->begin(0);
    std::vector<std::int16_t> sound;
    for (int frame = 0; frame < 60; ++frame) {
        const auto part = rig.audio.render(4410);
        sound.insert(sound.end(), part.begin(), part.end());
        // Pressed now, taken by the next frame's controls.
        if (frame == 10 || frame == 15) {
            window.pushKey(kKeyL, true);
            window.pushKey(kKeyL, false);
        }
        ASSERT_TRUE(control.beforeFrame());
        ASSERT_TRUE(rig.app->frame());
        rig.ticks.advanceMs(100);
    }
    rig.app->end();
    ASSERT_EQ(control.loopState(), PlaybackControl::LoopState::Set);
    const std::uint32_t start = std::uint32_t(control.loopStart()) * 441 / 10;
    const std::uint32_t end = std::uint32_t(control.loopEnd()) * 441 / 10;
    ASSERT_GT(end, start + 4410) << control.loopStart() << " to " << control.loopEnd();
    // After the first return to the loop's start (the end was marked after the pulls had
    // passed it), every pass is the loop's frames exactly.
    std::size_t frame = 0;
    while (frame + 1 < sound.size() / 2 &&
           test::rampIndex(&sound[2 * (frame + 1)]) == test::rampIndex(&sound[2 * frame]) + 1)
        ++frame;
    ++frame;
    ASSERT_EQ(test::rampIndex(&sound[2 * frame]), start);
    int passes = 0;
    for (std::uint32_t expected = start; frame < sound.size() / 2; ++frame, ++expected) {
        if (expected == end) {
            expected = start;
            ++passes;
        }
        ASSERT_EQ(test::rampIndex(&sound[2 * frame]), expected) << "frame " << frame;
    }
    EXPECT_GE(passes, 3);
}

TEST(PlaybackControl, WithoutEditTheAuthorsKeysDoNothing) {
    Live live("", 5000, {.loop = true});
    EXPECT_EQ(live.step(), 5000);
    // All the keys go to one run, so a key that moved or paused anything would also disturb those
    // after it.
    for (const std::int32_t key : {kKeyRight, kKeyP, kKeyHome, kKeyPageDown, kKeyL})
        EXPECT_EQ(live.tap(key), 5000);
    EXPECT_EQ(live.window.title, "");
}

// The grid of frame steps: 1/60 s from the origin, rounded down to the millisecond.
TEST(PlaybackControl, FrameStepsFollowA60FramesPerSecondGrid) {
    struct Case {
        std::int32_t t;
        std::int32_t origin;
        bool forward;
        std::int32_t expected;
    };
    // The grid from 0 runs 0, 16, 33, 50. A rounded time counts as its own frame, so 16 goes on to
    // 33 and does not stick at 16. Below the origin, rounding is still downwards: -16.67 becomes
    // -17. With origin 7, 1005 is 998 ms in, within frame 59, and frame 60 is at 1000 + 7 = 1007.
    const Case cases[] = {
        {0, 0, true, 16},         {16, 0, true, 33},     {17, 0, true, 33},
        {33, 0, false, 16},       {34, 0, false, 33},    {16, 0, false, 0},
        {0, 0, false, -17},       {1000, 0, true, 1016}, {1000, 0, false, 983},
        {1000, 1000, true, 1016}, {1005, 7, true, 1007}, {-5, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.t) + (c.forward ? " forward" : " back") + " from " +
                     std::to_string(c.origin));
        EXPECT_EQ(PlaybackControl::frameStep(c.t, c.origin, c.forward), c.expected);
    }
}

} // namespace
} // namespace dp
