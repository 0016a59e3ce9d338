// The audio clock's limits, with reports made up by hand: the first reading is the start time,
// a report far ahead is caught up at most one frame's length per frame, one far behind at half
// speed, and without a report the clock runs on the tick clock.
#include "audio/AudioClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace dp {
namespace {

constexpr std::int32_t kRate = 48000;

// A report that puts the listener at `heardMs` at tick reading `ticks` (milliseconds).
AudioPosition heardAt(double heardMs, std::int64_t ticks) {
    AudioPosition p;
    p.latencyFrames = 0;
    p.frames = std::int64_t(heardMs * kRate / 1000.0);
    p.ticks = ticks;
    p.pulled = p.frames;
    p.valid = true;
    return p;
}

TEST(AudioClock, CatchesUpWithinItsLimits) {
    struct Case {
        const char* name;
        double reportAheadMs; // where the report puts the music against the free clock
        std::int32_t minStep;
        std::int32_t maxStep;
    };
    const Case cases[] = {
        {"a second ahead: at most twice the free step", 1000, 20, 20},
        {"a second behind: at least half the free step", -1000, 5, 5},
        {"in step", 0, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SteppedTickSource ticks(1000);
        AudioClock clock(ticks);
        clock.start(5000, kRate, 0);
        EXPECT_EQ(clock.now(heardAt(0, 0)), 5000);
        std::int32_t previous = 5000;
        // Readings every 10 ms for half a second, each with a report that keeps the music
        // reportAheadMs from where the free clock is.
        for (int i = 1; i <= 50; ++i) {
            ticks.advanceMs(10);
            const std::int32_t now = clock.now(heardAt(i * 10 + c.reportAheadMs, i * 10));
            EXPECT_GE(now - previous, c.minStep - 1) << "reading " << i;
            EXPECT_LE(now - previous, c.maxStep + 1) << "reading " << i;
            previous = now;
        }
    }
}

TEST(AudioClock, WithoutAReportRunsOnTheTickClock) {
    SteppedTickSource ticks(1000);
    AudioClock clock(ticks);
    clock.start(0, kRate, 250);
    EXPECT_EQ(clock.now(AudioPosition{}), 0);
    for (int i = 1; i <= 100; ++i) {
        ticks.advanceMs(16);
        ASSERT_EQ(clock.now(AudioPosition{}), i * 16);
    }
}

TEST(AudioClock, ReportsAreCarriedForwardOnTheTickClockAndLessTheirLatency) {
    SteppedTickSource ticks(1000);
    AudioClock clock(ticks);
    clock.start(0, kRate, 0);
    clock.now(heardAt(0, 0));
    // The last pull was at 1000 ms with 4800 frames (100 ms) still queued; it is 1050 now.
    for (int i = 1; i <= 105; ++i) {
        ticks.advanceMs(10);
        AudioPosition p = heardAt(1100, 1000);
        p.latencyFrames = 4800;
        clock.now(p);
    }
    EXPECT_DOUBLE_EQ(clock.target(), 1050.0);
    EXPECT_NEAR(clock.exact(), 1050.0, 0.5);
}

} // namespace
} // namespace dp
