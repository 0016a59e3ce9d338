/*
 * Ties the editor panel to a running presentation. The constructor hooks the session into the
 * application, window and playback control, and the destructor unhooks it. In each turn
 * beforeFrame carries out what the panel asked for earlier, and drawPanel then shows the current
 * state and collects new requests. Both call followScript first, because the panel works on
 * records owned by the script, which a reload replaces. Held parameter values live in held_, which
 * the script reads through a pointer.
 */
#include "app/EditorSession.h"

#include "app/PlaybackControl.h"
#include "scene/SceneRegistry.h"
#include "script/Script.h"

#include <algorithm>

namespace dp {

// The hooks capture this and the script gets the address of held_, so the session must stay at one
// address while they are installed. The application and the control must outlive it, as the
// destructor uses both.
EditorSession::EditorSession(Application& app, PlaybackControl& control, TickSource& realTime,
                             const BeatGrid& beats)
    : app_(app), control_(control), realTime_(realTime), beats_(beats) {
    realTime_.reset();
    app_.setPanel(this);
    GLWindow& window = app_.window();
    window.setInputListener([this](const WindowEvent& event) { panel_.feed(event); });
    panel_.setClipboard = [&window](const char* text) { window.setClipboardText(text); };
    panel_.getClipboard = [&window] { return window.clipboardText(); };
    control_.panelTurn = [this] { beforeFrame(); };
    control_.keysTaken = [this] { return panel_.keyboardTaken(); };
    app_.script().setHeld(&held_);
}

EditorSession::~EditorSession() {
    control_.panelTurn = nullptr;
    control_.keysTaken = nullptr;
    app_.script().setHeld(nullptr);
    app_.setPanel(nullptr);
    app_.window().setInputListener(nullptr);
    // GL objects can be deleted only while a context exists, so this is skipped once the window
    // has lost its own.
    if (app_.window().hasContext()) panel_.releaseGL();
}

// A set duration decides alone. Otherwise the latest of the script start, events, slide ends and
// module end counts: with a start of 10000, a last slide ending at 45000 and a module of 60000 ms,
// the result is 70000. It uses rows_, so scriptChanged fills that before calling here.
std::int32_t EditorSession::rangeEnd() const {
    const Script& script = app_.script();
    if (script.settings().duration > 0) return script.settings().duration;
    std::int32_t end = app_.scriptStart();
    for (const TimelineEvent* e : script.eventTable())
        end = std::max(end, e->time);
    for (const Slide* s : script.slideTable())
        end = std::max(end, s->endTime);
    const MusicPlayer& music = app_.music();
    if (app_.musicLoaded() && music.type() == MusicPlayer::kModule && !rows_.empty())
        end = std::max(end, app_.scriptStart() + rows_.lengthMs());
    return end;
}

void EditorSession::scriptChanged() {
    const Script& script = app_.script();
    madeFrom_ = script.eventTable().data();
    madeFromEvents_ = script.eventTable().size();
    // The scenes may be new ones, and the script is what the author means now.
    held_.clear();
    madeAtRebuild_ = app_.rebuilds();
    const MusicPlayer& music = app_.music();
    rows_.clear();
    orderStarts_.clear();
    rowsHandle_ = 0;
    if (app_.musicLoaded() && music.type() == MusicPlayer::kModule && music.musicHandle() != 0) {
        rows_.open(music.bytes());
        rowsHandle_ = music.musicHandle();
        for (const std::int32_t start : music.patternStartsMs())
            orderStarts_.push_back(app_.scriptStart() + start);
    }
    panel_.setScript(script, app_.scriptStart(), rangeEnd());
}

void EditorSession::followScript() {
    const Script& script = app_.script();
    // After a reload the new event table may land at the old address with the old size, so the
    // rebuild count is compared as well.
    if (script.eventTable().data() != madeFrom_ || script.eventTable().size() != madeFromEvents_ ||
        app_.rebuilds() != madeAtRebuild_ || app_.music().musicHandle() != rowsHandle_)
        scriptChanged();
}

void EditorSession::beforeFrame() {
    GLWindow& window = app_.window();
    const bool tab = window.isKeyDown(kKeyTab);
    // Toggles on the press and not while the key stays down. tabWasDown_ is updated even while the
    // panel has the keyboard, so a Tab held from then does not toggle later.
    if (tab && !tabWasDown_ && !panel_.keyboardTaken()) panel_.setShown(!panel_.shown());
    tabWasDown_ = tab;
    const Script& script = app_.script();
    followScript();
    panel_.setScale(EditorPanel::scaleFor(window.width(), window.height(), script.settings().width,
                                          script.settings().height, window.panelRoomScale()));
    window.setPictureInset(panel_.inspectorWidth(), panel_.stripHeight());
    if (pending_) {
        // Cleared first so that one set of requests is carried out once.
        pending_ = false;
        carryOut(requests_);
    }
}

void EditorSession::carryOut(const PanelRequests& requests) {
    if (requests.loopChanged) control_.setLoop(requests.loopStart, requests.loopEnd);
    if (requests.seekOrderRow) {
        // Row times count from the start of the module, so a row at 12000 with a script start of
        // 5000 seeks to 17000. A negative time means no seek.
        const std::int32_t ms = rows_.timeOf(requests.order, requests.row);
        if (ms >= 0) {
            control_.seek(app_.scriptStart() + ms);
            draft_ = false;
        }
    }
    if (requests.seek) {
        control_.seek(requests.seekTo, requests.draft);
        draft_ = requests.draft;
    }
    if (requests.hold || requests.release) {
        // The panel's scenes are const; the script's declarations hold the same ones.
        for (const ScriptSources::Declaration& d : app_.script().sources().declarations) {
            // Finds the non-const scene by its address. A request whose scene is in no declaration
            // is dropped.
            if (d.scene != requests.heldScene || !d.scene) continue;
            if (requests.hold)
                held_.hold(*d.scene, requests.heldParameter, requests.heldValue,
                           requests.heldSetup);
            else
                held_.release(*d.scene, requests.heldParameter);
            break;
        }
    }
}

void EditorSession::drawPanel(std::int32_t now) {
    if (!panel_.shown()) return;
    // A reload may have come after beforeFrame in this frame (R, or the files changed): the
    // lanes must not point at the records it freed.
    followScript();
    const std::int32_t real = realTime_.elapsedMs();
    // Real time keeps the panel moving while the presentation is paused.
    const std::int32_t delta = real - lastPanelAt_;
    lastPanelAt_ = real;
    PanelState state;
    state.now = now;
    state.paused = app_.paused();
    state.draft = draft_;
    state.loopState = std::int32_t(control_.loopState());
    state.loopStart = control_.loopStart();
    state.loopEnd = control_.loopEnd();
    state.module = !rows_.empty();
    if (state.module) state.position = rows_.at(now - app_.scriptStart());
    state.orderStarts = orderStarts_;
    state.bpm = beats_.bpm;
    state.beatOne = beats_.beatOne;
    state.script = &app_.script();
    if (messages_) state.messages = *messages_;
    state.held = &held_;
    panel_.frame(state, requests_, app_.window().width(), app_.window().height(), delta);
    if (!requests_.copied.empty()) app_.messages().output(requests_.copied);
    // A new kind of request must be added here too, or beforeFrame will not carry it out when it
    // comes alone.
    pending_ = requests_.seek || requests_.seekOrderRow || requests_.loopChanged ||
               requests_.hold || requests_.release;
}

} // namespace dp
