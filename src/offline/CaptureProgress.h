// What a capture tells while it runs, on stderr. On a terminal: one bar redrawn in place a few
// times a second,
//
//   capture [#########...........]  120/600 frames  48.3 fps  0:02 elapsed  0:10 left
//
// and the closing line over it; anywhere else (a log, a pipe) only the closing line,
//
//   capture: 600 frames in 12.4 s (48.4 frames/s) -> out.mp4
//
// so a log gets one line per capture instead of a stream of carriage returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace dp {

// The bar's text for `done` of `total` frames after `seconds` (no terminal codes).
std::string progressBarText(std::int64_t done, std::int64_t total, double seconds);
// "1:05" or, from an hour on, "1:01:05".
std::string clockText(std::int64_t seconds);

class CaptureProgress {
  public:
    // `stream` null: says nothing. `terminal`: draw the bar (normally isatty of the stream).
    CaptureProgress(std::FILE* stream, bool terminal, std::int64_t total);

    void update(std::int64_t done);
    // The closing line; `target` is what was written.
    void finish(std::int64_t done, const std::string& target);
    // Ends a bar that was drawn, before an error is printed.
    void abandon();

  private:
    using Clock = std::chrono::steady_clock;

    std::FILE* stream_;
    bool terminal_;
    bool drawn_ = false;
    std::int64_t total_;
    Clock::time_point started_;
    Clock::time_point last_;
};

} // namespace dp
