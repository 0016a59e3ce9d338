/*
 * Draws a capture's progress bar and its closing line on one stream. update() redraws the bar in
 * place as frames come in; at the end finish() replaces it with the closing line, or abandon()
 * leaves it standing and moves to a new line. drawn_ ties the three together: it says whether a
 * bar stands on the current line.
 */
#include "offline/CaptureProgress.h"

#include <algorithm>
#include <cmath>

namespace dp {

namespace {

constexpr int kBarWidth = 20;

double framesPerSecond(std::int64_t done, double seconds) {
    return seconds > 0 ? double(done) / seconds : 0.0;
}

} // namespace

// 3725 seconds give "1:02:05"; a negative time counts as 0.
std::string clockText(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    char text[32];
    if (seconds >= 3600)
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

// A total below 1 counts as 1, which keeps the division defined. 150 of 600 frames after 3 s fill
// 5 of the 20 places, at 50 fps with 450 / 50 = 9 s left.
std::string progressBarText(std::int64_t done, std::int64_t total, double seconds) {
    total = std::max<std::int64_t>(total, 1);
    done = std::clamp<std::int64_t>(done, 0, total);
    const int filled = int(done * kBarWidth / total);
    std::string bar(std::size_t(filled), '#');
    bar.append(std::size_t(kBarWidth - filled), '.');
    const double rate = framesPerSecond(done, seconds);
    // Unknown until the first frames are in.
    const std::string left =
        rate > 0 ? clockText(std::llround(double(total - done) / rate)) : "-:--";
    char text[200];
    std::snprintf(text, sizeof text,
                  "capture [%s] %*lld/%lld frames  %.1f fps  %s elapsed  %s left", bar.c_str(),
                  int(std::to_string(total).size()), static_cast<long long>(done),
                  static_cast<long long>(total), rate, clockText(std::int64_t(seconds)).c_str(),
                  left.c_str());
    return text;
}

// last_ is copied from started_, so started_ must stay declared before it in the class.
CaptureProgress::CaptureProgress(std::FILE* stream, bool terminal, std::int64_t total)
    : stream_(stream), terminal_(terminal), total_(total), started_(Clock::now()), last_(started_) {
}

void CaptureProgress::update(std::int64_t done) {
    if (!stream_ || !terminal_) return;
    const Clock::time_point now = Clock::now();
    // The first call draws at once, later ones at most every 200 ms, so update() may be called for
    // every frame.
    if (drawn_ && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    drawn_ = true;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    // The code after the text erases what a longer bar left behind it.
    std::fprintf(stream_, "\r%s\x1b[K", progressBarText(done, total_, seconds).c_str());
    std::fflush(stream_);
}

void CaptureProgress::finish(std::int64_t done, const std::string& target) {
    if (!stream_) return;
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    std::fprintf(stream_, "%scapture: %lld frames in %.1f s (%.1f frames/s) -> %s\n",
                 drawn_ ? "\r\x1b[K" : "", static_cast<long long>(done), seconds,
                 framesPerSecond(done, seconds), target.c_str());
    // Keeps a later abandon() from adding an empty line.
    drawn_ = false;
}

void CaptureProgress::abandon() {
    if (stream_ && drawn_) std::fputc('\n', stream_);
    drawn_ = false;
}

} // namespace dp
