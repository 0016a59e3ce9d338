// The benchmark run: nearest-rank percentiles, the report of a run on the recording window with
// a fake real clock (every scene that was rendered listed with its frames and times, nothing
// else), and JSON that parses, whatever the scene names hold.
#include "offline/Benchmark.h"
#include "core/FixedText.h"
#include "support/GLRecorder.h"
#include "support/MessageRecorder.h"

#include "MiniJson.h"
#include "support/OfflineRig.h"

#include <gtest/gtest.h>

namespace dp {
namespace {

using test::JsonValue;

TEST(Benchmark, Percentile95IsNearestRank) {
    struct Case {
        std::vector<std::int32_t> readings;
        std::int32_t p95;
    };
    std::vector<std::int32_t> hundred;
    for (std::int32_t i = 100; i >= 1; --i)
        hundred.push_back(i);
    std::vector<std::int32_t> twenty(19, 5);
    twenty.push_back(1000);
    std::vector<std::int32_t> nineteen(18, 5);
    nineteen.push_back(1000);
    const Case cases[] = {
        {{}, 0},          {{7}, 7},    {{3, 1, 2}, 3},
        {hundred, 95},    {twenty, 5}, // one slow frame in twenty is the 5 % that is cut
        {nineteen, 1000},              // in nineteen it is not
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> readings = c.readings;
        EXPECT_EQ(percentile95(readings), c.p95) << c.readings.size() << " readings";
    }
}

// A real clock that moves on 3 microseconds at every reading.
class CountingTicks final : public TickSource {
  public:
    std::int64_t ticks() override { return now += 3; }
    std::int64_t frequency() override { return 1000000; }

  private:
    std::int64_t now = 0;
};

TEST(Benchmark, ReportsEveryRenderedSceneAndParsesAsJson) {
    test::GLRecorder gl;
    test::MessageRecorder messages;
    test::ScratchFolder folder("bench");
    // "shown" stays, "brief" is hidden at 100 ms, "never" is never shown.
    folder.write("script.txt", std::string("windowtitle \"bench\"\nwindowsize 64, 48\n"
                                           "declare \"Clear\" \"shown\"\n"
                                           "declare \"Clear\" \"never\"\n"
                                           "declare \"Clear\" \"brief\"\n"
                                           "show 0 shown 0\n"
                                           "show 0 brief 1\n"
                                           "hide 100 brief\n"));
    NullWindowBackend window;
    test::OfflineRig rig(window, 60, folder, &messages);
    ASSERT_TRUE(rig.prepare());
    ASSERT_EQ(rig.engine.registry.instanceCount(), 3);
    // A name that JSON must escape (the script cannot spell it; the events hold the scene).
    copyText(rig.engine.registry.instance(2)->name, "brief \"quoted\\");

    OfflineOptions options;
    options.mode = OfflineMode::Benchmark;
    options.frames = 30;
    CountingTicks real;
    BenchmarkReport report;
    std::string error;
    ASSERT_TRUE(runBenchmark(*rig.app, rig.ticks, real, options, report, error)) << error;
    EXPECT_EQ(report.frames, 30);
    EXPECT_EQ(report.width, 64);
    EXPECT_GT(report.framesPerSecond, 0);
    // The run stepped the presentation clock and left the live settings as they were.
    EXPECT_EQ(rig.app->lastFrameTime(), 483);
    EXPECT_EQ(rig.app->setRenderTimer(nullptr), nullptr) << "the presentation clock again";
    EXPECT_EQ(rig.app->setObserver(nullptr), nullptr);

    JsonValue json;
    const std::string text = benchmarkJson(report);
    ASSERT_TRUE(test::parseJson(text, json)) << text;
    ASSERT_EQ(json.kind, JsonValue::Kind::Object);
    EXPECT_EQ(json.find("frames")->number, 30);
    EXPECT_EQ(json.find("width")->number, 64);
    EXPECT_EQ(json.find("height")->number, 48);
    EXPECT_EQ(json.find("clockRate")->text, "60");
    for (const char* key : {"seconds", "framesPerSecond", "frameMeanMicros", "frameP95Micros"})
        ASSERT_TRUE(json.find(key) && json.find(key)->kind == JsonValue::Kind::Number) << key;

    const JsonValue* scenes = json.find("scenes");
    ASSERT_TRUE(scenes && scenes->kind == JsonValue::Kind::Array) << text;
    struct Expected {
        int index;
        const char* name;
        int frames;
    };
    // Both shown at 0 and drawn from the next frame; the hide at 100 ms (frame 6) takes effect
    // at once.
    const Expected expected[] = {{0, "shown", 29}, {2, "brief \"quoted\\", 5}};
    ASSERT_EQ(scenes->items.size(), std::size(expected)) << text;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const JsonValue& scene = scenes->items[i];
        EXPECT_EQ(scene.find("index")->number, expected[i].index);
        EXPECT_EQ(scene.find("name")->text, expected[i].name);
        EXPECT_EQ(scene.find("frames")->number, expected[i].frames);
        // Two readings of the counting clock apart: 3 microseconds per render.
        EXPECT_EQ(scene.find("meanMicros")->number, 3);
        EXPECT_EQ(scene.find("p95Micros")->number, 3);
    }

    const std::string table = benchmarkTable(report);
    EXPECT_NE(table.find("30 frames at 64x48"), std::string::npos) << table;
    EXPECT_NE(table.find("shown"), std::string::npos);
    EXPECT_EQ(table.find("never"), std::string::npos);
}

TEST(Benchmark, JsonOfAnEmptyRunAndOfControlCharacters) {
    BenchmarkReport report;
    JsonValue json;
    ASSERT_TRUE(test::parseJson(benchmarkJson(report), json)) << benchmarkJson(report);
    EXPECT_TRUE(json.find("scenes")->items.empty());

    SceneTiming odd;
    odd.name = "tab\there\x01";
    report.scenes.push_back(odd);
    const std::string text = benchmarkJson(report);
    JsonValue withName;
    ASSERT_TRUE(test::parseJson(text, withName)) << text;
    EXPECT_EQ(withName.find("scenes")->items.at(0).find("name")->text, odd.name);
}

} // namespace
} // namespace dp
