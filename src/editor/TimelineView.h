// The timeline strip's mapping between the presentation's time and the strip's pixels: at
// zoom 1 the strip's left edge is the script's start and its right edge the end (the script's
// duration, else the last timeline time or the music's end, whichever is later). A click at a
// fraction f of the width seeks to start + f x (end - start), rounded to a frame of 1/60 s from
// the start. The wheel zooms around the pointer (the time under it stays put), and pans.
#pragma once

#include <cstdint>

namespace dp {

class TimelineView {
  public:
    static constexpr double kMaxZoom = 4096;
    static constexpr std::int32_t kFramesPerSecond = 60;

    // The whole range (end at least a millisecond after start); back to zoom 1.
    void setRange(std::int32_t start, std::int32_t end);
    std::int32_t start() const { return start_; }
    std::int32_t end() const { return end_; }
    double zoom() const { return zoom_; }
    // The time at the strip's left edge and the milliseconds it shows.
    double viewStart() const { return viewStart_; }
    double viewSpan() const { return double(end_ - start_) / zoom_; }

    // The time at fraction `f` (0 left edge, 1 right edge, held there) of the strip.
    double timeAt(double f) const;
    // That time rounded to the nearest frame of the 60 frames/s grid from the start, in range.
    std::int32_t seekTimeAt(double f) const;
    // Where time `t` falls (may lie outside 0..1).
    double fractionOf(double t) const;
    // `steps` wheel steps (positive zooms in) around fraction `f`.
    void zoomAround(double f, float steps);
    // `steps` wheel steps of a tenth of the view each (positive goes later).
    void pan(float steps);

  private:
    void clampView();

    std::int32_t start_ = 0;
    std::int32_t end_ = 1;
    double zoom_ = 1;
    double viewStart_ = 0;
};

} // namespace dp
