/*
 * Steers a live run from just before each frame: polls the keyboard, turns key presses into
 * pauses, jumps and loop marks on the Application, and applies the loop end and the script's
 * duration. In edit mode beforeFrame runs the panel, the keys and the watch hook first and reads
 * the clock afterwards, so a jump made by any of them is already in the time it tests and shows.
 * Two clocks are in use: the application's clock gives presentation time, while realTime_ only
 * paces the title and feeds the watch hook. Changes that show in the title set titleDirty_, which
 * makes the next title update skip its interval.
 */
#include "app/PlaybackControl.h"

#include "app/Application.h"
#include "core/Threads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace dp {

namespace {

// A key has to be listed here for handleKeys to see its press. The values index wasDown_ and the
// press table, so each must stay below 256.
constexpr std::int32_t kWatchedKeys[] = {kKeyP,    kKeyLeft, kKeyRight, kKeyPageUp, kKeyPageDown,
                                         kKeyHome, kKeyL,    kKeyR,     kKeyF5};

// Rounds towards minus infinity, where C++ division rounds towards zero: -1 / 1000 gives 0,
// floorDiv gives -1. Times before the origin need this to fall into the right grid step.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// "12.345" for 12345 ms.
void formatSeconds(char* out, std::size_t size, std::int32_t ms) {
    std::snprintf(out, size, "%d.%03d", ms / 1000, ms % 1000);
}

} // namespace

PlaybackControl::PlaybackControl(Application& app, TickSource& realTime,
                                 const PlaybackOptions& options)
    : app_(app), realTime_(realTime), options_(options) {
    realTime_.reset();
}

// Grid times are rounded down to whole milliseconds, so the first guess for k can be one step low
// and the loops settle it. With origin 0 and t = 16, k starts at 0 although frame 1 is at 16;
// forward goes on past it to frame 2, at 33. From t = 100 (frame 6), forward gives 116 and back
// gives 83.
std::int32_t PlaybackControl::frameStep(std::int32_t t, std::int32_t origin, bool forward) {
    const auto at = [origin](std::int64_t k) {
        return std::int64_t(origin) + floorDiv(k * 1000, kStepFramesPerSecond);
    };
    std::int64_t k = floorDiv((std::int64_t(t) - origin) * kStepFramesPerSecond, 1000);
    if (forward) {
        while (at(k) <= t)
            ++k;
    } else {
        while (at(k) >= t)
            --k;
    }
    return std::int32_t(std::clamp<std::int64_t>(at(k), INT32_MIN, INT32_MAX));
}

// True only on the change from up to down. Each call stores the key's state, so a second call for
// the same key in one frame would find no press.
bool PlaybackControl::pressed(std::int32_t key) {
    const bool down = app_.window().isKeyDown(key);
    const bool press = down && !wasDown_[key];
    wasDown_[key] = down;
    return press;
}

void PlaybackControl::jump(std::int32_t t) {
    app_.jumpTo(std::max(t, 0));
    titleDirty_ = true;
}

void PlaybackControl::seek(std::int32_t t, bool draft) {
    app_.jumpTo(std::max(t, 0), draft);
    titleDirty_ = true;
}

void PlaybackControl::setLoop(std::int32_t start, std::int32_t end) {
    if (start > end) std::swap(start, end);
    loopStart_ = start;
    loopEnd_ = end;
    loopState_ = start == end ? LoopState::None : LoopState::Set;
    titleDirty_ = true;
}

std::int32_t PlaybackControl::patternStep(std::int32_t now, bool forward) const {
    const MusicPlayer& music = app_.music();
    const std::vector<std::int32_t>& starts = music.patternStartsMs();
    if (!app_.musicLoaded() || music.musicHandle() == 0 || starts.empty())
        return now + (forward ? kStreamPatternStep : -kStreamPatternStep);
    // The pattern playing is the last one that began at or before the music's time.
    const std::int32_t musicNow = now - app_.scriptStart();
    // With starts at 0, 5000 and 10000 and the music at 7000, `after` points to 10000 and
    // `playing` is 1. Forward goes to 10000; back goes to 0, the start of the pattern before, not
    // to 5000. This relies on the starts being in ascending order.
    const auto after = std::upper_bound(starts.begin(), starts.end(), musicNow);
    std::ptrdiff_t playing = (after - starts.begin()) - 1;
    if (forward) {
        // In the last pattern there is nothing to step to, so the time stays as it is.
        if (after == starts.end()) return now;
        return app_.scriptStart() + *after;
    }
    // Held at the first pattern, also when the music's time is before it and `playing` is -1.
    playing = std::max<std::ptrdiff_t>(playing - 1, 0);
    return app_.scriptStart() + starts[std::size_t(playing)];
}

