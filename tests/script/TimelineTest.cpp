/*
 * Compiles short scripts, steps runTimeline through chosen clock values and checks what reached
 * the probe scene: its logged calls, the exact floats, and the active, layer and timeOffset
 * fields. The order of the runs matters within a test, because fired events and finished slides
 * stay that way. The last case fills the event table by hand instead of compiling a script.
 */
#include "script/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dp {
namespace {

using test::CompiledScript;
using test::ProbeScene;
using Calls = std::vector<std::string>;

// Compiles `text` (which declares a Probe named "a") and returns the harness.
std::unique_ptr<CompiledScript> compiled(const std::string& text) {
    auto c = std::make_unique<CompiledScript>();
    c->compile("declare \"Probe\" \"a\"\n" + text);
    // The streamed texts()[0] is evaluated only when the expectation fails, so an empty message
    // list is never indexed.
    EXPECT_TRUE(c->texts().empty()) << c->texts()[0];
    return c;
}

TEST(Timeline, SetupsArriveAtMinusOneInScriptOrder) {
    auto c = compiled("setup a \"p\" 1\n"
                      "setup a \"p\" 2\n"
                      "setup a \"s\" \"text\"\n"
                      "command 0 a \"p\" 3\n");
    ProbeScene& a = *c->probe("a");
    c->script.runTimeline(-2);
    EXPECT_TRUE(a.calls.empty());
    c->script.runTimeline(-1);
    // An event at 0 is not due at -1.
    EXPECT_EQ(a.calls, (Calls{"setupFloat p 1", "setupFloat p 2", "setupString s text"}));
    c->script.runTimeline(0);
    EXPECT_EQ(a.calls.back(), "commandFloat p 3");
    EXPECT_EQ(a.calls.size(), 4u);
}

TEST(Timeline, ShowAndHideAtTheSameTimeFollowScriptOrder) {
    struct Case {
        const char* lines;
        bool active;
    };
    // Both lines of a pair fall due in the same run, so the later one decides active. The layer is
    // 3 either way, because hide leaves the layer that show has set.
    const Case cases[] = {
        {"hide 100 a\nshow 100 a 3\n", true},
        {"show 100 a 3\nhide 100 a\n", false},
    };
    for (const Case& k : cases) {
        auto c = compiled(k.lines);
        ProbeScene& a = *c->probe("a");
        c->script.runTimeline(99);
        EXPECT_FALSE(a.active);
        // 127 is the layer a scene has before its first show.
        EXPECT_EQ(a.layer, 127);
        c->script.runTimeline(100);
        EXPECT_EQ(a.active, k.active) << k.lines;
        EXPECT_EQ(a.layer, 3) << k.lines;
    }
}

TEST(Timeline, SlideDeliversEveryRunAndItsEndValueOnce) {
    auto c = compiled("slide 2000 a \"v\" 0.0 1.0 1000\n");
    ProbeScene& a = *c->probe("a");
    const Slide& slide = *c->script.slideTable()[0];
    c->script.runTimeline(1999);
    EXPECT_TRUE(a.values.empty());
    c->script.runTimeline(2000);
    c->script.runTimeline(2250);
    c->script.runTimeline(2990);
    EXPECT_FALSE(slide.finished);
    c->script.runTimeline(3010);
    EXPECT_TRUE(slide.finished);
    c->script.runTimeline(3500);
    c->script.runTimeline(2500); // backwards: finished stays finished
    // The slide spans 2000 to 3000: 2250 gives 250 / 1000 = 0.25 and 2990 gives 0.99. The run at
    // 3010 is past the end and delivers exactly 1, not 1.01; the runs at 3500 and 2500 add
    // nothing.
    EXPECT_EQ(a.values, (std::vector<float>{0.0f, 0.25f, 0.99f, 1.0f}));
    EXPECT_EQ(a.calls.front(), "commandFloat v 0");
}

// The run whose clock equals endTime already delivers the end value, and it is the last.
TEST(Timeline, SlideFinishesInTheRunAtItsEndTime) {
    auto c = compiled("slide 2000 a \"v\" 0.1 0.7 1000\n");
    ProbeScene& a = *c->probe("a");
    // This first run is already at 2000 + 1000, so neither the start value nor a value in between
    // is delivered.
    c->script.runTimeline(3000);
    EXPECT_TRUE(c->script.slideTable()[0]->finished);
    c->script.runTimeline(3001);
    EXPECT_EQ(a.values, (std::vector<float>{0.7f}));
}

TEST(Timeline, SlideValueIsComputedInDoubleAndRounded) {
    auto c = compiled("slide 0 a \"v\" 0.1 0.7 3\n");
    ProbeScene& a = *c->probe("a");
    c->script.runTimeline(1);
    ASSERT_EQ(a.values.size(), 1u);
    // One step into a duration of 3 gives 0.1 + 1 * 0.6 / 3, about 0.3. The floats are widened as
    // stored, since double(0.1f) is not the literal 0.1, and the result is rounded to float once,
    // at the end.
    const double exact = double(0.1f) + 1.0 * (double(0.7f) - double(0.1f)) / 3.0;
    EXPECT_EQ(a.values[0], float(exact));
}

TEST(Timeline, SlideWithoutDurationDeliversItsEndValueAtOnce) {
    // With durations of 0 and -50 the end is not after the start, so the run at 100 delivers 7 and
    // 8 without interpolating, and the run at 200 adds nothing.
    auto c = compiled("slide 100 a \"v\" 5 7 0\n"
                      "slide 100 a \"w\" 5 8 -50\n");
    ProbeScene& a = *c->probe("a");
    c->script.runTimeline(100);
    c->script.runTimeline(200);
    EXPECT_EQ(a.calls, (Calls{"commandFloat v 7", "commandFloat w 8"}));
}

TEST(Timeline, SlidesComeBeforeEventsInOneRun) {
    // The command stands first in the script, yet the slide's end value 1 arrives before its 9. A
    // command thus has the last word over a slide on the same parameter in one run.
    auto c = compiled("command 1000 a \"v\" 9\n"
                      "slide 500 a \"v\" 0 1 100\n");
    ProbeScene& a = *c->probe("a");
    c->script.runTimeline(1000);
    EXPECT_EQ(a.calls, (Calls{"commandFloat v 1", "commandFloat v 9"}));
}

TEST(Timeline, OverdueEventsFireTogetherInScriptOrder) {
    auto c = compiled("command 300 a \"late\" 3\n"
                      "command 100 a \"early\" 1\n"
                      "slide 0 a \"gone\" 0 1 50\n"
                      "slide 0 a \"running\" 0 1 2000\n"
                      "command 5000 a \"future\" 5\n");
    ProbeScene& a = *c->probe("a");
    // Slides come first: "gone" ended at 50 and gives 1, "running" gives 1000 / 2000 = 0.5. Then
    // "late" precedes "early", because script order counts here and not the times 300 and 100.
    c->script.runTimeline(1000);
    EXPECT_EQ(a.calls, (Calls{"commandFloat gone 1", "commandFloat running 0.5",
                              "commandFloat late 3", "commandFloat early 1"}));
}

TEST(Timeline, TimerOffsetCountsFromTheEventsOwnTime) {
    auto c = compiled("timer 5000 a 0\n"
                      "timer 9000 a 250\n");
    ProbeScene& a = *c->probe("a");
    c->script.runTimeline(4999);
    EXPECT_EQ(a.timeOffset, 0);
    c->script.runTimeline(5016);
    // The offset is 0 - 5000, taken from the event's time and not from the clock 5016, so a late
    // frame does not shift the scene's time.
    EXPECT_EQ(a.timeOffset, -5000);
    EXPECT_EQ(5016 + a.timeOffset, 16); // the time that frame renders the scene with
    c->script.runTimeline(9100);
    EXPECT_EQ(a.timeOffset, 250 - 9000);
}

TEST(Timeline, RunningBackwardsFiresNothing) {
    auto c = compiled("command 100 a \"v\" 1\n"
                      "show 200 a 1\n"
                      "slide 0 a \"s\" 0 1 100\n");
    ProbeScene& a = *c->probe("a");
    c->script.runTimeline(500);
    const Calls afterForward = a.calls;
    // The command and the slide's end value are the two logged calls; show changes the scene's
    // fields without logging one.
    ASSERT_EQ(afterForward.size(), 2u);
    // Cleared by hand so that a second firing of show would be seen: it would set active to true
    // again.
    a.active = false;
    c->script.runTimeline(150);
    c->script.runTimeline(500);
    EXPECT_EQ(a.calls, afterForward);
    EXPECT_FALSE(a.active);
    for (const TimelineEvent* e : c->script.eventTable())
        EXPECT_TRUE(e->fired);
}

// Stored floats out of the 32-bit range saturate when they become a layer or a time.
TEST(Timeline, HugeLayerAndTimerValuesDoNotOverflow) {
    MessageLayer messages;
    // No registry or texture server is needed, because each event carries its scene pointer. The
    // tables are finished after the last addEvent and before the first run.
    Script script(nullptr, nullptr, messages);
    ProbeScene scene;
    TimelineEvent show;
    show.scene = &scene;
    show.kind = EventKind::Show;
    show.floatValue = 1e20f;
    script.addEvent(show);
    TimelineEvent timer;
    timer.scene = &scene;
    timer.kind = EventKind::Timer;
    timer.time = -100;
    timer.floatValue = 2147483647.0f;
    script.addEvent(timer);
    script.finishTables();
    script.runTimeline(0);
    EXPECT_EQ(scene.layer, std::numeric_limits<std::int32_t>::max());
    // The timer value saturates to 2147483647, and taking away the time -100 leaves the signed
    // range. The expected sum is therefore formed unsigned, 2147483747, which converts to
    // -2147483549.
    EXPECT_EQ(scene.timeOffset, std::int32_t(2147483647u + 100u));
}

} // namespace
} // namespace dp
