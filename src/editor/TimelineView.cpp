/*
 * Keeps a view of viewSpan() milliseconds inside a fixed range and converts between it and
 * fractions of the strip; setRange resets the view, and zooming and panning both end in clampView.
 */
#include "editor/TimelineView.h"

#include <algorithm>
#include <cmath>

namespace dp {

void TimelineView::setRange(std::int32_t start, std::int32_t end) {
    start_ = start;
    end_ = std::max<std::int64_t>(end, std::int64_t(start) + 1) > INT32_MAX
               ? INT32_MAX
               : std::int32_t(std::max<std::int64_t>(end, std::int64_t(start) + 1));
    zoom_ = 1;
    viewStart_ = start_;
}

double TimelineView::timeAt(double f) const {
    return viewStart_ + std::clamp(f, 0.0, 1.0) * viewSpan();
}

std::int32_t TimelineView::seekTimeAt(double f) const {
    // From start 0, 40 ms is 2.4 frames, so 2, and comes back as 33 ms.
    const double frames = std::round((timeAt(f) - start_) * kFramesPerSecond / 1000.0);
    const double t = start_ + std::floor(frames * 1000.0 / kFramesPerSecond + 0.5);
    return std::int32_t(std::clamp(t, double(start_), double(end_)));
}

double TimelineView::fractionOf(double t) const {
    return (t - viewStart_) / viewSpan();
}

void TimelineView::zoomAround(double f, float steps) {
    // Read before zoom_ changes, since the span depends on it.
    const double pinned = timeAt(f);
    zoom_ = std::clamp(zoom_ * std::pow(1.25, double(steps)), 1.0, kMaxZoom);
    viewStart_ = pinned - std::clamp(f, 0.0, 1.0) * viewSpan();
    clampView();
}

void TimelineView::pan(float steps) {
    viewStart_ += double(steps) * 0.1 * viewSpan();
    clampView();
}

void TimelineView::clampView() {
    // With zoom_ at least 1 the span never exceeds the range, so the bounds stay ordered.
    viewStart_ = std::clamp(viewStart_, double(start_), double(end_) - viewSpan());
}

} // namespace dp
