// The editor's held values: one goes to its scene at once, and the timeline's deliveries to that
// parameter (commands, setups, slides; a run's and a jump's catch-up) are skipped until release,
// while the scene's other parameters and its show/hide go on; a jump gives the held value again.
#include "script/HeldParameters.h"
#include "script/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dp {
namespace {

using test::CompiledScript;
using test::ProbeScene;
using Calls = std::vector<std::string>;

constexpr const char* kLines = "declare \"Probe\" \"a\"\n"
                               "setup a \"p\" 1\n"
                               "show 0 a 2\n"
                               "command 100 a \"p\" 3\n"
                               "command 100 a \"q\" 4\n"
                               "slide 200 a \"p\" 0 10 100\n"
                               "command 400 a \"p\" 5\n";

TEST(HeldParameters, HeldValueReachesTheSceneAndTheTimelineSkipsItUntilRelease) {
    for (const bool jump : {false, true}) {
        CompiledScript c;
        c.compile(kLines);
        ASSERT_TRUE(c.texts().empty()) << c.texts()[0];
        ProbeScene& a = *c.probe("a");
        HeldParameters held;
        c.script.setHeld(&held);
        held.hold(a, "P", 0.75f, false);
        EXPECT_EQ(a.calls, (Calls{"commandFloat P 0.75"}));
        ASSERT_NE(held.value(a, "p"), nullptr);
        EXPECT_EQ(*held.value(a, "p"), 0.75f);
        a.calls.clear();
        if (jump) {
            c.script.catchUp(350);
        } else {
            for (std::int32_t t = -1; t < 350; ++t)
                c.script.runTimeline(t);
        }
        // Only q's command: p's setup, command and slide are skipped; the show still happens.
        // A jump (which restarted the scenes) gives the held value again first.
        const Calls expected =
            jump ? Calls{"commandFloat P 0.75", "commandFloat q 4"} : Calls{"commandFloat q 4"};
        EXPECT_EQ(a.calls, expected) << (jump ? "jump" : "run");
        EXPECT_TRUE(a.active);
        held.release(a, "p");
        EXPECT_EQ(held.value(a, "p"), nullptr);
        c.script.runTimeline(400);
        EXPECT_EQ(a.calls.back(), "commandFloat p 5") << (jump ? "jump" : "run");
    }
}

TEST(HeldParameters, SetupOnlyHoldAndClear) {
    CompiledScript c;
    c.compile(kLines);
    ProbeScene& a = *c.probe("a");
    HeldParameters held;
    c.script.setHeld(&held);
    held.hold(a, "p", 2, true);
    held.hold(a, "p", 7, true); // holding again replaces the value
    EXPECT_EQ(a.calls, (Calls{"setupFloat p 2", "setupFloat p 7"}));
    EXPECT_EQ(*held.value(a, "p"), 7);
    held.clear();
    EXPECT_TRUE(held.empty());
    a.calls.clear();
    c.script.runTimeline(-1);
    EXPECT_EQ(a.calls, (Calls{"setupFloat p 1"}));
}

// A reload swaps in new records and new scenes: the held values, whose scenes go with the old
// ones, are let go before the reload's jump could give them again.
TEST(HeldParameters, TakingANewScriptsRecordsLetsGoOfTheHeldValues) {
    CompiledScript c;
    c.compile(kLines);
    HeldParameters held;
    c.script.setHeld(&held);
    held.hold(*c.probe("a"), "p", 2, false);
    CompiledScript reloaded;
    reloaded.compile(kLines);
    c.script.takeRecords(reloaded.script);
    EXPECT_TRUE(held.empty());
}

} // namespace
} // namespace dp
