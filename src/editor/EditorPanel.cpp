/*
 * Draws a timeline strip along the bottom of the window and a scene inspector at its right, and
 * turns what the author does there into PanelRequests for the caller to carry out. feed gathers
 * window events between frames, setScript builds one lane for each declared scene, and frame hands
 * the gathered input to ImGui, lays out both windows and renders them. The panel has an ImGui
 * context of its own, made current for the work and exchanged for the previous one afterwards.
 * Lanes keep pointers to the script's scenes, events and slides, so these must live until
 * setScript is called again or the panel is done.
 */
#include "editor/EditorPanel.h"

#include "editor/GoTo.h"
#include "platform/WindowBackend.h"
#include "scene/Scene.h"
#include "scene/SceneDescription.h"
#include "script/HeldParameters.h"
#include "script/Script.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace dp {

namespace {

// Their backgrounds are filled before the lists are drawn (EditorPanel::frame).
constexpr ImGuiWindowFlags kFixedWindow =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground;

constexpr ImU32 kRulerColour = IM_COL32(40, 40, 48, 255);
constexpr ImU32 kLaneColour = IM_COL32(28, 28, 34, 255);
constexpr ImU32 kBarColour = IM_COL32(70, 120, 200, 200);
constexpr ImU32 kTickColour = IM_COL32(230, 200, 90, 255);
constexpr ImU32 kRampColour = IM_COL32(120, 220, 140, 220);
constexpr ImU32 kPlayheadColour = IM_COL32(255, 70, 70, 255);
constexpr ImU32 kLoopColour = IM_COL32(90, 230, 230, 255);
constexpr ImU32 kTextColour = IM_COL32(200, 200, 200, 255);
constexpr ImU32 kOrderColour = IM_COL32(150, 110, 200, 255);

// Negative times show as zero. Minutes are not carried into hours: 62500 gives 01:02.500 and
// 3600000 gives 60:00.000.
void formatClock(char* out, std::size_t size, std::int32_t ms) {
    ms = std::max(ms, 0);
    std::snprintf(out, size, "%02d:%02d.%03d", int(ms / 60000), int(ms / 1000 % 60),
                  int(ms % 1000));
}

// A number as the script writes it: up to six decimals, no exponent, no trailing zeros.
void formatNumber(char* out, std::size_t size, double value) {
    std::snprintf(out, size, "%.6f", value);
    char* end = out + std::strlen(out);
    // The loop stops at the decimal point, so zeros of the whole part survive: 100.000000 becomes
    // "100." and then "100", while 1.500000 becomes "1.5".
    while (end > out && end[-1] == '0')
        *--end = '\0';
    if (end > out && end[-1] == '.') *--end = '\0';
    // A tiny negative value such as -0.0000001 rounds to -0.000000 and is trimmed to "-0".
    if (std::strcmp(out, "-0") == 0) std::snprintf(out, size, "0");
}

// A fixed window's border, as ImGui draws it for a window with a background of its own.
void drawBorder() {
    const ImVec2 from = ImGui::GetWindowPos();
    const ImVec2 to(from.x + ImGui::GetWindowSize().x, from.y + ImGui::GetWindowSize().y);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    // The false replaces the clip rectangle in force instead of intersecting with it; the window's
    // inner one could cut off the border at the edge.
    draw.PushClipRect(from, to, false);
    draw.AddRect(from, to, ImGui::GetColorU32(ImGuiCol_Border), 0, 0,
                 ImGui::GetStyle().WindowBorderSize);
    draw.PopClipRect();
}

void setClipboardThunk(void* panel, const char* text) {
    const auto* self = static_cast<const EditorPanel*>(panel);
    if (self->setClipboard) self->setClipboard(text);
}

const char* getClipboardThunk(void* panel) {
    const auto* self = static_cast<const EditorPanel*>(panel);
    return self->getClipboard ? self->getClipboard() : "";
}

// The ImGui keys the text fields need, as our virtual-key codes.
void mapKeys(ImGuiIO& io) {
    // The values index io.KeysDown, which frame fills from keys_, so a code added here must be
    // below 256 and be the one that key events carry.
    io.KeyMap[ImGuiKey_Tab] = kKeyTab;
    io.KeyMap[ImGuiKey_LeftArrow] = kKeyLeft;
    io.KeyMap[ImGuiKey_RightArrow] = kKeyRight;
    io.KeyMap[ImGuiKey_UpArrow] = 0x26;
    io.KeyMap[ImGuiKey_DownArrow] = 0x28;
    io.KeyMap[ImGuiKey_PageUp] = kKeyPageUp;
    io.KeyMap[ImGuiKey_PageDown] = kKeyPageDown;
    io.KeyMap[ImGuiKey_Home] = kKeyHome;
    io.KeyMap[ImGuiKey_End] = 0x23;
    io.KeyMap[ImGuiKey_Insert] = 0x2D;
    io.KeyMap[ImGuiKey_Delete] = 0x2E;
    io.KeyMap[ImGuiKey_Backspace] = 0x08;
    io.KeyMap[ImGuiKey_Space] = kKeySpace;
    io.KeyMap[ImGuiKey_Enter] = 0x0D;
    io.KeyMap[ImGuiKey_Escape] = kKeyEscape;
    // Both Enter keys share one code, so ImGui sees them go down together.
    io.KeyMap[ImGuiKey_KeyPadEnter] = 0x0D;
    io.KeyMap[ImGuiKey_A] = 'A';
    io.KeyMap[ImGuiKey_C] = 'C';
    io.KeyMap[ImGuiKey_V] = 'V';
    io.KeyMap[ImGuiKey_X] = 'X';
    io.KeyMap[ImGuiKey_Y] = 'Y';
    io.KeyMap[ImGuiKey_Z] = 'Z';
}

} // namespace

