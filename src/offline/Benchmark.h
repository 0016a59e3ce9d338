// The benchmark run: a number of frames rendered as fast as the machine allows, on the stepped
// clock (so every run shows the same frames), while the scenes' render times are read from a
// real clock. The loop is the application's own, which times every scene in microseconds for
// the debug overlay; the benchmark collects those readings instead of showing them.
//
// The report gives the frames per second over the whole run, the whole frame's mean and
// 95th-percentile time (the renders, the overlay bookkeeping and the swap), and for every scene
// that was rendered at least once its mean and 95th-percentile render microseconds, in table
// order, as a table or as JSON. Percentiles are nearest-rank: the smallest reading that at
// least 95 % of the readings do not exceed.
#pragma once

#include "app/FrameRate.h"
#include "offline/OfflineOptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dp {

class Application;
class SteppedTickSource;
class TickSource;

struct SceneTiming {
    std::int32_t index = 0; // place in the scene table
    std::string name;
    std::int64_t frames = 0; // frames it was rendered in
    double meanMicros = 0;
    std::int32_t p95Micros = 0;
};

struct BenchmarkReport {
    std::int64_t frames = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    FrameRate rate;
    std::int32_t from = 0;
    double seconds = 0;
    double framesPerSecond = 0;
    double frameMeanMicros = 0;
    std::int32_t frameP95Micros = 0;
    std::vector<SceneTiming> scenes;
};

// Nearest-rank 95th percentile; reorders `readings`. 0 when there are none.
std::int32_t percentile95(std::vector<std::int32_t>& readings);

// Renders options.frames frames of the prepared application from options.fromMs (or the
// script's start time) at options.rate steps. `ticks` is the application's tick source;
// `realTicks` times the renders. False with the reason when the window closed early.
bool runBenchmark(Application& app, SteppedTickSource& ticks, TickSource& realTicks,
                  const OfflineOptions& options, BenchmarkReport& report, std::string& error);

std::string benchmarkTable(const BenchmarkReport& report);
std::string benchmarkJson(const BenchmarkReport& report);

// --benchmark from the program entry: runs and prints the report as the reporter's output
// (stdout). Exit status.
int benchmarkCommand(Application& app, SteppedTickSource& ticks, const OfflineOptions& options);

} // namespace dp
