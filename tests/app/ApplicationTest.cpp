// The main loop's rules, run with the recording window, a stepped clock and the null audio
// output: start-up order, draw order, the frame in which events take effect, frameDelta and
// sizes, per-scene timing, the overlay keys, quitting, and no allocation per frame.
#include "app/Application.h"
#include "app/EngineContext.h"
#include "app/PlaybackControl.h"
#include "audio/MusicTestFiles.h"
#include "core/FixedText.h"
#include "data/FileSystem.h"
#include "effects/BuiltinScenes.h"
#include "effects/DebugOverlay.h"
#include "platform/AudioOutput.h"
#include "platform/TickSource.h"
#include "platform/WindowBackendNull.h"
#include "scene/SceneRegistry.h"
#include "support/GLRecorder.h"
#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Counts every allocation of the test program, to show the loop makes none per frame.
namespace {
// Atomic because the replaced operators serve every thread of the program. The two allocation
// tests compare a reading before their loop with one after it, so the total itself does not
// matter.
std::atomic<long> allocationCount{0};
} // namespace

// Every plain and nothrow form is replaced, so each allocation meets its own release (the
// sanitizer build checks the pairing). GCC cannot see that operator new here is malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Counts before it asks for memory, so a failed request counts too. It reports failure as null and
// never throws: the plain forms of operator new turn null into std::bad_alloc, the nothrow forms
// hand it on.
void* countedAllocation(std::size_t size) noexcept {
    ++allocationCount;
    // malloc(0) may return null, which the callers would take for a failure, while operator new
    // must give a usable pointer for size 0. So a request of 0 bytes asks for 1.
    return std::malloc(size ? size : 1);
}
} // namespace
void* operator new(std::size_t size) {
    if (void* p = countedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = countedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The compiler may pick the sized forms when it knows the type, so they are replaced as well. free
// needs only the pointer, hence the unused size.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace dp {
namespace {

using Strings = std::vector<std::string>;

// A copy of what one render call saw. The scene's own fields change with later frames, so a test
// could not read them back afterwards.
struct Render {
    std::string name;
    std::int32_t time;
    std::int32_t frameDelta;
    std::int32_t width;
    std::int32_t height;
};

// Logs its calls; a render can cost time on the stepped clock; init fails for "bad*" names.
// Where a fixture's probes log (null: nowhere) and whose clock a render advances.
struct ProbeLog {
    std::vector<Render>* renders = nullptr;
    Strings* calls = nullptr;
    SteppedTickSource* clock = nullptr;
};

class ProbeScene final : public Scene {
  public:
    explicit ProbeScene(const ProbeLog& probeLog) : log(probeLog) {}

    std::int32_t init(std::int32_t pass, FileSystem*) override {
        log.calls->push_back(std::string("init ") + name + " " + std::to_string(pass));
        return std::string(name).rfind("bad", 0) == 0 ? 1 : 0;
    }
    std::int32_t render(std::int32_t time) override {
        log.renders->push_back({name, time, frameDelta, width, height});
        if (log.clock) log.clock->advance(renderTicks);
        return 0;
    }
    std::int32_t setupFloat(const char* paramName, float value) override {
        log.calls->push_back(std::string("setup ") + name + " " + paramName + " " +
                             std::to_string(int(value)));
        return 0;
    }
    std::int64_t renderTicks = 0;
    const ProbeLog& log;
};

std::filesystem::path emptyFolder(const char* tag) {
    // The process id and the tag keep test programs that run side by side out of each other's
    // folders. Whatever an earlier run left under the same name is removed before the folder is
    // made.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("dp_app_" + std::to_string(::getpid()) + "_" + tag);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

class Loop : public testing::Test {
  protected:
    void SetUp() override {
        probeLog = {&renders, &calls, &ticks};
        registry->registerType("Probe", [this] { return std::make_unique<ProbeScene>(probeLog); });
        folder = emptyFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
        const std::string prefix = folder.string() + "/";
        for (FileSystem* fs : {&scriptFiles, &assetFiles, &musicFiles})
            fs->open(FileSystem::kDirectory, prefix.c_str(), nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    ProbeScene& declare(const char* name, bool active = false, std::int32_t layer = 127) {
        EXPECT_TRUE(registry->createInstance("Probe", name));
        // A new instance goes to the end of the table, so the last index is the one just made. The
        // cast holds because the type "Probe" is registered with makeProbe.
        auto* scene = static_cast<ProbeScene*>(registry->instance(registry->instanceCount() - 1));
        scene->active = active;
        scene->layer = layer;
        return *scene;
    }
    // The value means different things by kind: the layer for Show, the new clock reading for
    // Timer, the parameter's value for SetupFloat. Tests give setup events the time -1, before the
    // timeline begins.
    void event(Scene& scene, EventKind kind, std::int32_t time, float value = 0,
               const char* paramName = "") {
        TimelineEvent e;
        e.scene = &scene;
        e.kind = kind;
        e.time = time;
        e.floatValue = value;
        copyText(e.paramName, paramName);
        app.script().addEvent(e);
        // Run after each single event, so the tables are complete whenever the test goes on to
        // begin, however many events it adds.
        app.script().finishTables();
    }
    // Without a text there is no script.txt: every setting keeps its default.
    void prepare(const std::string& scriptText = "") {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // app.prepare reads it. An empty text writes nothing and leaves a script.txt that the test
        // wrote itself in place.
        if (!scriptText.empty()) std::ofstream(folder / "script.txt") << scriptText;
        ASSERT_TRUE(app.prepare(scriptFiles, "script.txt", assetFiles, musicFiles));
    }
    // One frame at `ms` milliseconds of real time after begin; the names rendered in it.
    Strings frameAt(std::int64_t ms, bool expectMore = true) {
        // Sets an absolute time, at 1000 ticks per millisecond. frameAt(50) followed by
        // frameAt(100) is 100 ms after begin, not 150, and time spent by earlier renders does not
        // add up.
        ticks.set(startTicks + ms * 1000);
        // Emptied before the frame, so that after the call renders holds this frame alone and
        // tests can look at renders[0].
        renders.clear();
        EXPECT_EQ(app.frame(), expectMore);
        Strings names;
        for (const Render& r : renders)
            names.push_back(r.name);
        return names;
    }
    void begin(std::int32_t startOverride = 0) {
        app.begin(startOverride);
        // Read after app.begin, so frameAt(0) falls on the run's start time: with an override of
        // 400 the first frame is at 400 ms.
        startTicks = ticks.ticks();
    }

    test::GLRecorder rec;
    EngineContext engine;
    test::MessageRecorder messages{engine.messages};
    NullWindowBackend backend;
    SteppedTickSource ticks{1000000};
    NullAudioOutput audio;
    SceneRegistry* registry = &engine.registry;
    Application app{backend, ticks, audio, engine};
    FileSystem scriptFiles;
    FileSystem assetFiles;
    FileSystem musicFiles;
    std::filesystem::path folder;
    std::vector<Render> renders;
    Strings calls;
    ProbeLog probeLog;
    std::int64_t startTicks = 0;
};

// All cases share one running loop. Layer decides first and position in the table second: layers
// 7, 3, 7, 3 draw s1 and s3 before s0 and s2.
TEST_F(Loop, DrawsActiveScenesByLayerThenTableOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::int32_t, bool>> scenes; // layer, active; named s0, s1, ...
        Strings drawn;
    };
    const Case cases[] = {
        {"layers ascending", {{5, true}, {0, true}, {255, true}}, {"s1", "s0", "s2"}},
        {"ties in table order",
         {{7, true}, {3, true}, {7, true}, {3, true}},
         {"s1", "s3", "s0", "s2"}},
        {"inactive skipped", {{1, false}, {1, true}}, {"s1"}},
        {"outside 0..255 never drawn", {{256, true}, {-1, true}, {127, true}}, {"s2"}},
        {"nothing active", {{0, false}}, {}},
    };
    prepare();
    std::int32_t made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Scenes of earlier cases stay in the table and the names s0, s1 and so on repeat, so the
        // old ones must be switched off or they would appear in this case's list.
        for (std::int32_t i = 0; i < registry->instanceCount(); ++i)
            registry->instance(i)->active = false;
        const std::int32_t first = made;
        for (std::size_t i = 0; i < c.scenes.size(); ++i, ++made)
            declare(("s" + std::to_string(i)).c_str(), c.scenes[i].second, c.scenes[i].first);
        // Only the first case starts the loop; the later scenes are added while it runs. The frame
        // times still rise, since 3, 7, 9 and 12 scenes made so far give 35, 75, 95 and 125 ms
        // after the first 5.
        if (first == 0) begin();
        Strings drawn = frameAt(first * 10 + 5);
        EXPECT_EQ(drawn, c.drawn);
        for (const Application::DrawEntry& entry : app.drawList())
            EXPECT_EQ(registry->instance(entry.index), entry.scene);
    }
}

// Both events fire in the frame at 100 ms. The hidden scene drops out of that same frame while the
// shown one must wait, so a hand-over at one time leaves one frame with nothing drawn.
TEST_F(Loop, EventsOfAFrameHideAtOnceAndShowFromTheNextFrame) {
    prepare();
    ProbeScene& leaving = declare("leaving", true, 10);
    ProbeScene& coming = declare("coming", false);
    event(leaving, EventKind::Hide, 100);
    event(coming, EventKind::Show, 100, 20);
    begin();
    EXPECT_EQ(frameAt(50), (Strings{"leaving"}));
    EXPECT_EQ(frameAt(100), (Strings{}));
    // The Show event's value has become the layer already, in the frame that does not draw the
    // scene yet.
    EXPECT_EQ(coming.layer, 20);
    EXPECT_EQ(frameAt(116), (Strings{"coming"}));
}

TEST_F(Loop, FrameDeltaTimesAndSizes) {
    prepare();
    ProbeScene& a = declare("a", true, 1);
    ProbeScene& idle = declare("idle", false, 1);
    event(a, EventKind::Timer, 0, 5000); // a's clock runs 5000 ms ahead
    // The override replays the timeline from 0 to 399 ms, so the timer at 0 has fired before the
    // first frame. The scene then reads 5000 + 400 = 5400 there.
    begin(400);
    // Every scene, shown or not, starts with the script's window size.
    EXPECT_EQ(idle.width, 640);
    EXPECT_EQ(idle.height, 480);

    frameAt(0);
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0].frameDelta, 400); // the first frame's delta is now - 0
    EXPECT_EQ(renders[0].time, 5000 - 0 + 400);
    EXPECT_EQ(renders[0].width, 640);

    WindowEvent resize;
    resize.type = WindowEventType::Resize;
    resize.width = 800;
    resize.height = 0;
    backend.push(resize);
    frameAt(17);
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0].frameDelta, 17);
    EXPECT_EQ(renders[0].time, 5000 + 417);
    EXPECT_EQ(renders[0].width, 800); // the client size of this frame, height 0 stored as 1
    EXPECT_EQ(renders[0].height, 1);
}