EditorPanel::EditorPanel() {
    // The caller may have a context of its own. It is put back at the end, so making a panel does
    // not change which one is current.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Nothing of the panel is written next to the presentation.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.BackendPlatformName = "demoplayer";
    io.BackendRendererName = "demoplayer-gl11";
    // Lets ImGui give draw commands a vertex offset, so that one list can go past what 16-bit
    // indices reach. The renderer must add that offset when it draws.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.SetClipboardTextFn = &setClipboardThunk;
    io.GetClipboardTextFn = &getClipboardThunk;
    // ImGui passes this pointer to the two thunks, which cast it back to EditorPanel. The panel
    // must therefore stay at this address as long as the context is in use.
    io.ClipboardUserData = this;
    mapKeys(io);
    ImGui::StyleColorsDark();
    ImGui::SetCurrentContext(previous);
}

EditorPanel::~EditorPanel() {
    ImGui::DestroyContext(context_);
}

float EditorPanel::scaleFor(std::int32_t width, std::int32_t height, std::int32_t pictureWidth,
                            std::int32_t pictureHeight, float roomScale) {
    // The window as it opened, and how much it grew or shrank since.
    const float w = float(pictureWidth) + float(kInspectorWidth) * roomScale;
    const float h = float(pictureHeight) + float(kStripHeight) * roomScale;
    // An empty opening size has nothing to compare with and would divide by zero.
    if (w <= 0 || h <= 0) return 1;
    // The smaller ratio wins, so the panel fits both ways. If the window opened at 1000 x 600 with
    // a roomScale of 1 and is now 2000 x 900, the ratios are 2 and 1.5 and the result is 1.5.
    // Below 0.5 it shrinks no further.
    return std::max(0.5f, roomScale * std::min(float(width) / w, float(height) / h));
}

void EditorPanel::feed(const WindowEvent& event) {
    // A hidden panel takes in no events, so its mouse and key state stays as it was when it was
    // last shown.
    if (!shown_) return;
    switch (event.type) {
    case WindowEventType::MouseMove:
        mouseX_ = float(event.x);
        mouseY_ = float(event.y);
        break;
    case WindowEventType::MouseButton: {
        // The button arrays have three entries, as the loops in frame expect.
        if (event.button < 0 || event.button > 2) break;
        const auto b = std::size_t(event.button);
        mouseX_ = float(event.x);
        mouseY_ = float(event.y);
        if (event.pressed) {
            mouseDown_[b] = true;
            pressedSinceFrame_[b] = true;
            releaseLater_[b] = false;
        } else if (pressedSinceFrame_[b]) {
            // Pressed and released between two frames: the button stays down until frame has shown
            // it to ImGui once. Clearing it here would lose a quick click, since ImGui compares
            // the button's state from frame to frame.
            releaseLater_[b] = true;
        } else {
            mouseDown_[b] = false;
        }
        break;
    }
    case WindowEventType::Wheel:
        // Several wheel events may come before one frame, so they add up until frame hands them
        // over and sets them to zero.
        wheelX_ += event.wheelX;
        wheelY_ += event.wheelY;
        break;
    case WindowEventType::Text: {
        // Typed text goes straight into ImGui's own queue, not through a member as the other input
        // does, so the panel's context must be current for the call.
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(context_);
        ImGui::GetIO().AddInputCharactersUTF8(event.text);
        ImGui::SetCurrentContext(previous);
        break;
    }
    case WindowEventType::KeyDown:
    case WindowEventType::KeyUp:
        // Codes outside the 256 entries of keys_ are ignored.
        if (event.key >= 0 && event.key < 256)
            keys_[event.key] = event.type == WindowEventType::KeyDown;
        break;
    case WindowEventType::Activate:
        // A key released while another window has the focus sends no KeyUp here; without this,
        // Shift or Ctrl would stay held after the return.
        if (!event.focused) std::fill(std::begin(keys_), std::end(keys_), false);
        break;
    default:
        break;
    }
}

// ImGui works out WantTextInput in NewFrame, so the answer is that of the last frame drawn: a
// click on a text field counts from the frame that handles it.
bool EditorPanel::keyboardTaken() const {
    if (!shown_ || !context_) return false;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    const bool taken = ImGui::GetIO().WantTextInput;
    ImGui::SetCurrentContext(previous);
    return taken;
}

void EditorPanel::applyScale() {
    if (appliedScale_ == scale_) return;
    ImGuiStyle& style = ImGui::GetStyle();
    // ScaleAllSizes multiplies the sizes it finds, so each change starts from a fresh style.
    // Otherwise a scale of 1.5 followed by 2 would end at 3.
    style = ImGuiStyle();
    ImGui::StyleColorsDark(&style);
    style.WindowRounding = 0;
    style.ScaleAllSizes(scale_);
    ImGui::GetIO().FontGlobalScale = scale_;
    appliedScale_ = scale_;
}

