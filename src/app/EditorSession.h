// The editor panel wired into a live --edit run: it takes the window's events, shows and hides
// the panel with Tab, gives the picture the rest of the window, fills the panel's state from the
// application (the time, the module's position, the loop, the last check's lines) and carries
// out what the author asked for (seeks, the loop's marks) before the next frame, through the
// playback control so the title follows. A viewer's run and a capture never make one.
//
// The application, the control and the tick source are not owned and must outlive it; so must
// the reloader's messages when given.
#pragma once

#include "app/Application.h"
#include "audio/ModulePosition.h"
#include "editor/EditorPanel.h"
#include "platform/FrameTimer.h"
#include "script/HeldParameters.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dp {

class PlaybackControl;
class TickSource;

// --bpm N[@MS]: N beats a minute, beat 1 at MS (0 when left out).
struct BeatGrid {
    double bpm = 0;
    std::int32_t beatOne = 0;
};

class EditorSession : public FramePanel {
  public:
    // After prepare (which made room for the panel: Application::setPanelRoom).
    EditorSession(Application& app, PlaybackControl& control, TickSource& realTime,
                  const BeatGrid& beats = {});
    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;
    ~EditorSession() override;

    // The check's lines shown as messages (the reloader's), or none.
    void setMessages(const std::vector<std::string>* messages) { messages_ = messages; }

    // The control's panel turn: Tab, the picture's room, a new script, the last requests.
    void beforeFrame();
    void drawPanel(std::int32_t now) override;

    EditorPanel& panel() { return panel_; }
    // The values held by hand; a new script (a reload) clears them.
    const HeldParameters& held() const { return held_; }
    // The strip's end at zoom 1: the duration, else the later of the last timeline time and the
    // music's end.
    std::int32_t rangeEnd() const;

  private:
    void scriptChanged();
    // scriptChanged when the records or the music are not those the lanes were made from.
    void followScript();
    void carryOut(const PanelRequests& requests);

    Application& app_;
    PlaybackControl& control_;
    FrameTimer realTime_;
    BeatGrid beats_;
    EditorPanel panel_;
    HeldParameters held_;
    const std::vector<std::string>* messages_ = nullptr;
    bool tabWasDown_ = false;
    std::int32_t lastPanelAt_ = 0;
    bool draft_ = false;
    bool pending_ = false;
    PanelRequests requests_;
    // What the panel's lanes were made from: a reload swaps the records and the instances, and
    // the new table may have the old one's address and size, so the rebuild is counted too.
    const void* madeFrom_ = nullptr;
    std::size_t madeFromEvents_ = 0;
    std::uint32_t madeAtRebuild_ = 0;
    std::uint32_t rowsHandle_ = 0;
    ModuleRows rows_;
    std::vector<std::int32_t> orderStarts_;
};

} // namespace dp