// The script's start time sets the clock; the catch-up runs only for an override.
TEST_F(Loop, ScriptStartTimeSetsTheClockWithoutCatchUp) {
    prepare("start 30000\n");
    ASSERT_EQ(app.script().settings().startTime, 30000);
    ProbeScene& early = declare("early");
    event(early, EventKind::Show, 250, 1);
    begin(0);
    EXPECT_EQ(app.runStart(), 30000);
    EXPECT_FALSE(early.active);
    // The event at 250 ms is long past at 30000 ms, yet it was not replayed by begin. The first
    // frame fires it, and like any Show it is drawn from the frame after.
    EXPECT_EQ(frameAt(0), (Strings{}));
    EXPECT_EQ(frameAt(10), (Strings{"early"}));
    EXPECT_EQ(renders[0].time, 30010);
}

TEST_F(Loop, StartOverrideRunsTheTimelineForEveryEarlierMillisecond) {
    prepare("start 30000\n");
    ASSERT_EQ(app.script().settings().startTime, 30000);
    ProbeScene& early = declare("early");
    ProbeScene& late = declare("late");
    event(early, EventKind::Show, 250, 1);
    event(early, EventKind::SetupFloat, -1, 7, "x");
    event(late, EventKind::Show, 600, 1);
    begin(600);
    EXPECT_EQ(app.runStart(), 600);
    EXPECT_TRUE(early.active);
    EXPECT_FALSE(late.active); // 600 itself is the first frame's time
    // The frame at 600 ms fires the Show of "late" but does not draw it; the scene joins at 601
    // ms. Both are on layer 1, so table order puts "early" first.
    EXPECT_EQ(frameAt(0), (Strings{"early"}));
    EXPECT_TRUE(late.active);
    EXPECT_EQ(frameAt(1), (Strings{"early", "late"}));
}