void EditorPanel::frame(const PanelState& state, PanelRequests& requests, std::int32_t windowWidth,
                        std::int32_t windowHeight, std::int32_t deltaMs) {
    // Cleared before the early return, so a hidden panel does not leave the last frame's requests
    // to be carried out again.
    requests = PanelRequests{};
    if (!shown_ || windowWidth <= 0 || windowHeight <= 0) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Done in the first frame that is drawn, not in the constructor, and before NewFrame, which
    // needs the font atlas built.
    if (renderer_.fontTexture() == 0) renderer_.uploadFont(*io.Fonts);
    applyScale();
    io.DisplaySize = ImVec2(float(windowWidth), float(windowHeight));
    // ImGui needs time to move forward, so a delta of 0 ms counts as 1. A long pause counts as one
    // second at most.
    io.DeltaTime = float(std::clamp(deltaMs, 1, 1000)) / 1000.0f;
    io.MousePos = ImVec2(mouseX_, mouseY_);
    for (std::size_t b = 0; b < 3; ++b)
        io.MouseDown[b] = mouseDown_[b];
    io.MouseWheel = wheelY_;
    io.MouseWheelH = wheelX_;
    wheelX_ = 0;
    wheelY_ = 0;
    for (std::size_t k = 0; k < 256; ++k)
        io.KeysDown[k] = keys_[k];
    io.KeyShift = keys_[kKeyShift];
    // ImGui's text fields take Ctrl for their copy, paste, cut, undo and redo shortcuts; the
    // letters alone, as mapped in mapKeys, would not start them.
    io.KeyCtrl = keys_[0x11];
    io.KeyAlt = false;
    ImGui::NewFrame();
    hoverText_.clear();
    // Only now that ImGui has seen the press may a delayed release take effect. For a quick click,
    // this frame shows the button down and the next one shows it up.
    for (std::size_t b = 0; b < 3; ++b) {
        pressedSinceFrame_[b] = false;
        if (releaseLater_[b]) mouseDown_[b] = false;
        releaseLater_[b] = false;
    }

    // The strip takes the full width at the bottom; the inspector gets the right-hand column above
    // it, so the two do not overlap.
    const float strip = float(stripHeight());
    const float inspector = float(inspectorWidth());
    stripWindow(state, requests, float(windowWidth), strip, float(windowHeight) - strip);
    inspectorWindow(state, requests, float(windowWidth) - inspector, float(windowHeight) - strip);

    // Finishes the draw lists, so both windows must be complete by now. The lists are sent to the
    // screen further down.
    ImGui::Render();
    // The two windows' backgrounds as clears: blended, they were most of the panel's cost on
    // llvmpipe (3 ms of its time a frame at 1280 x 800). The colour is the style's as it looked
    // over the black room the picture leaves.
    const ImVec4 bg = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
    // Blending over black leaves colour times alpha: a channel of 0.5 at alpha 0.9 becomes 0.45.
    const float room[3] = {bg.x * bg.w, bg.y * bg.w, bg.z * bg.w};
    const auto stripTop = std::int32_t(float(windowHeight) - strip);
    // Both fills come before render, because a clear would wipe out whatever was already drawn
    // there.
    renderer_.fill(0, stripTop, windowWidth, windowHeight - stripTop, windowHeight, room);
    renderer_.fill(std::int32_t(float(windowWidth) - inspector), 0, std::int32_t(inspector),
                   stripTop, windowHeight, room);
    renderer_.render(*ImGui::GetDrawData(), windowWidth, windowHeight);
    ImGui::SetCurrentContext(previous);
}

void EditorPanel::stripWindow(const PanelState& state, PanelRequests& requests, float width,
                              float height, float top) {
    ImGui::SetNextWindowPos(ImVec2(0, top));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    // No padding at the sides, so the canvas spans the whole window and a time's fraction of the
    // view is also its fraction of the window's width. Begin reads the padding, so it can be
    // popped right after.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 4 * scale_));
    ImGui::Begin("timeline", nullptr, kFixedWindow | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();
    drawBorder();
    nowLine(state, requests);
    timelineCanvas(state, requests);
    ImGui::End();
}

// The go-to field first, where the pointer finds it whatever the time's text is, and what it said
// about bad input (until the text is changed); then the time, the state and the music's
// position.
void EditorPanel::nowLine(const PanelState& state, PanelRequests& requests) {
    ImGui::SetCursorPosX(6 * scale_);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("go to");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120 * scale_);
    // The field returns true only on Enter. The text stays in goTo_ afterwards, so a rejected
    // entry can be corrected.
    if (ImGui::InputText("##goto", goTo_, sizeof goTo_, ImGuiInputTextFlags_EnterReturnsTrue))
        goTo(state, requests);
    else if (ImGui::IsItemEdited())
        goToMessage_.clear();
    if (!goToMessage_.empty()) {
        ImGui::SameLine();
        ImGui::TextColored(ImVec4(1, 0.4f, 0.4f, 1), "%s", goToMessage_.c_str());
    }
    char clock[32];
    formatClock(clock, sizeof clock, state.now);
    ImGui::SameLine();
    ImGui::Text("  %d ms  %s", int(state.now), clock);
    if (state.paused) {
        ImGui::SameLine();
        ImGui::TextUnformatted("  [paused]");
    }
    if (state.draft) {
        ImGui::SameLine();
        ImGui::TextColored(ImVec4(1, 0.6f, 0.2f, 1), "  draft");
    }
    // A module's own position takes precedence; bars and beats are worked out from the tempo only
    // when there is no valid one.
    if (state.module && state.position.valid()) {
        ImGui::SameLine();
        ImGui::Text("  order %d  pattern %d  row %d  speed %d  tempo %d", int(state.position.order),
                    int(state.position.pattern), int(state.position.row), int(state.position.speed),
                    int(state.position.tempo));
    } else if (state.bpm > 0) {
        // Beats since beatOne, rounded down. With now 2600, beatOne 100 and bpm 120 this is 2500 *
        // 120 / 60000 = 5, shown as bar 2, beat 2, in bars of four.
        const double beats = (double(state.now) - state.beatOne) * state.bpm / 60000.0;
        const auto beat = std::int64_t(std::floor(beats));
        // Integer division rounds towards zero, so times before beatOne need the shift by 3 and
        // the second modulo below. Beat -1 gives bar 0, beat 4, and beat -5 gives bar -1, beat 4.
        const std::int64_t bar = beat >= 0 ? beat / 4 + 1 : (beat - 3) / 4 + 1;
        const std::int64_t inBar = ((beat % 4) + 4) % 4 + 1;
        ImGui::SameLine();
        ImGui::Text("  bar %lld  beat %lld", static_cast<long long>(bar),
                    static_cast<long long>(inBar));
    }
}

