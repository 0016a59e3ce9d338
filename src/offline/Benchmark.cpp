/*
 * Runs the application's stepped loop with two collectors attached and turns their readings into a
 * report, written as a text table or as JSON. The observer copies each drawn scene's render time
 * out of the debug overlay, while the hooks measure whole frames on a stopwatch that the loop also
 * uses as its render timer. The readings stay raw until the run ends, and only then are means and
 * percentiles computed. A run that ends early still yields a report over the frames it completed,
 * and the command prints it before returning the failure status.
 */
#include "offline/Benchmark.h"

#include "app/Application.h"
#include "app/ExitStatus.h"
#include "app/SteppedRun.h"
#include "effects/DebugOverlay.h"
#include "platform/MessageBox.h"
#include "platform/TickSource.h"
#include "scene/SceneRegistry.h"

#include <algorithm>
#include <cstdio>

namespace dp {

namespace {

constexpr std::int32_t kMicrosPerSecond = 1000000;

// Keeps, per scene of the table, the render time of every frame it was rendered in.
class TimingRecorder final : public FrameObserver {
  public:
    // One list per scene of the registry, so a scene's table index is also its index in readings.
    // The reservation is capped at 1 << 20 (1048576) readings a scene; a longer run still records
    // everything, but its lists have to grow.
    TimingRecorder(Application& app, std::int64_t frames) : app_(app) {
        readings.resize(std::size_t(app.registry().instanceCount()));
        reserve_ = std::size_t(std::min<std::int64_t>(frames, 1 << 20));
    }

    // The loop has rendered the draw list: the scenes still active were drawn and their times
    // are in the overlay's table.
    void frameRendered(std::int32_t) override {
        for (const Application::DrawEntry& entry : app_.drawList()) {
            // The overlay's table has no slot at or beyond kMaxScenes, so such a scene is skipped
            // here and gets no row in the report.
            if (!entry.scene->active || entry.index >= DebugOverlay::kMaxScenes) continue;
            auto& list = readings[std::size_t(entry.index)];
            // Reserved when a scene is first drawn: scenes that never appear take no such memory,
            // and later frames do not reallocate within the reserved count.
            if (list.capacity() == 0) list.reserve(reserve_);
            list.push_back(app_.overlay()->sceneMicros[entry.index]);
        }
    }

    std::vector<std::vector<std::int32_t>> readings;