TEST_F(Loop, StartUpInitialisesThenDeliversSetupThenShows) {
    prepare();
    ProbeScene& a = declare("a");
    declare("b");
    event(a, EventKind::SetupFloat, -1, 3, "speed");
    // Drops what prepare logged, so calls[0] below is the first thing that begin does to the
    // window.
    backend.calls.clear();
    begin();
    // The setup event belongs to "a", yet it comes after the init of "b": all scenes are
    // initialised before any setup value is delivered.
    EXPECT_EQ(calls, (Strings{"init a 0", "init b 0", "setup a speed 3"}));
    ASSERT_FALSE(backend.calls.empty());
    EXPECT_EQ(backend.calls[0], "showWindow");
    EXPECT_FALSE(app.overlay()->active);
    EXPECT_EQ(&app.overlay()->listedScenes(), registry);
    EXPECT_EQ(app.overlay()->textureServer, &app.textureServer());
    EXPECT_EQ(a.textureServer, &app.textureServer());
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(Loop, FailingInitShowsOneMessageAndTheRunGoesOn) {
    prepare();
    declare("a", true, 1);
    declare("bad-b", true, 2);
    declare("c", true, 3);
    begin();
    // Initialising stops at the first failure, so "c" gets no init call and only one message can
    // appear.
    EXPECT_EQ(calls, (Strings{"init a 0", "init bad-b 0"}));
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].caption, "Error");
    EXPECT_EQ(messages.messages[0].text, "Failed Initializing scene. Scene name: bad-b");
    EXPECT_EQ(messages.messages[0].icon, MessageIcon::None);
    EXPECT_EQ(messages.messages[0].buttons, MessageButtons::Ok);
    // Scenes never initialised are drawn like any other.
    EXPECT_EQ(frameAt(0), (Strings{"a", "bad-b", "c"}));
}