// Writes a request only for a target that can be reached. Otherwise it leaves the requests alone
// and keeps a message, which nowLine draws beside the field.
void EditorPanel::goTo(const PanelState& state, PanelRequests& requests) {
    GoToTarget target;
    if (!parseGoTo(goTo_, target)) {
        goToMessage_ = std::string("cannot go to \"") + goTo_ +
                       "\": give ms (12500), seconds (12.5s), m:ss (1:02.5) or o3r8";
    } else if (target.kind == GoToTarget::Kind::OrderRow && !state.module) {
        goToMessage_ = std::string("cannot go to \"") + goTo_ + "\": the music is no module";
    } else {
        goToMessage_.clear();
        if (target.kind == GoToTarget::Kind::Time) {
            requests.seek = true;
            requests.seekTo = target.ms;
        } else {
            // Order and row are passed on as they are; turning them into a time is left to whoever
            // handles the request.
            requests.seekOrderRow = true;
            requests.order = target.order;
            requests.row = target.row;
        }
    }
}

// Rebuilds the lanes in steps that depend on each other: declarations become empty lanes, these
// are sorted by layer, events and slides are then handed out to them, and last the marks are
// sorted and bars are made from them.
void EditorPanel::setScript(const Script& script, std::int32_t start, std::int32_t end) {
    view_.setRange(start, end);
    lanes_.clear();
    const ScriptSources& sources = script.sources();
    for (const ScriptSources::Declaration& d : sources.declarations) {
        if (!d.scene) continue;
        lanes_.push_back(
            {d.scene, d.instanceName + " (" + d.typeName + ")", d.scene->layer, {}, {}, {}});
    }
    // Layer order, ties in declaration order, as the frame draws them.
    std::stable_sort(lanes_.begin(), lanes_.end(),
                     [](const Lane& a, const Lane& b) { return a.layer < b.layer; });
    // Gives pointers into lanes_, so no lane may be added or moved while one is in use. That is
    // why the lanes are sorted before this point.
    const auto laneOf = [this](const Scene* scene) -> Lane* {
        for (Lane& lane : lanes_)
            if (lane.scene == scene) return &lane;
        return nullptr;
    };
    const std::vector<TimelineEvent*>& events = script.eventTable();
    const LineOrigin none;
    for (std::size_t i = 0; i < events.size(); ++i) {
        Lane* lane = laneOf(events[i]->scene);
        // An event whose scene has no lane is left out, as a slide is below.
        if (!lane) continue;
        // The origins run parallel to the event table but may be shorter; events past their end
        // get an empty origin.
        const LineOrigin& origin = i < sources.eventOrigins.size() ? sources.eventOrigins[i] : none;
        lane->marks.push_back({events[i]->time, origin.line, sources.textOf(origin), events[i]});
    }
    const std::vector<Slide*>& slides = script.slideTable();
    for (std::size_t i = 0; i < slides.size(); ++i) {
        Lane* lane = laneOf(slides[i]->scene);
        if (!lane) continue;
        const LineOrigin& origin = i < sources.slideOrigins.size() ? sources.slideOrigins[i] : none;
        lane->ramps.push_back({slides[i]->startTime, slides[i]->endTime, origin.line,
                               sources.textOf(origin), slides[i]});
    }
    for (Lane& lane : lanes_) {
        // Other code depends on this order: parameterRows and drawLanes stop at the first mark
        // that is too late, and drawLanes also searches by time. Marks of equal time keep their
        // table order, so parameterRows lets the later one win.
        std::stable_sort(lane.marks.begin(), lane.marks.end(),
                         [](const Mark& a, const Mark& b) { return a.time < b.time; });
        // The bars: from each show to the next hide (to the end when none comes).
        std::int32_t shownFrom = -1;
        // A second show while shown and a hide while hidden change nothing. Shows at 1000 and
        // 2000, a hide at 5000 and a show at 8000 with the end at 10000 give the bars 1000-5000
        // and 8000-10000.
        for (const Mark& mark : lane.marks) {
            if (mark.event->kind == EventKind::Show && shownFrom < 0) shownFrom = mark.time;
            if (mark.event->kind == EventKind::Hide && shownFrom >= 0) {
                lane.bars.emplace_back(shownFrom, mark.time);
                shownFrom = -1;
            }
        }
        // A show after the script's end gets a bar of no length instead of one that runs
        // backwards.
        if (shownFrom >= 0) lane.bars.emplace_back(shownFrom, std::max(end, shownFrom));
    }
}