void PlaybackControl::markLoop(std::int32_t now) {
    switch (loopState_) {
    case LoopState::None:
        loopStart_ = now;
        loopState_ = LoopState::StartMarked;
        break;
    case LoopState::StartMarked:
        // A second press at the very same time would make an empty loop, so it is ignored and the
        // start stays marked.
        if (now == loopStart_) return;
        loopEnd_ = now;
        // The end may be marked before the start, after a jump back for instance; the earlier time
        // becomes the start.
        if (loopEnd_ < loopStart_) std::swap(loopStart_, loopEnd_);
        loopState_ = LoopState::Set;
        // The music wraps at the end by itself, without a gap.
        app_.setLoopRange(loopStart_, loopEnd_);
        break;
    case LoopState::Set:
        loopState_ = LoopState::None;
        app_.setLoopRange(0, 0);
        break;
    }
    titleDirty_ = true;
}

void PlaybackControl::handleKeys() {
    // Every watched key is looked at each time, so a press is never taken for a later one.
    bool press[256] = {};
    for (const std::int32_t key : kWatchedKeys)
        press[key] = pressed(key);
    // Comes after the polling, so that a key held down while the panel has the keyboard does not
    // count as a new press when the panel lets go.
    if (keysTaken && keysTaken()) return;
    const bool shift = app_.window().isKeyDown(kKeyShift);
    // Read once, so that every key of this frame steps from the same time.
    const std::int32_t now = app_.clockNow();

    if (press[kKeyP]) {
        const bool pausing = !app_.paused();
        app_.setPaused(pausing);
        // The jump uses the time read before pausing, which settles the picture and the music on
        // exactly that time.
        if (pausing) jump(now);
        titleDirty_ = true;
    }
    if (press[kKeyLeft] || press[kKeyRight]) {
        // Right wins when both arrows are pressed in the same frame.
        const bool forward = press[kKeyRight];
        if (!shift)
            jump(now + (forward ? kSecondStep : -kSecondStep));
        else if (app_.paused())
            jump(frameStep(now, app_.scriptStart(), forward));
        else
            jump(now + (forward ? kPlayingFineStep : -kPlayingFineStep));
    }
    if (press[kKeyPageUp]) jump(patternStep(now, false));
    if (press[kKeyPageDown]) jump(patternStep(now, true));
    if (press[kKeyHome]) jump(app_.scriptStart());
    if (press[kKeyL]) markLoop(now);
    if ((press[kKeyR] || press[kKeyF5]) && reload) {
        reload();
        titleDirty_ = true;
    }
}

bool PlaybackControl::beforeFrame() {
    if (options_.edit) {
        if (panelTurn) panelTurn();
        handleKeys();
        if (watch) watch(realTime_.elapsedMs());
    }
    const std::int32_t now = app_.clockNow();
    // A marked loop is tested before the script's duration, so reaching its end jumps back even
    // where the duration is reached too. Neither test acts while paused, which lets a paused
    // picture stay at or beyond either end.
    if (options_.edit && loopState_ == LoopState::Set && !app_.paused() && now >= loopEnd_) {
        app_.loopBack(loopStart_);
        titleDirty_ = true;
    } else if (app_.script().settings().duration > 0 && now >= app_.script().settings().duration &&
               !app_.paused()) {
        // Ending takes precedence over looping when both options are set; with neither, the run
        // plays on past the duration.
        if (options_.exitAtEnd) return false;
        if (options_.loop) {
            app_.loopBack(app_.scriptStart());
            titleDirty_ = true;
        }
    }
    if (options_.edit) updateTitle(titleDirty_);
    return true;
}

void PlaybackControl::setTitleNote(const char* note) {
    note_ = note;
    titleDirty_ = true;
}