TEST_F(Loop, EachRenderIsTimedInMicroseconds) {
    prepare();
    ProbeScene& slow = declare("slow", true, 9);
    ProbeScene& fast = declare("fast", true, 1);
    ProbeScene& hidden = declare("hidden", false, 1);
    slow.renderTicks = 1250;
    fast.renderTicks = 40;
    hidden.renderTicks = 999;
    begin();
    app.overlay()->sceneMicros[2] = 77; // cleared by the next collection
    frameAt(20);
    const DebugOverlay& o = *app.overlay();
    // Times count from the start of the run in microseconds, so a frame at 20 ms begins at 20000.
    EXPECT_EQ(o.frameStartMicros, 20000);
    // sceneMicros is indexed by table position, not by draw order: "fast" is drawn first for its
    // lower layer but sits at index 1.
    EXPECT_EQ(o.sceneMicros[1], 40);
    EXPECT_EQ(o.sceneMicros[0], 1250);
    // A hidden scene is not rendered, so its 999 ticks are never spent, and the old 77 gives way
    // to 0.
    EXPECT_EQ(o.sceneMicros[2], 0);
    EXPECT_EQ(o.frameEndMicros, 20000 + 40 + 1250);
}

TEST_F(Loop, EscapeEndsTheFrameWithAPresentAndNoRender) {
    prepare();
    declare("a", true);
    begin();
    frameAt(0);
    const int swaps = backend.swaps;
    backend.pushKey(kKeyEscape, true);
    rec.clear();
    EXPECT_EQ(frameAt(16, false), (Strings{}));
    EXPECT_EQ(backend.swaps, swaps + 1);
    EXPECT_EQ(rec.calls, (Strings{}));
    // The frame that ended on Escape presented once but is not counted as run.
    EXPECT_EQ(app.framesRun(), 1);
    backend.calls.clear();
    app.end();
    // The order matters: the context is released before it is deleted, and the display is closed
    // last because the window belongs to it.
    EXPECT_EQ(backend.calls,
              (Strings{"releaseCurrent", "deleteContext", "destroyWindow", "closeDisplay"}));
}