void EditorPanel::timelineCanvas(const PanelState& state, PanelRequests& requests) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetWindowWidth();
    const float height = std::max(ImGui::GetContentRegionAvail().y, 8.0f);
    const float rulerHeight = 22 * scale_;
    const float lanesHeight = std::max(height - rulerHeight, 1.0f);
    // The lanes share the height within limits. At scale 1 and 300 pixels, 10 lanes would get 30
    // each and are held to 16, while 200 lanes would get 1.5 and are raised to 3.
    const float laneHeight =
        lanes_.empty() ? lanesHeight
                       : std::clamp(lanesHeight / float(lanes_.size()), 3.0f, 16 * scale_);
    // One invisible item covers ruler and lanes. handleStrip and drawLanes ask ImGui about the
    // last item, so no other item may be added between this call and theirs.
    ImGui::InvisibleButton("##strip", ImVec2(width, height));
    // Comes before the drawing, so a zoom or pan already shows in this frame.
    handleStrip(state, requests, origin, width, rulerHeight);
    drawRuler(state, origin, width, rulerHeight);
    drawLanes(ImVec2(origin.x, origin.y + rulerHeight), width, laneHeight);

    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const auto xOf = [&](double t) { return origin.x + float(view_.fractionOf(t)) * width; };
    if (state.loopState != 0) {
        for (const std::int32_t t : {state.loopStart, state.loopEnd}) {
            if (state.loopState == 1 && t == state.loopEnd) continue;
            const float x = xOf(t);
            draw.AddLine(ImVec2(x, origin.y), ImVec2(x, origin.y + height), kLoopColour,
                         2 * scale_);
            draw.AddTriangleFilled(ImVec2(x - 5 * scale_, origin.y),
                                   ImVec2(x + 5 * scale_, origin.y),
                                   ImVec2(x, origin.y + 8 * scale_), kLoopColour);
        }
    }
    // Drawn last, so the playhead lies over lanes and loop marks.
    const float x = xOf(state.now);
    draw.AddLine(ImVec2(x, origin.y), ImVec2(x, origin.y + height), kPlayheadColour, 2 * scale_);
}

void EditorPanel::handleStrip(const PanelState& state, PanelRequests& requests, ImVec2 origin,
                              float width, float rulerHeight) {
    const ImGuiIO& io = ImGui::GetIO();
    // The pointer's place as a fraction of the width. It can fall outside 0 to 1 during a drag,
    // since ImGui keeps the item active when the pointer leaves it.
    const double f = (io.MousePos.x - origin.x) / width;
    if (ImGui::IsItemHovered()) {
        // The wheel zooms around the time under the pointer, or pans with Shift held; a sideways
        // wheel pans either way.
        if (io.MouseWheel != 0 && io.KeyShift)
            view_.pan(-io.MouseWheel);
        else if (io.MouseWheel != 0)
            view_.zoomAround(f, io.MouseWheel);
        if (io.MouseWheelH != 0) view_.pan(-io.MouseWheelH);
    }
    // The press decides what the whole drag moves, a loop mark or the playhead, and this holds
    // until the release.
    if (ImGui::IsItemActivated()) {
        draggingLoopMark_ = 0;
        dragging_ = false;
        const float grab = 6 * scale_;
        const auto near = [&](std::int32_t t) {
            return std::fabs(origin.x + float(view_.fractionOf(t)) * width - io.MousePos.x) <= grab;
        };
        // Loop marks can be gripped only in the ruler and only in loop state 2; a press in the
        // lanes seeks even right on a mark. Where both are within reach, the start is taken.
        if (io.MousePos.y < origin.y + rulerHeight && state.loopState == 2) {
            if (near(state.loopStart))
                draggingLoopMark_ = 1;
            else if (near(state.loopEnd))
                draggingLoopMark_ = 2;
        }
        dragging_ = draggingLoopMark_ == 0;
        // Forgets the previous drag's last time, so a new press at the same place seeks again.
        lastDragSeek_ = -1;
    }
    // Worked out after the wheel has moved the view, so it matches what is about to be drawn.
    const std::int32_t t = view_.seekTimeAt(f);
    if (ImGui::IsItemActive() && draggingLoopMark_ != 0) {
        // Both ends are sent, the one not being dragged taken from the state, so the receiver can
        // set the pair as a whole.
        requests.loopChanged = true;
        requests.loopStart = draggingLoopMark_ == 1 ? t : state.loopStart;
        requests.loopEnd = draggingLoopMark_ == 2 ? t : state.loopEnd;
    } else if (ImGui::IsItemActive() && dragging_ && t != lastDragSeek_) {
        // While dragging, a draft seek is sent only when the time has changed; a pointer held
        // still asks for nothing.
        requests.seek = true;
        requests.seekTo = t;
        requests.draft = true;
        lastDragSeek_ = t;
    }
    if (ImGui::IsItemDeactivated()) {
        // False after a loop mark was dragged, so letting go of a mark does not move the playhead.
        if (dragging_) {
            // On release the exact jump, at the release's place.
            requests.seek = true;
            requests.seekTo = t;
            requests.draft = false;
        }
        dragging_ = false;
        draggingLoopMark_ = 0;
    }
}

