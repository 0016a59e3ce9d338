// What a live run may do besides playing on: the viewer's --loop and --exit-at-end at the
// script's duration, and the author's keys of --edit.
//
// --edit keys, each acting once per press (a held key does not repeat):
//   P               pause / resume (the music pauses with the picture)
//   Left / Right    -/+ 1 s
//   Shift+Left/Right -/+ one frame of 1/60 s while paused, 100 ms while playing
//   PgUp / PgDn     -/+ one pattern of a module (the start of the previous / next pattern
//                   from the one playing), -/+ 10 s for a stream or without music
//   Home            back to the script's start
//   L               first press marks a loop's start, the second its end, the third clears it;
//                   reaching the end of a loop jumps to its start (the music wraps there by
//                   itself, in the pull of the output that reaches the end: no gap, no overrun)
//   R / F5          reload (through the reload hook)
// Escape, F12 and Space keep their meaning (the application handles them). Every jump goes
// through Application::jumpTo, so it lands the picture and the music where an uninterrupted
// run is; times below 0 are held at 0. A pause is a jump to the time it stops at, so the paused
// picture is the frame a capture has there. In edit mode the window title shows the time, about
// ten times a second, with plain ASCII separators (window managers show them whatever the
// locale): "TITLE - 00:12.345 - o3r8 [paused] [loop 10.000-14.000]", where o3r8 is the order and
// row a module is at (libopenmpt's own answer for that time; left out for a stream).
//
// The application and the tick source (which tells real time for the title) are not owned.
// beforeFrame allocates nothing but what a changed title costs the window system, and a copy
// of a newly loaded module for the thread that finds its rows (the title shows the order and row
// once that is done).
#pragma once

#include "audio/ModulePosition.h"
#include "platform/FrameTimer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>

namespace dp {

class Application;
class TickSource;

struct PlaybackOptions {
    bool edit = false;
    bool startPaused = false;
    // At the script's duration (when it sets one): back to its start, or end with status 0.
    bool loop = false;
    bool exitAtEnd = false;

    // Without any of them a run is a viewer's plain run.
    bool any() const { return edit || startPaused || loop || exitAtEnd; }
};

class PlaybackControl {
  public:
    static constexpr std::int32_t kSecondStep = 1000;
    static constexpr std::int32_t kPlayingFineStep = 100;
    static constexpr std::int32_t kStreamPatternStep = 10000;
    static constexpr std::int32_t kTitleInterval = 100; // milliseconds of real time
    static constexpr std::int32_t kStepFramesPerSecond = 60;

    enum class LoopState { None, StartMarked, Set };

    PlaybackControl(Application& app, TickSource& realTime, const PlaybackOptions& options);

    // Before every frame: the keys pressed since the last call, the loop, the script's end.
    // False when the run is to end now (--exit-at-end reached the duration).
    bool beforeFrame();

    // Edit mode's panel: its turn before the keys of every frame, and whether it has the
    // keyboard now (a text field: then the keys above do nothing).
    std::function<void()> panelTurn;
    std::function<bool()> keysTaken;
    // A jump as the keys make it (with `draft`, without the trail's pre-roll).
    void seek(std::int32_t t, bool draft = false);
    // A loop from `start` to `end` (swapped when the wrong way round; none when equal).
    void setLoop(std::int32_t start, std::int32_t end);

    // Called for R and F5; without one the keys do nothing.
    std::function<void()> reload;
    // Called before every frame in edit mode with the real time in milliseconds (the file
    // watcher's turn).
    std::function<void(std::int32_t)> watch;

    LoopState loopState() const { return loopState_; }
    std::int32_t loopStart() const { return loopStart_; }
    std::int32_t loopEnd() const { return loopEnd_; }
    // The title as last shown (edit mode), and a message to add to it (a reload's error);
    // null or empty for none. The text is not copied: it must outlive its display.
    const char* title() const { return title_; }
    void setTitleNote(const char* note);

    // The frame time of a 60 frames/s grid from `origin` one step before or after `t`.
    static std::int32_t frameStep(std::int32_t t, std::int32_t origin, bool forward);
    // The title for presentation time `ms` (negative shows as 0) into `out`: the script's
    // title, the time, the module's position when valid, [paused], the loop, the note.
    // Waits for the module's rows being found for the title (tests).
    void waitForMusicRows();
    static void formatTitle(char* out, std::size_t size, const char* scriptTitle, std::int32_t ms,
                            const ModulePosition& position, bool paused, LoopState loop,
                            std::int32_t loopStart, std::int32_t loopEnd, const char* note);

  private:
    bool pressed(std::int32_t key);
    void handleKeys();
    void jump(std::int32_t t);
    std::int32_t patternStep(std::int32_t now, bool forward) const;
    void markLoop(std::int32_t now);
    void updateTitle(bool now);
    // The module's position at presentation time `t` (invalid for a stream or no music).
    ModulePosition modulePosition(std::int32_t t);

    Application& app_;
    FrameTimer realTime_;
    PlaybackOptions options_;
    bool wasDown_[256] = {};
    LoopState loopState_ = LoopState::None;
    std::int32_t loopStart_ = 0;
    std::int32_t loopEnd_ = 0;
    std::int32_t nextTitleAt_ = 0;
    bool titleDirty_ = true;
    const char* note_ = nullptr;
    char title_[512] = {};
    // Made again, on a thread, whenever another piece is loaded (a reload).
    ModuleRows rows_;
    std::future<ModuleRows> pendingRows_;
    std::uint32_t probedHandle_ = 0;
};

// A live run with these options: begin, beforeFrame and frame until either ends, end.
// Returns the exit status, 0.
int runLive(Application& app, PlaybackControl& control, std::int32_t startOverride);

} // namespace dp