TEST_F(Loop, CloseRequestEndsTheLoopOneMessageLater) {
    prepare();
    declare("a", true);
    begin();
    WindowEvent close;
    close.type = WindowEventType::Close;
    backend.push(close);
    // The frame that meets the close request still draws and asks to go on; the one after it
    // returns false without drawing.
    EXPECT_EQ(frameAt(0), (Strings{"a"}));
    EXPECT_EQ(frameAt(16, false), (Strings{}));
}

// Holding F12: toggles in the first frame and then at the first frame at or after each 300 ms.
TEST_F(Loop, HeldKeyTogglesAtOnceAndEveryThreeHundredMs) {
    prepare();
    begin();
    backend.pushKey(kKeyF12, true);
    struct Step {
        std::int64_t ms;
        bool shown;
    };
    // The interval counts from the last toggle, not from a fixed grid. The toggle due at 600 ms
    // happens in the frame at 610, so the next is due at 910 and the frame at 909 is still too
    // early.
    const Step steps[] = {{0, true},    {16, true},  {299, true}, {300, false}, {450, false},
                          {599, false}, {610, true}, {909, true}, {910, false}};
    for (const Step& s : steps) {
        frameAt(s.ms);
        EXPECT_EQ(app.overlay()->active, s.shown) << "at " << s.ms;
    }
    // Released and pressed again within the interval: the same key waits its turn.
    backend.pushKey(kKeyF12, false);
    frameAt(920);
    backend.pushKey(kKeyF12, true);
    frameAt(930);
    // The last toggle was at 910 ms. The new press at 930 is only 20 ms later and is refused; 1210
    // is exactly 300 ms later and is accepted.
    EXPECT_FALSE(app.overlay()->active);
    frameAt(1210);
    EXPECT_TRUE(app.overlay()->active);
}

TEST_F(Loop, F12AndSpaceHeldTogetherToggleBothEveryFrame) {
    prepare();
    begin();
    backend.pushKey(kKeyF12, true);
    frameAt(0);
    backend.pushKey(kKeySpace, true);
    frameAt(1);
    EXPECT_TRUE(app.overlay()->active); // Space not down yet in frame 0; in frame 1 F12 waits
    EXPECT_EQ(app.overlay()->showAll, 1);
    // Only the last accepted key has to wait. With both held, F12 is accepted because Space was
    // last, then Space because F12 was, and so on in every frame.
    for (int ms = 2; ms < 8; ++ms) {
        const bool shown = app.overlay()->active;
        const std::int32_t all = app.overlay()->showAll;
        frameAt(ms);
        EXPECT_NE(app.overlay()->active, shown) << ms;
        EXPECT_NE(app.overlay()->showAll, all) << ms;
    }
}

