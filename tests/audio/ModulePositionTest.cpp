// The module's position at a time: the row that sounds then, as the song plays (libopenmpt's
// seek would give the row after), through pattern breaks, repeated patterns and the song's end.
#include "audio/ModulePosition.h"

#include "audio/MusicTestFiles.h"

#include <gtest/gtest.h>

namespace dp {
namespace {

struct Expected {
    std::int32_t ms;
    std::int32_t order; // -1: no position
    std::int32_t pattern;
    std::int32_t row;
};

void expectPositions(const ModuleRows& rows, std::span<const Expected> cases) {
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.ms);
        const ModulePosition at = rows.at(c.ms);
        EXPECT_EQ(at.order, c.order);
        EXPECT_EQ(at.valid(), c.order >= 0);
        if (c.order < 0) continue;
        EXPECT_EQ(at.pattern, c.pattern);
        EXPECT_EQ(at.row, c.row);
        EXPECT_EQ(at.speed, 6);
        EXPECT_EQ(at.tempo, 125);
    }
}

// Rows of 120 ms (speed 6, tempo 125); the break on row 3 ends the song after 480 ms.
TEST(ModuleRows, TheRowSoundingAtEachMillisecond) {
    ModuleRows rows;
    ASSERT_TRUE(rows.open(test::makeModule()));
    EXPECT_EQ(rows.lengthMs(), 480);
    const Expected cases[] = {
        {-1, -1, 0, 0}, {0, 0, 0, 0},   {119, 0, 0, 0}, {120, 0, 0, 1},
        {121, 0, 0, 1}, {359, 0, 0, 2}, {479, 0, 0, 3}, {480, -1, 0, 0},
    };
    expectPositions(rows, cases);
}

// The sample: ten orders of 64 rows (7,680 ms each); order 4 plays pattern 1 again.
TEST(ModuleRows, OrdersAndRepeatedPatternsOfTheSample) {
    const test::Bytes bytes = test::sampleModule();
    if (bytes.empty()) GTEST_SKIP() << "the sample is not built";
    ModuleRows rows;
    ASSERT_TRUE(rows.open(bytes));
    EXPECT_EQ(rows.lengthMs(), 76800);
    const Expected cases[] = {
        {7679, 0, 0, 63}, {7680, 1, 1, 0},  {11455, 1, 1, 31}, {11520, 1, 1, 32},
        {30720, 4, 1, 0}, {31680, 4, 1, 8}, {76799, 9, 5, 63}, {76800, -1, 0, 0},
    };
    expectPositions(rows, cases);
}

TEST(ModuleRows, BytesThatAreNoModuleGiveNoPosition) {
    ModuleRows rows;
    const test::Bytes garbage(2000, 0x5A);
    EXPECT_FALSE(rows.open(garbage));
    EXPECT_FALSE(rows.open({}));
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(rows.at(0).valid());
}

} // namespace
} // namespace dp
