// A jump's catch-up (Script::catchUp) against what it stands for, the runs at -1 and at every
// millisecond up to the jump: on generated scripts whose records crowd the same parameters
// and times, every scene's state and every record's flag must come out the same.
#include "script/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace dp {
namespace {

using test::CompiledScript;

// Keeps what a scene keeps: the latest value of each parameter. The parameter "pick" keeps a
// trace of every value instead, so every value a slide passes on its way must arrive.
// "select" picks by exact numbers, as a camera set-up does: only -1 to 3 act, and the state is
// the order in which they were last given, which is all such a parameter may keep.
class StateScene final : public Scene {
  public:
    std::int32_t init(std::int32_t, FileSystem*) override { return 0; }
    std::int32_t render(std::int32_t) override { return 0; }
    std::int32_t setupFloat(const char* paramName, float value) override {
        return keep("setup ", paramName, value);
    }
    std::int32_t setupString(const char* paramName, const char* text) override {
        texts["setup " + lowerAscii(paramName)] = text;
        return 0;
    }
    std::int32_t commandFloat(const char* paramName, float value) override {
        if (lowerAscii(paramName) == "select") return select(value);
        return keep("command ", paramName, value);
    }
    std::int32_t commandString(const char* paramName, const char* text) override {
        texts["command " + lowerAscii(paramName)] = text;
        return 0;
    }
    bool keepsLatestOnly(const char* paramName) const override {
        const std::string lower = lowerAscii(paramName);
        return lower != "pick" && lower != "select";
    }
    std::span<const float> actingValues(const char* paramName) const override {
        static constexpr float kNumbers[] = {-1, 0, 1, 2, 3};
        if (lowerAscii(paramName) != "select") return {};
        return kNumbers;
    }

    std::map<std::string, float> numbers;
    std::map<std::string, std::string> texts;
    std::vector<float> picks;
    std::vector<float> selected;

  private:
    std::int32_t select(float value) {
        if (!std::ranges::count(actingValues("select"), value)) return 0;
        std::erase(selected, value);
        selected.push_back(value);
        return 0;
    }
    std::int32_t keep(const char* op, const char* paramName, float value) {
        if (lowerAscii(paramName) == "select") return select(value);
        if (lowerAscii(paramName) == "pick") picks.push_back(value);
        numbers[op + lowerAscii(paramName)] = value;
        return 0;
    }
};

// A script of `lines` timeline lines on three scenes, with many ties: times on a coarse grid
// around 0, slides of every kind of length (negative, 0, 1 ms, long) on shared parameters.
std::string generatedScript(std::uint32_t seed, int lines) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % std::uint32_t(n)); };
    const char* scenes[] = {"a", "b", "c"};
    const char* params[] = {"p0", "P0", "p1", "pick", "Select"};
    std::string text;
    for (const char* s : scenes)
        text += std::string("declare \"State\", \"") + s + "\"\n";
    for (int i = 0; i < lines; ++i) {
        const std::string scene = scenes[pick(3)];
        const std::string param = std::string("\"") + params[pick(5)] + "\"";
        const std::string time = std::to_string(pick(6) == 0 ? -pick(5) : pick(60) * 50 + pick(3));
        const std::string value = std::to_string(pick(9) - 2);
        switch (pick(7)) {
        case 0:
            text += "setup " + scene + ", " + param + ", " + value + "\n";
            break;
        case 1:
            text += "show " + time + ", " + scene + ", " + std::to_string(pick(4)) + "\n";
            break;
        case 2:
            text += "hide " + time + ", " + scene + "\n";
            break;
        case 3:
            text += "command " + time + ", " + scene + ", " + param + ", " +
                    (pick(3) == 0 ? "\"w" + value + "\"" : value) + "\n";
            break;
        case 4:
            text += "timer " + time + ", " + scene + ", " + value + "\n";
            break;
        default: {
            const int lengths[] = {-100, 0, 1, 2, 7, 150, 1000, 2500};
            text += "slide " + time + ", " + scene + ", " + param + ", " + value + ", " +
                    std::to_string(pick(9) - 4) + ".5, " + std::to_string(lengths[pick(8)]) + "\n";
        }
        }
    }
    return text;
}

struct Outcome {
    std::vector<std::map<std::string, float>> numbers;
    std::vector<std::map<std::string, std::string>> texts;
    std::vector<std::vector<float>> picks;
    std::vector<std::vector<float>> selected;
    std::vector<std::int32_t> baseFields; // active, layer, time offset of each scene
    std::vector<bool> flags;              // every event's fired, every slide's finished

    bool operator==(const Outcome&) const = default;
};