  private:
    Application& app_;
    std::size_t reserve_ = 0;
};

double mean(const std::vector<std::int32_t>& readings) {
    if (readings.empty()) return 0;
    double sum = 0;
    for (std::int32_t r : readings)
        sum += r;
    return sum / double(readings.size());
}

void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

// The format must consume exactly one double; text beyond 63 characters is cut.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::int32_t percentile95(std::vector<std::int32_t>& readings) {
    if (readings.empty()) return 0;
    // Rank ceil(0.95 n), counted from 1.
    const std::size_t rank = (readings.size() * 95 + 99) / 100;
    // For 20 readings the rank is (1900 + 99) / 100 = 19, which is index 18; for a single reading
    // it is 194 / 100 = 1, index 0. The rank is at least 1 once the list is not empty, so the
    // subtraction cannot wrap.
    const auto at = readings.begin() + std::ptrdiff_t(rank - 1);
    // Only the element at this rank has to be in its sorted place, so a full sort is not needed.
    std::nth_element(readings.begin(), at, readings.end());
    return *at;
}

bool runBenchmark(Application& app, SteppedTickSource& ticks, TickSource& realTicks,
                  const OfflineOptions& options, BenchmarkReport& report, std::string& error) {
    report = BenchmarkReport{};
    report.rate = options.rate;
    report.from = options.fromGiven ? options.fromMs : app.script().settings().startTime;
    if (ticks.frequency() != options.rate.numerator) {
        error = "the stepped clock does not run at the benchmark's rate";
        return false;
    }

    FrameTimer stopwatch(realTicks);
    TimingRecorder recorder(app, options.frames);

    // Each frame's whole time on the real clock, from the end of the one before.
    class Hooks final : public SteppedRunHooks {
      public:
        Hooks(Application& application, FrameTimer& clock, BenchmarkReport& benchmarkReport,
              std::int64_t frames)
            : app_(application), stopwatch_(clock), report_(benchmarkReport) {
            frameMicros.reserve(std::size_t(std::min<std::int64_t>(frames, 1 << 24)));
        }
        // Starting the mark here keeps whatever ran before this call out of the first frame's
        // time.
        bool begun() override {
            report_.width = app_.window().width();
            report_.height = app_.window().height();
            stopwatch_.reset();
            mark_ = stopwatch_.elapsedUnits(kMicrosPerSecond);
            return true;
        }
        // A frame's time is the difference between successive readings, so no time falls between
        // two frames: from a mark of 1000, readings of 5000 and 11000 give 4000 and 6000.
        bool frameDone(std::int64_t) override {
            const std::int32_t reading = stopwatch_.elapsedUnits(kMicrosPerSecond);
            frameMicros.push_back(reading - mark_);
            mark_ = reading;
            return true;
        }

        std::vector<std::int32_t> frameMicros;

      private:
        Application& app_;
        FrameTimer& stopwatch_;
        BenchmarkReport& report_;
        std::int32_t mark_ = 0;
    } hooks(app, stopwatch, report, options.frames);

    SteppedRun run;
    run.rate = options.rate;
    run.from = report.from;
    run.jump = options.fromGiven && options.fromMs != 0;
    run.frames = options.frames;
    run.observer = &recorder;
    run.renderTimer = &stopwatch;
    // Neither hook asks the loop to stop, so any other end is reported as a closed window. The
    // statistics below are filled in either way.
    const bool ok = runStepped(app, ticks, run, hooks) == SteppedRunEnd::Finished;
    if (!ok) error = "the window was closed during the benchmark";
    std::vector<std::int32_t>& frameMicros = hooks.frameMicros;

    // Counts the frames that were completed, which may be fewer than options.frames.
    report.frames = std::int64_t(frameMicros.size());
    std::int64_t totalMicros = 0;
    for (std::int32_t micros : frameMicros)
        totalMicros += micros;
    report.seconds = double(totalMicros) / kMicrosPerSecond;
    // With no measured time the rate stays 0, since a division would give infinity or NaN, which
    // JSON cannot hold. 300 frames in 2500000 us are 2.5 s and 120 frames/s.
    report.framesPerSecond = report.seconds > 0 ? double(report.frames) / report.seconds : 0;
    report.frameMeanMicros = mean(frameMicros);
    report.frameP95Micros = percentile95(frameMicros);
    for (std::size_t i = 0; i < recorder.readings.size(); ++i) {
        auto& readings = recorder.readings[i];
        // A scene never drawn gets no row, so a row's position in the report can differ from its
        // table index, which is why the index is stored.
        if (readings.empty()) continue;
        SceneTiming timing;
        timing.index = std::int32_t(i);
        timing.name = app.registry().instance(timing.index)->name;
        timing.frames = std::int64_t(readings.size());
        timing.meanMicros = mean(readings);
        timing.p95Micros = percentile95(readings);
        report.scenes.push_back(timing);
    }
    return ok;
}

std::string benchmarkTable(const BenchmarkReport& report) {
    char line[512];
    std::string out;
    std::snprintf(line, sizeof line,
                  "%lld frames at %dx%d, clock stepped at %s frames/s from %d ms\n"
                  "%.3f s: %.1f frames/s; frame mean %.1f us, p95 %d us\n\n",
                  static_cast<long long>(report.frames), report.width, report.height,
                  report.rate.text().c_str(), report.from, report.seconds, report.framesPerSecond,
                  report.frameMeanMicros, report.frameP95Micros);
    out += line;
    std::snprintf(line, sizeof line, "%-4s %-32s %10s %12s %10s\n", "#", "scene", "frames",
                  "mean us", "p95 us");
    out += line;
    for (const SceneTiming& scene : report.scenes) {
        // The name is padded to 32 columns and cut at 255 bytes, which leaves room in the line
        // buffer for the numbers and the newline.
        std::snprintf(line, sizeof line, "%-4d %-32.255s %10lld %12.1f %10d\n", scene.index,
                      scene.name.c_str(), static_cast<long long>(scene.frames), scene.meanMicros,
                      scene.p95Micros);
        out += line;
    }
    if (report.scenes.empty()) out += "(no scene was rendered)\n";
    return out;
}

std::string benchmarkJson(const BenchmarkReport& report) {
    std::string out = "{\n";
    out += "  \"frames\": " + std::to_string(report.frames) + ",\n";
    out += "  \"width\": " + std::to_string(report.width) + ",\n";
    out += "  \"height\": " + std::to_string(report.height) + ",\n";
    out += "  \"clockRate\": ";
    appendJsonString(out, report.rate.text());
    out += ",\n  \"fromMs\": " + std::to_string(report.from) + ",\n";
    out += "  \"seconds\": " + formatted("%.6f", report.seconds) + ",\n";
    out += "  \"framesPerSecond\": " + formatted("%.3f", report.framesPerSecond) + ",\n";
    out += "  \"frameMeanMicros\": " + formatted("%.3f", report.frameMeanMicros) + ",\n";
    out += "  \"frameP95Micros\": " + std::to_string(report.frameP95Micros) + ",\n";
    out += "  \"scenes\": [";
    for (std::size_t i = 0; i < report.scenes.size(); ++i) {
        const SceneTiming& scene = report.scenes[i];
        // The comma goes before every entry but the first, as JSON allows none after the last.
        out += i == 0 ? "\n    {" : ",\n    {";
        out += "\"index\": " + std::to_string(scene.index) + ", \"name\": ";
        appendJsonString(out, scene.name);
        out += ", \"frames\": " + std::to_string(scene.frames);
        out += ", \"meanMicros\": " + formatted("%.3f", scene.meanMicros);
        out += ", \"p95Micros\": " + std::to_string(scene.p95Micros) + "}";
    }
    out += report.scenes.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

int benchmarkCommand(Application& app, SteppedTickSource& ticks, const OfflineOptions& options) {
    SdlTickSource realTicks;
    BenchmarkReport report;
    std::string error;
    const bool ok = runBenchmark(app, ticks, realTicks, options, report, error);
    if (!ok) app.messages().notice(error);
    const std::string text = options.json ? benchmarkJson(report) : benchmarkTable(report);
    app.messages().output(text);
    return ok ? kExitOk : kExitOfflineFailed;
}

} // namespace dp
