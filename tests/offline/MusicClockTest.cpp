// The presentation clock against the music over ten simulated minutes: a simulated sound card
// pulls the null audio output in 1024-frame buffers, 2048 frames ahead of the listener, with
// its own crystal running 0.1 % fast or slow against the tick clock. The picture's time of
// every frame (60 a second) is compared with the music's time as the listener hears it.
#include "app/Application.h"
#include "audio/MusicTestFiles.h"
#include "support/OfflineRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace dp {
namespace {

constexpr std::int64_t kTicksPerSecond = 1000000;
constexpr std::int32_t kRate = 44100;
constexpr std::int32_t kBuffer = 1024;
constexpr std::int32_t kLatency = 2048;

// The GL calls of the run go nowhere; the clock is what is measured.
struct NoGL {
    NoGL() : saved(gl) { gl = nullGLApi(); }
    ~NoGL() { gl = saved; }
    GLApi saved;
};

// A sound card at `rate` (1 + drift) frames per tick-clock second from tick 0; buffer k is
// pulled when the listener reaches frame k * kBuffer - kLatency. `silentFrom`..`silentTo`
// (seconds): the device is gone and pulls nothing; afterwards it picks up where it stopped.
struct SimulatedCard {
    double drift = 0;
    double silentFrom = -1;
    double silentTo = -1;
    std::int64_t nextBuffer = 0;
    double gapSeconds = 0;
    std::vector<std::int16_t> samples = std::vector<std::int16_t>(kBuffer * 2);

