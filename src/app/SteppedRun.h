// One driver for every offline run of a prepared application (capture, benchmark, a seek's
// pre-roll): the application's own loop (beginAt, frame, end) on a stepped clock, frame k
// rendered at the clock reading run.from + k / run.rate. The clock must be the application's
// tick source, counting run.rate.numerator ticks per second; it moves run.rate.denominator
// ticks a frame, so no rounding accumulates.
//
// For the run only, the application reports its frames to run.observer, reads its render
// times from run.renderTimer (null: the presentation clock) and renders a jump's pre-roll at
// run.rate; all three are given back afterwards.
#pragma once

#include "app/FrameRate.h"

#include <cstdint>

namespace dp {

class Application;
class FrameObserver;
class FrameTimer;
class SteppedTickSource;

struct SteppedRun {
    FrameRate rate;
    // The clock reading of frame 0, entered as a jump (a start the user gave: timeline caught
    // up, pre-roll) or as the script's own start, as Application::beginAt takes them.
    std::int32_t from = 0;
    bool jump = false;
    std::int64_t frames = 0;
    // The first this many frames pass without a picture (Application::stepUnseen): a capture in
    // parts steps through the frames before its own. frameDone is called for them too.
    std::int64_t unseenFrames = 0;
    FrameObserver* observer = nullptr;
    FrameTimer* renderTimer = nullptr;
};

// What the caller does around the frames.
class SteppedRunHooks {
  public:
    virtual ~SteppedRunHooks() = default;
    // After beginAt, before frame 0; false ends the run there, with no frame.
    virtual bool begun() { return true; }
    // After frame `frame` was presented; false ends the run there.
    virtual bool frameDone(std::int64_t /*frame*/) { return true; }
};

enum class SteppedRunEnd {
    Finished,     // every frame was rendered
    WindowClosed, // the window asked to quit before the last frame
    Stopped,      // begun or frameDone returned false
};

SteppedRunEnd runStepped(Application& app, SteppedTickSource& ticks, const SteppedRun& run,
                         SteppedRunHooks& hooks);

} // namespace dp
