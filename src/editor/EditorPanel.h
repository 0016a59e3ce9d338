// The editor panel of --edit, beside the picture: a timeline strip below it (the ruler, one lane
// per declared scene, the playhead, the loop marks, Now and the go-to field) and an inspector
// at its right (every declared scene, the last check's messages). Dear ImGui makes its widgets;
// its input comes from the window's events (feed) and its lists are drawn through the GL seam
// (ImGuiRenderer). The panel decides nothing about playback: each frame it reads a PanelState
// and leaves what the author asked for in PanelRequests, which the host carries out before the
// next frame.
//
// Sizes are pixels of a UI scale that follows the window: the window opened at the picture's
// size plus kInspectorWidth x kStripHeight has scale 1. Hidden, the panel takes no room and does
// no work at all.
#pragma once

#include "audio/ModulePosition.h"
#include "editor/ImGuiRenderer.h"
#include "editor/TimelineView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ImGuiContext;
struct ImVec2;

namespace dp {

class HeldParameters;
class Scene;
struct SceneParameter;
class Script;
struct Slide;
struct TimelineEvent;
struct WindowEvent;

struct PanelState {
    std::int32_t now = 0;
    bool paused = false;
    // The last jump skipped the trail's pre-roll (made while the button was held).
    bool draft = false;
    // 0 none, 1 start marked, 2 set.
    std::int32_t loopState = 0;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    // A module's position now (invalid for a stream or without music).
    ModulePosition position;
    bool module = false;
    // Where each order begins, in presentation time, in order (a module only).
    std::span<const std::int32_t> orderStarts;
    // --bpm: beats a minute (0: none) and the time of beat 1.
    double bpm = 0;
    std::int32_t beatOne = 0;
    const Script* script = nullptr;
    // The last check's lines, oldest first (shown newest first).
    std::span<const std::string> messages;
    // The values held by hand (null: none can be).
    const HeldParameters* held = nullptr;
};

struct PanelRequests {
    bool seek = false;
    std::int32_t seekTo = 0;
    // A jump while the button is held: the pre-roll may be skipped.
    bool draft = false;
    bool loopChanged = false;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    // The go-to field named an order and row (for a module).
    bool seekOrderRow = false;
    std::int32_t order = 0;
    std::int32_t row = 0;
    // A number dragged or typed: hold it (deliver it now, skip the timeline's), or release it.
    bool hold = false;
    bool release = false;
    const Scene* heldScene = nullptr;
    const char* heldParameter = nullptr;
    float heldValue = 0;
    bool heldSetup = false;
    // The line Copy put on the clipboard, to be printed as the mode's output; empty: none.
    std::string copied;
};

// The script line that gives `parameter` of `scene` the value `value` (as the script writes it)
// at `now`: a command at that time, or a setup for a parameter that takes no command.
std::string parameterLine(const char* scene, const SceneParameter& parameter, const char* value,
                          std::int32_t now);

class EditorPanel {
  public:
    static constexpr std::int32_t kStripHeight = 200;
    static constexpr std::int32_t kInspectorWidth = 340;

    EditorPanel();
    EditorPanel(const EditorPanel&) = delete;
    EditorPanel& operator=(const EditorPanel&) = delete;
    ~EditorPanel();

    // The clipboard the text fields and Copy use (the window's).
    std::function<void(const char*)> setClipboard;
    std::function<const char*()> getClipboard;

    void setShown(bool shown) { shown_ = shown; }
    bool shown() const { return shown_; }
    // The strip's range at zoom 1 and its lanes, from `script`'s scenes and timeline (a start,
    // a reload). The script must outlive the next call.
    void setScript(const Script& script, std::int32_t start, std::int32_t end);
    void setRange(std::int32_t start, std::int32_t end) { view_.setRange(start, end); }
    std::size_t laneCount() const { return lanes_.size(); }
    const TimelineView& view() const { return view_; }
    // The scale for a window of width x height whose panel-less picture is pictureWidth x
    // pictureHeight (at least 0.5).
    // `roomScale`: the part of the room the window opened with (GLWindow::panelRoomScale).
    static float scaleFor(std::int32_t width, std::int32_t height, std::int32_t pictureWidth,
                          std::int32_t pictureHeight, float roomScale = 1);
    void setScale(float scale) { scale_ = scale; }
    float scale() const { return scale_; }
    std::int32_t stripHeight() const { return shown_ ? std::int32_t(kStripHeight * scale_) : 0; }
    std::int32_t inspectorWidth() const {
        return shown_ ? std::int32_t(kInspectorWidth * scale_) : 0;
    }

