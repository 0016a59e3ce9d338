/*
 * Plays a fixed number of frames of an application by setting its clock by hand before each one,
 * so the speed of the machine has no part in the time a frame sees. The hooks are asked once after
 * the start and again after each completed frame, seen or unseen, and every way out of the loop
 * passes through the same teardown.
 */
#include "app/SteppedRun.h"

#include "app/Application.h"
#include "platform/TickSource.h"

#include <cassert>

namespace dp {

SteppedRunEnd runStepped(Application& app, SteppedTickSource& ticks, const SteppedRun& run,
                         SteppedRunHooks& hooks) {
    assert(ticks.frequency() == run.rate.numerator && "the stepped clock runs at another rate");
    FrameObserver* const previousObserver = app.setObserver(run.observer);
    FrameTimer* const previousRenderTimer = app.setRenderTimer(run.renderTimer);
    const FrameRate previousPreRollRate = app.setPreRollRate(run.rate);
    ticks.set(0);
    app.beginAt(run.from, run.jump);
    const bool begun = hooks.begun();

    SteppedRunEnd end = begun ? SteppedRunEnd::Finished : SteppedRunEnd::Stopped;
    for (std::int64_t k = 0; begun && k < run.frames; ++k) {
        // At 60000/1001, for instance, frame 3 is set to tick 3003 of 60000 a second.
        ticks.set(run.rate.ticksAt(k));
        if (k < run.unseenFrames)
            app.stepUnseen();
        else if (!app.frame()) {
            end = SteppedRunEnd::WindowClosed;
            break;
        }
        if (!hooks.frameDone(k)) {
            end = SteppedRunEnd::Stopped;
            break;
        }
    }
    // Reached after a refusal by begun too, since beginAt has already run by then.
    app.end();
    app.setObserver(previousObserver);
    app.setRenderTimer(previousRenderTimer);
    app.setPreRollRate(previousPreRollRate);
    return end;
}

} // namespace dp
