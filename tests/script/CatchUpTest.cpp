// A jump's catch-up (Script::catchUp) against what it stands for, the runs at -1 and at every
// millisecond up to the jump: on generated scripts whose records crowd the same parameters
// and times, every scene's state and every record's flag must come out the same.
#include "script/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace dp {
namespace {

using test::CompiledScript;

// Keeps what a scene keeps: the latest value of each parameter. The parameter "pick" keeps a
// trace of every value instead (as a camera picked by exact numbers does), so every value a
// slide passes on its way must arrive.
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
        return keep("command ", paramName, value);
    }
    std::int32_t commandString(const char* paramName, const char* text) override {
        texts["command " + lowerAscii(paramName)] = text;
        return 0;
    }
    bool keepsLatestOnly(const char* paramName) const override {
        return lowerAscii(paramName) != "pick";
    }

    std::map<std::string, float> numbers;
    std::map<std::string, std::string> texts;
    std::vector<float> picks;

  private:
    std::int32_t keep(const char* op, const char* paramName, float value) {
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
    const char* params[] = {"p0", "P0", "p1", "pick"};
    std::string text;
    for (const char* s : scenes)
        text += std::string("declare \"State\", \"") + s + "\"\n";
    for (int i = 0; i < lines; ++i) {
        const std::string scene = scenes[pick(3)];
        const std::string param = std::string("\"") + params[pick(4)] + "\"";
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

} // namespace
} // namespace dp
