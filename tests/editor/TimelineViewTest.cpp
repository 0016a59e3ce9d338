/*
 * Checks how the view turns fractions of its width into times and back, and how zooming and
 * panning move the visible window. Seeking snaps to frames and clamps to the range.
 */
#include "editor/TimelineView.h"

#include <gtest/gtest.h>

namespace dp {
namespace {

TEST(TimelineViewTest, AClickAtAFractionSeeksToItsFrameInRange) {
    TimelineView view;
    view.setRange(1000, 77800);
    struct Case {
        double f;
        std::int32_t t;
    };
    // 1000 + f x 76800, to the nearest 1/60 s frame from the start (16.67 ms apart).
    const Case cases[] = {{0.5, 39400}, {0, 1000},     {1, 77800},  {-3, 1000},
                          {7, 77800},   {0.25, 20200}, {0.1, 8683}, {0.0002, 1017}};
    // For 0.1 the offset 7680 ms is 460.8 frames; frame 461 starts at 7683.3 ms, which gives 8683.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        EXPECT_EQ(view.seekTimeAt(c.f), c.t);
    }
    EXPECT_DOUBLE_EQ(view.fractionOf(39400), 0.5);
}

TEST(TimelineViewTest, TheWheelZoomsAroundThePointerAndPansWithinRange) {
    TimelineView view;
    view.setRange(0, 60000);
    // Taken before the zoom, since this time must stay under the pointer.
    const double pinned = view.timeAt(0.25);
    view.zoomAround(0.25, 4);
    EXPECT_GT(view.zoom(), 2.0);
    EXPECT_NEAR(view.timeAt(0.25), pinned, 1e-6);
    EXPECT_LT(view.viewSpan(), 30000);

    view.pan(-1000); // far to the left: held at the start
    EXPECT_DOUBLE_EQ(view.viewStart(), 0);
    view.pan(1000);
    EXPECT_NEAR(view.viewStart() + view.viewSpan(), 60000, 1e-6);

    view.zoomAround(0.5, -100); // never below zoom 1
    EXPECT_DOUBLE_EQ(view.zoom(), 1);
    EXPECT_DOUBLE_EQ(view.viewStart(), 0);
    view.zoomAround(0.5, 1e6f);
    EXPECT_DOUBLE_EQ(view.zoom(), TimelineView::kMaxZoom);
}

// The end becomes 500 + 1 = 501, which keeps the span above zero.
TEST(TimelineViewTest, AnEmptyOrReversedRangeIsAMillisecondWide) {
    TimelineView view;
    view.setRange(500, 200);
    EXPECT_EQ(view.end(), 501);
    EXPECT_EQ(view.seekTimeAt(0.5), 500);
}

} // namespace
} // namespace dp