TEST_F(Loop, ShowAllFlipsAnyValueToItsOpposite) {
    prepare();
    begin();
    app.overlay()->showAll = 5;
    backend.pushKey(kKeySpace, true);
    frameAt(0);
    // The switch is a logical not rather than a bit flip: 5 becomes 0, and 0 becomes 1.
    EXPECT_EQ(app.overlay()->showAll, 0);
    frameAt(300);
    EXPECT_EQ(app.overlay()->showAll, 1);
}

TEST_F(Loop, ToggleRule) {
    struct Step {
        std::int32_t key;
        std::int32_t now;
        bool accepted;
    };
    // The steps share one state, so their order counts. Key 123 passes at 2, is refused at 301
    // (299 ms later) and passes at 302. For key 7, from 2147483600 to -2147483397 is 299 ms in
    // wrapping arithmetic, and one more makes 300.
    const Step steps[] = {
        {123, -300, true}, // the first press is always accepted, even at -300
        {123, -1, false},
        {123, 0, true},
        {32, 1, true},
        {123, 2, true},
        {123, 301, false},
        {123, 302, true},
        {32, 303, true},
        {32, 602, false},
        {32, 603, true},
        // The difference is a wrapping 32-bit one: accepted again just past the wrap.
        {7, 2147483600, true},
        {7, 2147483647, false},
        {7, -2147483397, false},
        {7, -2147483396, true},
    };
    for (const Step& s : steps)
        EXPECT_EQ(app.toggleKeyAccepted(s.key, s.now), s.accepted) << s.key << " at " << s.now;
}

TEST_F(Loop, FpsIsQueriedOnlyWhileTheOverlayIsShown) {
    prepare();
    begin();
    // Frames at 0, 20, up to 2980 ms make 150. The query at 3000 ms then gives 150 frames in 3
    // seconds, which is 50 per second.
    for (int ms = 0; ms < 3000; ms += 20)
        frameAt(ms);
    // Never asked: the measuring window started at show and has grown with every frame.
    EXPECT_EQ(app.window().fpsWindowLength(), 0);
    EXPECT_EQ(app.window().framesCounted(), 150);
    EXPECT_EQ(rec.count("glPushAttrib"), 0);

    backend.pushKey(kKeyF12, true);
    frameAt(3000);
    EXPECT_EQ(app.window().fpsWindowLength(), 3000);
    EXPECT_FLOAT_EQ(app.overlay()->fps, 50.0f); // averaged over the whole time
    EXPECT_EQ(app.window().framesCounted(), 1); // a new window began before this present
    EXPECT_GT(rec.count("glPushAttrib"), 0);    // the overlay rendered
}

TEST_F(Loop, RunStopsAtItsLimitsAndReturnsZero) {
    prepare();
    declare("a", true);
    RunLimits frames;
    frames.maxFrames = 3;
    // run covers begin, the frames and end by itself, which is why the last call on the window
    // backend is closeDisplay.
    EXPECT_EQ(app.run(0, frames), 0);
    EXPECT_EQ(renders.size(), 3u);
    EXPECT_EQ(backend.calls.back(), "closeDisplay");
}

// While run is in control the test cannot step the clock, so this observer does it: each rendered
// frame is noted and then moves time on by 40 ms.
class AdvancingObserver final : public FrameObserver {
  public:
    explicit AdvancingObserver(SteppedTickSource& source) : ticks(source) {}
    void frameRendered(std::int32_t now) override {
        times.push_back(now);
        ticks.advanceMs(40);
    }
    SteppedTickSource& ticks;
    std::vector<std::int32_t> times;
};

TEST_F(Loop, RunStopsAfterTheFrameAtTheStopTime) {
    prepare();
    AdvancingObserver observer(ticks);
    app.setObserver(&observer);
    RunLimits until;
    until.stopAtTime = true;
    until.stopTime = 1100;
    EXPECT_EQ(app.run(1000, until), 0);
    // The limit is compared after a frame has been drawn. 1080 lies before 1100, so another frame
    // follows at 1120, and that one is the last.
    EXPECT_EQ(observer.times, (std::vector<std::int32_t>{1000, 1040, 1080, 1120}));
}