void EditorPanel::drawRuler(const PanelState& state, ImVec2 origin, float width, float height) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddRectFilled(origin, ImVec2(origin.x + width, origin.y + height), kRulerColour);
    // Second marks at least 70 pixels apart.
    static constexpr double kSteps[] = {10,    20,     50,     100,    200,     500,
                                        1000,  2000,   5000,   10000,  15000,   30000,
                                        60000, 120000, 300000, 600000, 1200000, 3600000};
    const double msPerPixel = view_.viewSpan() / std::max(width, 1.0f);
    // Used when even the widest step falls short of the distance. Otherwise the first that fits is
    // taken: 60000 ms over 1200 pixels is 50 ms a pixel, so at scale 1 the 2000 step gives 40
    // pixels, too few, and 5000 gives 100.
    double step = kSteps[std::size(kSteps) - 1];
    for (const double s : kSteps) {
        if (s / msPerPixel >= 70 * scale_) {
            step = s;
            break;
        }
    }
    // The first multiple of the step inside the view: from 12300 with a step of 5000 it is 15000.
    // Marks thus stay on round times when the view is panned.
    const double first = std::ceil(view_.viewStart() / step) * step;
    for (double t = first; t <= view_.viewStart() + view_.viewSpan(); t += step) {
        const float x = origin.x + float(view_.fractionOf(t)) * width;
        draw.AddLine(ImVec2(x, origin.y + height * 0.5f), ImVec2(x, origin.y + height),
                     kTextColour);
        char label[24];
        // Steps below a second go down to 10 ms, which two decimals can just show: 12340 reads
        // 12.34s.
        if (step < 1000)
            std::snprintf(label, sizeof label, "%.2fs", t / 1000.0);
        else
            std::snprintf(label, sizeof label, "%ds", int(t / 1000));
        draw.AddText(ImVec2(x + 2, origin.y), kTextColour, label);
    }
    // A module's order boundaries, labelled order:row where there is room.
    const std::span<const std::int32_t> orders = state.orderStarts;
    for (std::size_t i = 0; i < orders.size(); ++i) {
        const double fraction = view_.fractionOf(orders[i]);
        if (fraction < 0 || fraction > 1) continue;
        const float x = origin.x + float(fraction) * width;
        draw.AddLine(ImVec2(x, origin.y + height * 0.6f), ImVec2(x, origin.y + height),
                     kOrderColour, 2);
        // The room for a label is the distance to the next order, or to the end of the timeline
        // for the last one. Short orders keep their line and lose only the label.
        const double next = i + 1 < orders.size() ? orders[i + 1] : view_.end();
        if ((next - orders[i]) / msPerPixel >= 40 * scale_) {
            char label[24];
            std::snprintf(label, sizeof label, "%d:0", int(i));
            draw.AddText(ImVec2(x + 2, origin.y + height * 0.45f), kOrderColour, label);
        }
    }
}

void EditorPanel::drawLanes(ImVec2 origin, float width, float laneHeight) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const auto xOf = [&](double t) { return origin.x + float(view_.fractionOf(t)) * width; };
    const float left = origin.x;
    const float right = origin.x + width;
    for (std::size_t n = 0; n < lanes_.size(); ++n) {
        const Lane& lane = lanes_[n];
        const float top = origin.y + float(n) * laneHeight;
        const float bottom = top + laneHeight - 1;
        // A line between lanes, not a fill: llvmpipe blends every pixel of the panel each frame.
        draw.AddLine(ImVec2(left, bottom), ImVec2(right, bottom), kLaneColour);
        // At most one bar, ramp and tick a pixel column: a long timeline costs the strip's
        // width, not its length.
        float barEnd = -1e9f;
        for (const auto& [from, to] : lane.bars) {
            const float x0 = std::max(xOf(from), left);
            const float x1 = std::min(xOf(to), right);
            // Skips a bar outside the view, and one that ends less than a pixel beyond the last
            // one drawn. After a bar that ended at 100, one ending at 100.2 adds nothing that can
            // be seen.
            if (x1 < x0 || x1 < barEnd + 1) continue;
            draw.AddRectFilled(ImVec2(std::max(x0, barEnd), top + 1), ImVec2(x1 + 1, bottom),
                               kBarColour);
            barEnd = x1;
        }
        float rampAt = -1e9f;
        for (const Ramp& ramp : lane.ramps) {
            const float x0 = xOf(ramp.from);
            const float x1 = xOf(ramp.to);
            if (x1 < left || x0 > right) continue;
            if (x1 - rampAt >= 1) {
                // The line climbs from the lane's bottom to its top whether the value rises or
                // falls; it shows when the slide runs, not its values. It is at least a pixel
                // wide.
                draw.AddLine(ImVec2(x0, bottom), ImVec2(std::max(x1, x0 + 1), top + 1), kRampColour,
                             1.5f * scale_);
                rampAt = x1;
            }
            // Tested apart from the drawing, so a ramp left out for want of room still shows its
            // script line under the pointer.
            if (ImGui::IsItemHovered() && mouse.y >= top && mouse.y < bottom && mouse.x >= x0 &&
                mouse.x <= x1)
                showSource(ramp.line, ramp.text);
        }
        float tickAt = -1e9f;
        // The marks are sorted by time, so a binary search skips those before the view. Starting 1
        // ms early keeps a mark that lies right on the left edge.
        const auto firstShown =
            std::lower_bound(lane.marks.begin(), lane.marks.end(), view_.viewStart() - 1,
                             [](const Mark& mark, double t) { return double(mark.time) < t; });
        for (auto it = firstShown; it != lane.marks.end(); ++it) {
            const Mark& mark = *it;
            const EventKind kind = mark.event->kind;
            // The bars already show these two.
            if (kind == EventKind::Show || kind == EventKind::Hide) continue;
            const float x = xOf(mark.time);
            if (x > right) break;
            if (x - tickAt >= 1) {
                draw.AddLine(ImVec2(x, top + 1), ImVec2(x, bottom), kTickColour, 1.5f * scale_);
                tickAt = x;
            }
            // As with ramps, a tick that was not drawn still answers to the pointer, within 3
            // scaled pixels to either side.
            if (ImGui::IsItemHovered() && mouse.y >= top && mouse.y < bottom &&
                std::fabs(mouse.x - x) <= 3 * scale_)
                showSource(mark.line, mark.text);
        }
        // Comes last in the lane, so the label stays readable over bars and ticks.
        draw.AddText(ImVec2(left + 4, top), kTextColour, lane.label.c_str());
    }
}