    double framesPerSecond() const { return kRate * (1 + drift); }
    double nextPullSeconds() const {
        const double t = double(nextBuffer * kBuffer - kLatency) / framesPerSecond() + gapSeconds;
        return std::max(t, 0.0);
    }
    // The frames the listener has heard by `seconds`.
    double heard(double seconds) const {
        double playing = seconds;
        if (silentFrom >= 0 && seconds > silentFrom)
            playing = seconds < silentTo ? silentFrom : seconds - (silentTo - silentFrom);
        return std::max(playing, 0.0) * framesPerSecond();
    }
    // Pulls every buffer due by `seconds`.
    void runUntil(double seconds, NullAudioOutput& audio, SteppedTickSource& ticks) {
        while (nextPullSeconds() <= seconds) {
            const double at = nextPullSeconds();
            if (silentFrom >= 0 && at >= silentFrom && gapSeconds == 0) {
                gapSeconds = silentTo - silentFrom;
                continue;
            }
            ticks.set(std::llround(at * kTicksPerSecond));
            audio.render(samples.data(), kBuffer);
            ++nextBuffer;
        }
    }
};

struct ClockRun {
    std::vector<std::int32_t> pictureMs;
    std::vector<double> musicMs;
    bool followedMusic = false;
};

// Where the music heard from a frame on comes from: the listener hears presentation time
// `atMs` when reaching frame `pulled` of the device's count (a start, a jump, a resume).
struct Anchor {
    double atMs = 0;
    std::int64_t pulled = 0;
};
// Called before frame `frame`; may jump or pause the application and return the new anchor.
using FrameHook = std::function<bool(std::int64_t frame, Application& app, NullAudioOutput& audio,
                                     Anchor& anchor)>;

ClockRun play(ClockSource clock, SimulatedCard card, double seconds, std::int32_t offsetMs = 0,
              bool withMusic = true, std::FILE* notices = nullptr, const FrameHook& hook = {}) {
    NoGL noGL;
    test::ScratchFolder folder("music_clock");
    folder.write("script.txt", std::string("windowsize 64, 48\n") +
                                   (withMusic ? "music \"song.wav\", no\n" : ""));
    folder.write("song.wav", test::makeRampWav(kRate));
    NullWindowBackend window;
    test::OfflineRig rig(window, kTicksPerSecond, folder);
    rig.audio.clock = &rig.ticks;
    rig.audio.latencyFrames = kLatency;
    rig.app->setClockSource(clock);
    rig.app->setAudioOffset(offsetMs);
    rig.engine.messages.setStream(notices);
    ClockRun run;
    if (!rig.prepare()) return run;
    rig.ticks.set(0);
    rig.app->begin(0);
    run.followedMusic = rig.app->followingMusic();
    const std::int64_t frames = std::int64_t(seconds * 60);
    Anchor anchor;
    for (std::int64_t j = 0; j < frames; ++j) {
        const double t = double(j) / 60.0;
        card.runUntil(t, rig.audio, rig.ticks);
        rig.ticks.set(std::llround(t * kTicksPerSecond));
        if (hook && !hook(j, *rig.app, rig.audio, anchor)) break;
        if (!rig.app->frame()) break;
        run.pictureMs.push_back(rig.app->lastFrameTime());
        run.musicMs.push_back(anchor.atMs +
                              (card.heard(t) - double(anchor.pulled)) * 1000.0 / kRate);
    }
    rig.app->end();
    return run;
}

// Frame times never go back and never move on by more than two frames' length (one frame of
// correction beyond the free clock's step).
void expectSmooth(const ClockRun& run) {
    for (std::size_t j = 1; j < run.pictureMs.size(); ++j) {
        const std::int32_t step = run.pictureMs[j] - run.pictureMs[j - 1];
        ASSERT_GE(step, 0) << "frame " << j;
        ASSERT_LE(step, 34) << "frame " << j;
    }
}

TEST(MusicClock, AudioClockStaysWithinAMillisecondOfTheMusicOverTenMinutes) {
    for (const double drift : {0.001, -0.001, 0.0001}) {
        SCOPED_TRACE(drift);
        SimulatedCard card;
        card.drift = drift;
        const ClockRun run = play(ClockSource::Audio, card, 600);
        ASSERT_EQ(run.pictureMs.size(), 36000u);
        ASSERT_TRUE(run.followedMusic);
        double worst = 0;
        for (std::size_t j = 0; j < run.pictureMs.size(); ++j)
            worst = std::max(worst, std::abs(run.pictureMs[j] - run.musicMs[j]));
        EXPECT_LE(worst, 1.0);
        std::printf("card %+.2f %%: picture at most %.3f ms from the music over ten minutes\n",
                    drift * 100, worst);
        expectSmooth(run);
    }
}

// The free clock runs on its own: 0.1 % over ten minutes is 600 ms between picture and sound,
// 100 ppm is 60 ms.
TEST(MusicClock, FreeClockDriftsByTheCardsError) {
    for (const double drift : {0.001, -0.001, 0.0001}) {
        SCOPED_TRACE(drift);
        SimulatedCard card;
        card.drift = drift;
        const ClockRun run = play(ClockSource::Free, card, 600);
        ASSERT_EQ(run.pictureMs.size(), 36000u);
        EXPECT_FALSE(run.followedMusic);
        const double apart = run.musicMs.back() - run.pictureMs.back();
        std::printf("card %+.2f %%: free clock %.3f ms from the music after ten minutes\n",
                    drift * 100, apart);
        EXPECT_NEAR(apart, 600.0 * 1000 * drift, 2.0);
        expectSmooth(run);
    }
}

// --audio-offset 200: the picture shows what the sound played 200 ms before; at the start it
// waits for the sound (time holds at the start time, never runs backwards).
TEST(MusicClock, OffsetMovesThePictureLater) {
    SimulatedCard card;
    const ClockRun run = play(ClockSource::Audio, card, 20, 200);
    ASSERT_EQ(run.pictureMs.size(), 1200u);
    EXPECT_EQ(run.pictureMs[0], 0);
    expectSmooth(run);
    for (std::size_t j = 600; j < run.pictureMs.size(); ++j)
        ASSERT_NEAR(run.pictureMs[j], run.musicMs[j] - 200, 1.0) << "frame " << j;
}

// A device gone for two seconds: the picture goes on at its own pace, then, once the sound is
// back two seconds behind, runs at half speed to meet it again; it never stands still.
TEST(MusicClock, LostDeviceNeverFreezesThePicture) {
    SimulatedCard card;
    card.silentFrom = 10;
    card.silentTo = 12;
    const ClockRun run = play(ClockSource::Audio, card, 60);
    ASSERT_EQ(run.pictureMs.size(), 3600u);
    expectSmooth(run);
    for (std::size_t j = 1; j < run.pictureMs.size(); ++j)
        ASSERT_GE(run.pictureMs[j] - run.pictureMs[j - 1], 7) << "frame " << j;
    for (std::size_t j = 3000; j < run.pictureMs.size(); ++j)
        ASSERT_NEAR(run.pictureMs[j], run.musicMs[j], 1.0) << "frame " << j;
}

// A jump (an author's seek, a loop) and a pause: the clock starts again from the new time and
// follows the music from where it plays again; paused, the picture stands at its time.
TEST(MusicClock, JumpsAndPausesStartTheMusicClockAgain) {
    SimulatedCard card;
    card.drift = 0.001;
    std::int32_t pausedAt = -1;
    const FrameHook hook = [&](std::int64_t frame, Application& app, NullAudioOutput& audio,
                               Anchor& anchor) {
        if (frame == 600) { // 10 s: a jump to 30 s
            app.jumpTo(30000);
            anchor = {30000, audio.position().pulled};
        } else if (frame == 1200) { // 20 s: two seconds of pause
            app.setPaused(true);
            pausedAt = app.clockNow();
        } else if (frame == 1320) {
            app.setPaused(false);
            anchor = {double(pausedAt), audio.position().pulled};
        }
        return true;
    };
    const ClockRun run = play(ClockSource::Audio, card, 40, 0, true, nullptr, hook);
    ASSERT_EQ(run.pictureMs.size(), 2400u);
    // Monotonic between the events, never far ahead; the jump itself moves on by 20 s.
    for (std::size_t j = 1; j < run.pictureMs.size(); ++j)
        if (j != 600) {
            ASSERT_LE(run.pictureMs[j] - run.pictureMs[j - 1], 34) << "frame " << j;
        }
    EXPECT_EQ(run.pictureMs[600], 30000);
    for (std::size_t j = 720; j < 1200; ++j)
        ASSERT_NEAR(run.pictureMs[j], run.musicMs[j], 1.0) << "frame " << j;
    for (std::size_t j = 1200; j < 1320; ++j)
        ASSERT_EQ(run.pictureMs[j], pausedAt) << "frame " << j;
    for (std::size_t j = 1440; j < run.pictureMs.size(); ++j)
        ASSERT_NEAR(run.pictureMs[j], run.musicMs[j], 1.0) << "frame " << j;
}

TEST(MusicClock, WithoutMusicTheAudioClockFallsBackWithOneNotice) {
    std::FILE* notices = std::tmpfile();
    ASSERT_NE(notices, nullptr);
    SimulatedCard card;
    card.drift = 0.001;
    const ClockRun run = play(ClockSource::Audio, card, 10, 0, false, notices);
    ASSERT_EQ(run.pictureMs.size(), 600u);
    EXPECT_FALSE(run.followedMusic);
    // The free clock: the tick clock's milliseconds.
    for (std::size_t j = 0; j < run.pictureMs.size(); ++j)
        ASSERT_EQ(run.pictureMs[j], std::int32_t(j * 1000 / 60)) << "frame " << j;
    std::rewind(notices);
    char line[512];
    int lines = 0;
    while (std::fgets(line, sizeof line, notices))
        ++lines;
    std::fclose(notices);
    EXPECT_EQ(lines, 1);
}

} // namespace
} // namespace dp