std::unique_ptr<Scene> createState() {
    return std::make_unique<StateScene>();
}

Outcome snapshot(const CompiledScript& c) {
    Outcome o;
    for (std::int32_t i = 0; i < c.registry->instanceCount(); ++i) {
        const auto& s = dynamic_cast<const StateScene&>(*c.registry->instance(i));
        o.numbers.push_back(s.numbers);
        o.texts.push_back(s.texts);
        o.picks.push_back(s.picks);
        o.selected.push_back(s.selected);
        o.baseFields.insert(o.baseFields.end(), {s.active ? 1 : 0, s.layer, s.timeOffset});
    }
    for (const TimelineEvent* e : c.script.eventTable())
        o.flags.push_back(e->fired);
    for (const Slide* s : c.script.slideTable())
        o.flags.push_back(s->finished);
    return o;
}

// The state after the catch-up to `end` (stepped: by the runs it stands for), then after each
// of two frames that follow.
std::vector<Outcome> caughtUp(const std::string& text, std::int32_t end, bool stepped) {
    CompiledScript c;
    c.registry->registerType("State", createState);
    c.compile(text);
    EXPECT_TRUE(c.texts().empty()) << c.texts()[0];
    if (stepped) {
        c.script.runTimeline(-1);
        for (std::int32_t ms = 0; ms < end; ++ms)
            c.script.runTimeline(ms);
    } else {
        c.script.catchUp(end);
    }
    std::vector<Outcome> outcomes{snapshot(c)};
    for (const std::int32_t frame : {end + 16, end + 900}) {
        c.script.runTimeline(frame);
        outcomes.push_back(snapshot(c));
    }
    return outcomes;
}

TEST(CatchUp, LeavesWhatTheRunsOfEveryMillisecondLeave) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        const std::string text = generatedScript(seed, 120);
        for (const std::int32_t end : {0, 1, 2, 50, 51, 52, 1001, 1502, 2999, 3200}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", up to " + std::to_string(end));
            const auto expected = caughtUp(text, end, true);
            EXPECT_TRUE(caughtUp(text, end, false) == expected);
        }
    }
}

// Slides on a parameter that acts at exact numbers only, caught up in one step where the
// millisecond walk takes every run: short and long, rising and falling, at one number all the
// way or passing numbers many runs long (a slope under the numbers' spacing), hitting numbers
// exactly at their ends, beside an event and a setup of the same parameter, each caught up to
// times before, inside, at and after its span.
TEST(CatchUp, ASlideOfExactNumbersLeavesWhatEveryMillisecondLeaves) {
    const struct {
        const char* lines;
        std::vector<std::int32_t> ends;
    } cases[] = {
        {"slide 10, a, \"select\", -1, 3, 4", {10, 11, 12, 13, 14, 15, 16}},
        {"slide 0, a, \"select\", 3, -1, 8", {1, 2, 3, 5, 8, 9}},
        {"slide -5, a, \"select\", 0.5, 2.5, 8", {0, 1, 2, 3, 4}},
        {"slide 0, a, \"select\", -1, 3, 1500000", {1, 375000, 375001, 1499999, 1500000, 1500001}},
        {"slide 7, a, \"select\", 3, -1.5, 2000000", {444451, 1555563, 1777785, 2000008}},
        {"slide 0, a, \"select\", 2, 2, 1200000", {1, 600000, 1200001}},
        {"slide 0, a, \"select\", 1, 1.0001, 1000000", {2, 500, 1000001}},
        {"slide 0, a, \"select\", 3, 2.9999, 1000000", {2, 999999, 1000001}},
        {"slide 0, a, \"select\", 0, 3, 600000\ncommand 300000, a, \"select\", 0\n"
         "setup a, \"select\", 3\nslide 100, a, \"select\", 2, 1, 400000",
         {300000, 300001, 500000, 600001}},
        {"slide 0, a, \"select\", -1000000000, 1000000000, 2000000\nslide 0, a, \"select\", 1, -1, "
         "1",
         {1000000, 1000001, 2000001}},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("declare \"State\", \"a\"\n") + c.lines + "\n";
        for (const std::int32_t end : c.ends) {
            SCOPED_TRACE(std::string(c.lines) + ", up to " + std::to_string(end));
            const auto expected = caughtUp(text, end, true);
            EXPECT_TRUE(caughtUp(text, end, false) == expected);
            // The case passes a number that acts by its last end.
            if (end == c.ends.back()) {
                EXPECT_FALSE(expected[0].selected[0].empty());
            }
        }
    }
}

} // namespace
} // namespace dp