// The script line of a hovered mark as the author wrote it, not as the compiled record would
// spell it again (their case, spacing and number forms are what they search their file for).
void EditorPanel::showSource(std::int32_t line, std::string_view text) {
    char number[32];
    std::snprintf(number, sizeof number, "script.txt:%d  ", int(line));
    hoverText_.assign(number);
    hoverText_.append(text);
    // Passed through "%s" because a script line may contain percent signs, which must not be read
    // as a format.
    ImGui::SetTooltip("%s", hoverText_.c_str());
}

// What the timeline last delivered to each parameter of the scene's table by `now`: the latest
// command or setup line, or a slide's value then, whichever came later, with its line.
void EditorPanel::parameterRows(const PanelState& state, PanelRequests& requests,
                                const Lane& lane) {
    const std::int32_t now = state.now;
    const SceneDescription* description = lane.scene->description();
    if (!description) {
        ImGui::TextDisabled("no parameter table");
        return;
    }
    for (const SceneParameter& parameter : description->parameters) {
        const Mark* last = nullptr;
        // The marks are in time order, so the last match at or before `now` is the one in force,
        // and the loop can stop at the first later one.
        for (const Mark& mark : lane.marks) {
            if (mark.time > now) break;
            // These kinds set no parameter, so they are passed over before the name is compared.
            const EventKind kind = mark.event->kind;
            if (kind == EventKind::Show || kind == EventKind::Hide || kind == EventKind::Timer)
                continue;
            if (std::strcmp(mark.event->paramName, parameter.name) == 0) last = &mark;
        }
        const Ramp* ramp = nullptr;
        // Ramps are not sorted, so all of them are looked at. The latest to have started wins, and
        // of two that start together, the later in the list.
        for (const Ramp& r : lane.ramps)
            if (r.from <= now && std::strcmp(r.slide->paramName, parameter.name) == 0 &&
                (!ramp || r.from >= ramp->from))
                ramp = &r;
        char value[96] = {};
        std::int32_t line = 0;
        // A slide wins over a mark of the same time. It also counts after it has ended, until a
        // later mark or slide takes over.
        if (ramp && (!last || ramp->from >= last->time)) {
            const Slide& slide = *ramp->slide;
            const double span = std::max(slide.endTime - slide.startTime, 1);
            // Held at 1 once the slide is over, so its end value stays. From 0 to 10 between 1000
            // and 3000, time 2500 gives 0.75 and 7.5, and time 4000 gives 10.
            const double f = std::clamp((now - slide.startTime) / span, 0.0, 1.0);
            formatNumber(value, sizeof value,
                         double(slide.fromValue) + f * double(slide.toValue - slide.fromValue));
            line = ramp->line;
        } else if (last) {
            // Text values get their quotes here, so that copyLine can put the value into a script
            // line unchanged.
            const EventKind kind = last->event->kind;
            if (kind == EventKind::CommandString || kind == EventKind::SetupString)
                std::snprintf(value, sizeof value, "\"%s\"", last->event->textValue);
            else
                formatNumber(value, sizeof value, double(last->event->floatValue));
            line = last->line;
        }
        // The fields and buttons have the same labels in every row. The parameter's name keeps
        // their ImGui ids apart.
        ImGui::PushID(parameter.name);
        // heldRow may overwrite value with the held number, so it has to run before the Copy
        // button below uses it.
        if (state.held && parameter.kind == ParameterKind::Number)
            heldRow(state, requests, lane, parameter, line, value);
        else if (line > 0)
            ImGui::Text("%s = %s  (script.txt:%d)", parameter.name, value, int(line));
        else
            ImGui::TextDisabled("%s = %s  (default)", parameter.name,
                                parameter.defaultValue ? parameter.defaultValue : "-");
        const bool held = state.held && state.held->held(*lane.scene, parameter.name);
        // A parameter at its default has nothing in value and gets no Copy button.
        if (line > 0 || held) {
            ImGui::SameLine();
            if (ImGui::SmallButton("Copy")) copyLine(requests, lane, parameter, value, now);
        }
        ImGui::PopID();
    }
}