TEST_F(Loop, PrepareOpensTheWindowFromTheScriptAndTheOverride) {
    std::ofstream(folder / "script.txt", std::ios::binary)
        << "windowtitle \"Probe run\"\nwindowsize 320, 200\nfullscreen yes\n";
    // The mode set here wins over the script's "fullscreen yes", as the createWindow call below
    // shows.
    app.setWindowMode(WindowMode::Windowed);
    prepare();
    EXPECT_STREQ(app.script().settings().title, "Probe run");
    ASSERT_GE(backend.calls.size(), 3u);
    EXPECT_EQ(backend.calls[2], "createWindow 'Probe run' 320x200 windowed");
    EXPECT_TRUE(app.musicLoaded());
    EXPECT_EQ(audio.calls, (Strings{"open 44100"}));
}

// A live run's textures that no scene binds in the first frame are uploaded after its swap; an
// offline run's are all uploaded before its first frame, as ever.
TEST_F(Loop, ALiveRunUploadsTheUnboundTexturesAfterTheFirstFrame) {
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "offline");
        app.setUploadsAfterFirstFrame(live);
        prepare();
        app.textureServer().add("unbound", createImage(4, 2, 24), {});
        begin();
        EXPECT_EQ(app.textureServer().find("unbound")->uploaded, !live);
        frameAt(0);
        EXPECT_TRUE(app.textureServer().find("unbound")->uploaded);
        app.textureServer().clear();
    }
}

// The display opens before the script compiles, but a display that cannot be opened is said
// where it always was: after the script's own messages, once.
TEST_F(Loop, NoWindowNoMusic) {
    std::ofstream(folder / "script.txt") << "windowsize 320\n";
    for (const char* failing : {"openDisplay", "createWindow"}) {
        SCOPED_TRACE(failing);
        backend.failing = {failing};
        backend.calls.clear();
        messages.messages.clear();
        EXPECT_FALSE(app.prepare(scriptFiles, "script.txt", assetFiles, musicFiles));
        ASSERT_EQ(messages.texts().size(), 2u);
        EXPECT_EQ(messages.texts()[0].rfind("Error, line 1", 0), 0u) << messages.texts()[0];
        EXPECT_EQ(messages.texts()[1], "Window Creation Error.");
        EXPECT_TRUE(audio.calls.empty());
        EXPECT_FALSE(app.musicLoaded());
    }
}

