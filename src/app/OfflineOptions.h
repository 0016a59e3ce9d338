// The command-line options of the two offline runs, which play the presentation on a stepped
// clock instead of the wall clock:
//
//   --capture OUTDIR [--fps N] [--from MS] [--to MS] [--size WxH [--stretch]] [--quiet]
//             [--threads N]
//   --capture FILE.mp4|.mkv|.webm|.mov [the same] [--crf N] [--lossless] [--ffmpeg PATH]
//             [--force]
//   --benchmark [--frames N] [--fps N] [--from MS] [--size WxH [--stretch]] [--json]
//
// parseOfflineOption takes the options one by one from the command-line parser;
// checkOfflineOptions then refuses the combinations that mean nothing (an option of one run
// given for the other, or without either run).
#pragma once

#include "app/FrameRate.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dp {

enum class OfflineMode { None, Capture, Benchmark };

// Exit status of an offline run that could not do its work (nothing to capture, a file that
// cannot be written, no window).
inline constexpr int kExitOfflineFailed = 3;

struct OfflineOptions {
    static constexpr std::int64_t kDefaultBenchmarkFrames = 600;
    static constexpr std::int32_t kMaxSide = 16384;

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
    // Video capture only.
    std::int32_t crf = -1;
    bool crfGiven = false;
    bool lossless = false;
    std::string ffmpeg;
    bool force = false;
};

enum class OptionResult { NotOffline, Taken, Bad };

// Stores option `name` (with its `value` when it takes one). Bad comes with a one-line message
// in `error`.
OptionResult parseOfflineOption(std::string_view name, const std::string& value,
                                OfflineOptions& options, std::string& error);

// After the last option. `liveStartGiven`: --start was given, which belongs to a live run.
bool checkOfflineOptions(const OfflineOptions& options, bool liveStartGiven, std::string& error);

// "640x480" into its two sides, each 1 to kMaxSide.
bool parseSize(std::string_view text, std::int32_t& width, std::int32_t& height);

// The part of the --help text about these options (from the option table).
const char* offlineHelpText();

} // namespace dp