void PlaybackControl::formatTitle(char* out, std::size_t size, const char* scriptTitle,
                                  std::int32_t ms, const ModulePosition& position, bool paused,
                                  LoopState loop, std::int32_t loopStart, std::int32_t loopEnd,
                                  const char* note) {
    ms = std::max(ms, 0);
    char music[32] = {};
    if (position.valid())
        std::snprintf(music, sizeof music, " - o%dr%d", int(position.order), int(position.row));
    // With only the start marked, `to` stays empty and the title shows "[loop 10.000-]".
    char loopText[64] = {};
    if (loop != LoopState::None) {
        char from[24];
        char to[24] = {};
        formatSeconds(from, sizeof from, loopStart);
        if (loop == LoopState::Set) formatSeconds(to, sizeof to, loopEnd);
        std::snprintf(loopText, sizeof loopText, " [loop %s-%s]", from, to);
    }
    // Minutes are not wrapped into hours: 83456 ms shows as 01:23.456 and 3600000 ms as 60:00.000.
    std::snprintf(out, size, "%s - %02d:%02d.%03d%s%s%s%s%s", scriptTitle, ms / 60000,
                  ms / 1000 % 60, ms % 1000, music, paused ? " [paused]" : "", loopText,
                  note && *note ? " " : "", note ? note : "");
}

ModulePosition PlaybackControl::modulePosition(std::int32_t t) {
    const MusicPlayer& music = app_.music();
    if (!app_.musicLoaded() || music.type() != MusicPlayer::kModule || music.musicHandle() == 0)
        return {};
    if (music.musicHandle() != probedHandle_) {
        // Noted before the work starts, so each newly loaded piece is probed once and not again at
        // every title update. Clearing the rows keeps the previous piece's positions out of the
        // title meanwhile.
        probedHandle_ = music.musicHandle();
        rows_.clear();
        // Playing the module through takes 45 ms for the sample's 77 s: on a thread of its own,
        // from a copy of the bytes (a reload may free them), while the title goes without.
        const std::span<const std::uint8_t> bytes = music.bytes();
        // The bytes need not outlive open: without threads the rows are made here at once.
        if (!kThreadsAvailable) {
            rows_.open(bytes);
            return rows_.at(t - app_.scriptStart());
        }
        // The lambda owns its copy of the bytes and hands back its own ModuleRows, so the thread
        // shares no data with this object. Replacing or destroying a future from std::async waits
        // for its task to finish.
        pendingRows_ = std::async(std::launch::async,
                                  [copy = std::vector<std::uint8_t>(bytes.begin(), bytes.end())] {
                                      ModuleRows rows;
                                      rows.open(copy);
                                      return rows;
                                  });
    }
    // A wait of zero seconds only asks whether the result is there and never holds up the frame.
    // get() leaves the future invalid, so the rows are taken over once.
    if (pendingRows_.valid() &&
        pendingRows_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        rows_ = pendingRows_.get();
    return rows_.at(t - app_.scriptStart());
}

// Blocks until a search that a title update has started is done; without one it returns at once.
// The title itself changes only at its next update.
void PlaybackControl::waitForMusicRows() {
    if (pendingRows_.valid()) rows_ = pendingRows_.get();
}

void PlaybackControl::updateTitle(bool force) {
    const std::int32_t real = realTime_.elapsedMs();
    if (!force && real - nextTitleAt_ < 0) return;
    // A forced update also restarts the interval: one at 1234 ms puts the next unforced one at
    // 1334 ms or later.
    nextTitleAt_ = real + kTitleInterval;
    titleDirty_ = false;

    const std::int32_t now = std::max(app_.clockNow(), 0);
    char title[sizeof title_];
    formatTitle(title, sizeof title, app_.script().settings().title, now, modulePosition(now),
                app_.paused(), loopState_, loopStart_, loopEnd_, note_);
    // Only a changed title reaches the window (SDL's X11 title update leaks a few bytes).
    if (std::strcmp(title, title_) == 0) return;
    std::memcpy(title_, title, sizeof title_);
    app_.window().setTitle(title_);
}

int runLive(Application& app, PlaybackControl& control, std::int32_t startOverride) {
    app.begin(startOverride);
    // When beforeFrame says to end, no further frame is run; app.end() follows whichever of the
    // two stopped the loop.
    while (control.beforeFrame() && app.frame()) {
    }
    app.end();
    return 0;
}

} // namespace dp