// A named piece that is not there plays as silence, as ever, and a module cut short plays
// partly: each says so in one line (a missing texture gets its box).
TEST_F(Loop, MissingOrTruncatedMusicGetsItsLine) {
    const test::Bytes xm = test::makeXm();
    std::ofstream(folder / "cut.xm", std::ios::binary)
        .write(reinterpret_cast<const char*>(xm.data()), 720);
    const struct {
        const char* script;
        const char* line;
    } cases[] = {
        {"music \"gone.xm\", yes\n", "demoplayer: gone.xm: cannot be opened: "},
        {"music \"cut.xm\", yes\n",
         "demoplayer: cut.xm: the module is truncated: its header declares 748 bytes, the file "
         "has 720 (it plays partly)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::FILE* lines = std::tmpfile();
        ASSERT_NE(lines, nullptr);
        std::FILE* const previous = engine.messages.setStream(lines);
        prepare(c.script);
        engine.messages.setStream(previous);
        std::rewind(lines);
        std::string text;
        for (int ch; (ch = std::fgetc(lines)) != EOF;)
            text.push_back(char(ch));
        std::fclose(lines);
        EXPECT_EQ(text.rfind(c.line, 0), 0u) << text;
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
        EXPECT_TRUE(messages.texts().empty()) << "a line, not a box";
    }
}

// A 16-bit stereo WAV whose frames carry their index: after start-up at 2000 ms the output
// plays from frame 88200.
TEST_F(Loop, MusicStartsAtTheStartTime) {
    const std::uint32_t frames = 44100 * 3;
    std::vector<std::uint8_t> wav;
    // Appends the lowest n bytes of v, low byte first, as WAV files store numbers.
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            wav.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto tag = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
    tag("RIFF");
    // The RIFF size leaves out its own 8 bytes: the 44 header bytes less 8 make 36, plus 4 bytes
    // per stereo frame.
    put(36 + frames * 4, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(44100, 4);
    put(44100 * 4, 4);
    put(4, 2);
    put(16, 2);
    tag("data");
    put(frames * 4, 4);
    for (std::uint32_t f = 0; f < frames; ++f) {
        // The frame's index is split over the two channels, low half left and high half right.
        // Frame 88200 is stored as 22664 and 1, since 65536 + 22664 = 88200.
        put(f & 0xFFFF, 2);
        put(f >> 16, 2);
    }
    std::ofstream(folder / "song.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    std::ofstream(folder / "script.txt", std::ios::binary)
        << "music \"song.wav\", no\nstart 2000\n";

    prepare();
    ASSERT_STREQ(app.script().settings().musicFile, "song.wav");
    begin();
    EXPECT_TRUE(audio.started());
    std::int16_t first[2] = {};
    audio.render(first, 1);
    // Going through the unsigned 16-bit type first keeps a negative sample from filling the upper
    // bits with ones.
    EXPECT_EQ(std::uint32_t(std::uint16_t(first[0])) | std::uint32_t(std::uint16_t(first[1])) << 16,
              88200u);
    app.end();
    EXPECT_EQ(audio.calls.back(), "stop");
}

TEST_F(Loop, FramesAllocateNothing) {
    // No-op GL functions: the recorder itself would allocate for every call.
    gl = nullGLApi();
    registerBuiltinScenes(*registry);
    backend.recordSwaps = false;
    prepare();
    for (int i = 0; i < 20; ++i)
        declare(("s" + std::to_string(i)).c_str(), true, i % 4);
    ASSERT_TRUE(registry->createInstance("Clear", "clear"));
    registry->instance(registry->instanceCount() - 1)->active = true;
    std::vector<Render> sink;
    sink.reserve(100000);
    probeLog.renders = &sink;
    begin();
    backend.pushKey(kKeyF12, true); // the overlay is drawn and fed the frame rate
    app.frame();
    ASSERT_TRUE(app.overlay()->active);
    const long before = allocationCount.load();
    for (int i = 0; i < 200; ++i) {
        ticks.advanceMs(16);
        ASSERT_TRUE(app.frame());
    }
    EXPECT_EQ(allocationCount.load() - before, 0);
    gl = rec.previous;
}

// Between an author's jumps the frames allocate nothing either: the edit controls (keys, loop,
// the time in the title) and the frames after a jump, played and paused.
TEST_F(Loop, FramesBetweenJumpsAllocateNothing) {
    gl = nullGLApi();
    registerBuiltinScenes(*registry);
    backend.recordSwaps = false;
    prepare();
    for (int i = 0; i < 20; ++i)
        declare(("s" + std::to_string(i)).c_str(), true, i % 4);
    std::vector<Render> sink;
    sink.reserve(100000);
    probeLog.renders = &sink;
    PlaybackControl control(app, ticks, PlaybackOptions{.edit = true});
    begin();
    app.jumpTo(5000);
    control.beforeFrame();
    app.frame();
    const long before = allocationCount.load();
    for (int i = 0; i < 200; ++i) {
        ticks.advanceMs(16);
        if (i == 100) app.setPaused(true);
        ASSERT_TRUE(control.beforeFrame());
        ASSERT_TRUE(app.frame());
    }
    EXPECT_EQ(allocationCount.load() - before, 0);
    EXPECT_NE(backend.title.find("[paused]"), std::string::npos);
    gl = rec.previous;
}

} // namespace
} // namespace dp
