// The command-line options of the two offline runs, which play the presentation on a stepped
// clock instead of the wall clock:
//
//   --capture OUTDIR [--fps N] [--from MS] [--to MS] [--size WxH [--stretch]] [--quiet]
//             [--threads N] [--png-deflate isal|zlib|none | --fast-png] [--ignore-errors]
//             [--jobs N | --part K/N]
//   --capture FILE.mp4|.mkv|.webm|.mov [the same] [--crf N] [--lossless] [--ffmpeg PATH]
//             [--force] [--stall-timeout S]
//   --benchmark [--frames N] [--fps N] [--from MS] [--size WxH [--stretch]] [--json]
//
// The command line fills them in (cli/OfflineOptionParser.h).
#pragma once

#include "app/ExitStatus.h"
#include "app/FrameRate.h"
#include "offline/FrameWriter.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dp {

enum class OfflineMode { None, Capture, Benchmark };

struct OfflineOptions {
    static constexpr std::int64_t kDefaultBenchmarkFrames = 600;
    static constexpr std::int32_t kMaxSide = 16384;
    static constexpr std::int32_t kDefaultStallSeconds = 30;
    static constexpr std::int32_t kMaxStallSeconds = 3600;

    OfflineMode mode = OfflineMode::None;
    std::string outputDir;
    FrameRate rate;
    bool rateGiven = false;
    std::int32_t fromMs = 0;
    bool fromGiven = false;
    std::int32_t toMs = 0;
    bool toGiven = false;
    // 0 x 0: the script's window size.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // --size: the picture fills the whole size instead of keeping its shape.
    bool stretch = false;
    bool quiet = false;
    std::int64_t frames = kDefaultBenchmarkFrames;
    bool framesGiven = false;
    bool json = false;
    // Capture: PNG encoder threads (0: the default).
    std::int32_t threads = 0;
    // Capture: how the PNG frames are deflated (--png-deflate; --fast-png is Stored).
    PngCompression png = PngCompression::Zlib;
    const char* pngOption = nullptr; // the option that set it, for its error

    // Capture: a script with errors is captured anyway (else the capture fails).
    bool ignoreErrors = false;
    // Capture: the processes that render it on this machine (CaptureJobs.h).
    std::int32_t jobs = 1;
    bool jobsGiven = false;
    // Capture: part partIndex (1 to partCount) of partCount (CaptureParts.h); 0: the whole.
    std::int32_t partIndex = 0;
    std::int32_t partCount = 0;
    // Video capture only.
    std::int32_t crf = -1;
    bool crfGiven = false;
    bool lossless = false;
    std::string ffmpeg;
    bool force = false;
    // Video: ffmpeg taking nothing from the pipes for this long fails the capture.
    std::int32_t stallSeconds = kDefaultStallSeconds;
    bool stallGiven = false;
};

} // namespace dp