    // Every window event, in order (ignored while hidden).
    void feed(const WindowEvent& event);
    // A text field or the go-to field has the keyboard: the player's keys are not to act.
    bool keyboardTaken() const;
    // Builds and draws one frame of the panel into the window's back buffer (the picture
    // composed already); `deltaMs` real time since the last. Nothing while hidden.
    void frame(const PanelState& state, PanelRequests& requests, std::int32_t windowWidth,
               std::int32_t windowHeight, std::int32_t deltaMs);
    // The script line the last frame's tooltip showed for a hovered mark or ramp,
    // "script.txt:L  TEXT" with the line as written (empty: none).
    const std::string& hoverText() const { return hoverText_; }
    // What the go-to field last said about bad input (empty: nothing).
    const std::string& goToMessage() const { return goToMessage_; }
    // Releases the GL objects (while the context is current).
    void releaseGL() { renderer_.release(); }

  private:
    // `text`: the line as written, in the script's sources.
    struct Mark {
        std::int32_t time;
        std::int32_t line;
        std::string_view text;
        const TimelineEvent* event;
    };
    struct Ramp {
        std::int32_t from;
        std::int32_t to;
        std::int32_t line;
        std::string_view text;
        const Slide* slide;
    };
    struct Lane {
        const Scene* scene;
        std::string label; // name (type)
        std::int32_t layer;
        std::vector<std::pair<std::int32_t, std::int32_t>> bars; // shown from, to
        std::vector<Mark> marks;
        std::vector<Ramp> ramps;
    };

    void applyScale();
    void showSource(std::int32_t line, std::string_view text);
    void drawRuler(const PanelState& state, ImVec2 origin, float width, float height);
    void drawLanes(ImVec2 origin, float width, float laneHeight);
    void handleStrip(const PanelState& state, PanelRequests& requests, ImVec2 origin, float width,
                     float rulerHeight);
    void stripWindow(const PanelState& state, PanelRequests& requests, float width, float height,
                     float top);
    void nowLine(const PanelState& state, PanelRequests& requests);
    void goTo(const PanelState& state, PanelRequests& requests);
    void timelineCanvas(const PanelState& state, PanelRequests& requests);
    void inspectorWindow(const PanelState& state, PanelRequests& requests, float left,
                         float height);
    void parameterRows(const PanelState& state, PanelRequests& requests, const Lane& lane);
    void heldRow(const PanelState& state, PanelRequests& requests, const Lane& lane,
                 const SceneParameter& parameter, std::int32_t line, char (&value)[96]);
    void copyLine(PanelRequests& requests, const Lane& lane, const SceneParameter& parameter,
                  const char* value, std::int32_t now);

    ImGuiContext* context_ = nullptr;
    ImGuiRenderer renderer_;
    TimelineView view_;
    bool shown_ = true;
    float scale_ = 1;
    float appliedScale_ = 0;
    // Pointer state between frames: a press and its release within one frame stay two frames.
    bool mouseDown_[3] = {};
    bool pressedSinceFrame_[3] = {};
    bool releaseLater_[3] = {};
    float mouseX_ = -1;
    float mouseY_ = -1;
    float wheelX_ = 0;
    float wheelY_ = 0;
    bool keys_[256] = {};
    bool dragging_ = false;
    // 0: none, 1: the loop's start, 2: its end.
    std::int32_t draggingLoopMark_ = 0;
    std::int32_t lastDragSeek_ = -1;
    char goTo_[64] = {};
    std::string goToMessage_;
    std::string hoverText_;
    std::vector<Lane> lanes_;
};

} // namespace dp