// A number the author can drag or type (--edit): a change holds it; a held one shows its value
// (Copy gives that) and a release button.
void EditorPanel::heldRow(const PanelState& state, PanelRequests& requests, const Lane& lane,
                          const SceneParameter& parameter, std::int32_t line, char (&value)[96]) {
    // Null when the parameter is not held. The field then starts from the script's value, failing
    // that the default, and failing that 0.
    const float* heldValue = state.held->value(*lane.scene, parameter.name);
    float number = 0;
    if (heldValue)
        number = *heldValue;
    else if (line > 0)
        number = std::strtof(value, nullptr);
    else if (parameter.defaultValue)
        number = std::strtof(parameter.defaultValue, nullptr);
    if (heldValue) formatNumber(value, sizeof value, double(number));
    // Dragging 200 pixels covers the whole range: from 0 to 100, each pixel is worth 0.5. A
    // parameter without a range moves by 0.01.
    const float speed = parameter.maximum > parameter.minimum
                            ? (parameter.maximum - parameter.minimum) / 200
                            : 0.01f;
    ImGui::SetNextItemWidth(90 * scale_);
    // Equal limits mean no limits to ImGui, so the author may drag or type past the parameter's
    // minimum and maximum.
    if (ImGui::DragFloat("##value", &number, speed, 0, 0, "%g")) {
        // Nothing is changed here; the hold shows in this row once the caller has carried out the
        // request and state.held knows the value.
        requests.hold = true;
        requests.heldScene = lane.scene;
        requests.heldParameter = parameter.name;
        requests.heldValue = number;
        // Set for a parameter that takes no command, the same test by which parameterLine chooses
        // a setup line.
        requests.heldSetup = (parameter.uses & kUseCommand) == 0;
    }
    ImGui::SameLine();
    if (heldValue) {
        ImGui::Text("%s  (held)", parameter.name);
        ImGui::SameLine();
        if (ImGui::SmallButton("release")) {
            requests.release = true;
            requests.heldScene = lane.scene;
            requests.heldParameter = parameter.name;
        }
    } else if (line > 0) {
        ImGui::Text("%s  (script.txt:%d)", parameter.name, int(line));
    } else {
        ImGui::TextDisabled("%s  (default)", parameter.name);
    }
}

std::string parameterLine(const char* scene, const SceneParameter& parameter, const char* value,
                          std::int32_t now) {
    // A scene's name (256), the parameter's (32) and the value (96), with room to spare.
    char text[512];
    // At 12500 a parameter that takes commands gives: command 12500, scene, "name", 1.5. The value
    // goes in as it stands, so a text must bring its own quotes, and a negative time is written as
    // 0.
    if ((parameter.uses & kUseCommand) != 0)
        std::snprintf(text, sizeof text, "command %d, %s, \"%s\", %s", int(std::max(now, 0)), scene,
                      parameter.name, value);
    else
        std::snprintf(text, sizeof text, "setup %s, \"%s\", %s", scene, parameter.name, value);
    return text;
}

// The script line that gives the parameter this value at `now`: a command at that time, or a
// setup for a parameter that takes no command. On the clipboard, and in the requests for the
// session to print.
void EditorPanel::copyLine(PanelRequests& requests, const Lane& lane,
                           const SceneParameter& parameter, const char* value, std::int32_t now) {
    requests.copied = parameterLine(lane.scene->name, parameter, value, now);
    // Goes through the thunk set in the constructor to the panel's setClipboard callback. Without
    // a callback, the line is still in requests.copied.
    ImGui::SetClipboardText(requests.copied.c_str());
}

void EditorPanel::inspectorWindow(const PanelState& state, PanelRequests& requests, float left,
                                  float height) {
    ImGui::SetNextWindowPos(ImVec2(left, 0));
    ImGui::SetNextWindowSize(ImVec2(float(inspectorWidth()), height));
    ImGui::Begin("inspector", nullptr, kFixedWindow);
    drawBorder();
    ImGui::TextUnformatted("Scenes");
    ImGui::Separator();
    for (const Lane& lane : lanes_) {
        char header[320];
        // ImGui takes the node's id from ### onwards. The visible text can thus switch between
        // shown and hidden without closing the node, and scenes with equal labels stay apart by
        // their address.
        std::snprintf(header, sizeof header, "%s  layer %d  %s###%p", lane.label.c_str(),
                      int(lane.scene->layer), lane.scene->active ? "shown" : "hidden",
                      static_cast<const void*>(lane.scene));
        // Parameter values are worked out only for open nodes, and TreePop belongs only to a node
        // that is open.
        if (ImGui::TreeNode(header)) {
            parameterRows(state, requests, lane);
            ImGui::TreePop();
        }
    }
    ImGui::Spacing();
    if (ImGui::CollapsingHeader("Messages", ImGuiTreeNodeFlags_DefaultOpen)) {
        if (state.messages.empty()) ImGui::TextDisabled("none");
        // Backwards, so the last message in the list stands at the top and is seen without
        // scrolling.
        for (auto it = state.messages.rbegin(); it != state.messages.rend(); ++it)
            ImGui::TextWrapped("%s", it->c_str());
    }
    ImGui::End();
}

} // namespace dp
