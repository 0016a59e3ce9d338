#include "platform/FrameTimer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace dp {
namespace {

struct ConversionCase {
    std::int64_t frequency;
    std::int64_t elapsedTicks;
    std::int32_t offset;
    std::int32_t expectedMs;
    std::int32_t unitsPerSecond;
    std::int32_t expectedUnits;
};

// The product is formed before the division, which truncates toward zero; the offset is added
// to milliseconds only; the reading is the low 32 bits of the value.
TEST(FrameTimer, ConvertsTicksExactly) {
    const ConversionCase cases[] = {
        {3, 2, 0, 666, 1000000, 666666},       // truncation, not 667
        {3, 2, 30000, 30666, 1000000, 666666}, // offset ignored by elapsedUnits
        {1000000, 0, 30000, 30000, 1000000, 0},
        {1000000000, 1999999, 0, 1, 1000000, 1999},
        {1000, 3, -5, -2, 1000000, 3000},
        {1000, -7, 0, -7, 1000, -7},              // a counter behind start reads negative
        {1, 2147484, 0, -2147483296, 1, 2147484}, // 2147484000 ms: low 32 bits
        {1, 4294968, 0, 704, 1000, 704},          // wraps past 2^32 ms
    };
    for (const ConversionCase& c : cases) {
        SteppedTickSource ticks(c.frequency);
        ticks.set(123456);
        FrameTimer timer(ticks);
        timer.setOffset(c.offset);
        timer.reset();
        ticks.advance(c.elapsedTicks);
        SCOPED_TRACE(testing::Message() << "frequency " << c.frequency << ", ticks "
                                        << c.elapsedTicks << ", offset " << c.offset);
        EXPECT_EQ(timer.elapsedMs(), c.expectedMs);
        EXPECT_EQ(timer.elapsedUnits(c.unitsPerSecond), c.expectedUnits);
        EXPECT_EQ(timer.lastElapsed(), c.elapsedTicks);
    }
}

TEST(FrameTimer, OffsetTakesEffectOnNextReadingWithoutRestarting) {
    SteppedTickSource ticks(1000);
    FrameTimer timer(ticks);
    EXPECT_EQ(timer.offset(), 0);
    EXPECT_EQ(timer.frequency(), 1000);
    timer.reset();
    ticks.advance(250);
    EXPECT_EQ(timer.elapsedMs(), 250);
    timer.setOffset(30000);
    EXPECT_EQ(timer.elapsedMs(), 30250);
    timer.reset();
    EXPECT_EQ(timer.elapsedMs(), 30000);
    EXPECT_EQ(timer.elapsedUnits(1000000), 0);
}

TEST(FrameTimer, FullPrecisionUntilTheProductLeavesSixtyFourBits) {
    // 9.2e12 ticks times 1e6 is just inside the signed 64-bit range.
    SteppedTickSource ticks(1000000000);
    FrameTimer timer(ticks);
    timer.reset();
    ticks.advance(9000000000000);
    EXPECT_EQ(timer.elapsedUnits(1000000), std::int32_t(std::uint32_t(9000000000ULL)));
    EXPECT_EQ(timer.elapsedMs(), 9000000);
}

} // namespace
} // namespace dp
