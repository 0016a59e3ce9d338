// Any bytes as a command line (split at zero bytes into arguments): the parser, the frame
// rate and size readers and the editor's go-to field never crash, and what they accept stays
// inside their stated limits.
#include "cli/CommandLine.h"
#include "editor/GoTo.h"
#include "offline/FfmpegPipe.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The editor panel's go-to field reads the same kind of short text.
    dp::GoToTarget target;
    if (dp::parseGoTo(text, target) &&
        (target.ms < 0 || target.ms > 24 * 60 * 60 * 1000 || target.order < 0 ||
         target.order > 65535 || target.row < 0 || target.row > 65535))
        std::abort();

    dp::FrameRate rate;
    if (dp::parseFrameRate(text, rate)) {
        if (rate.numerator <= 0 || rate.denominator <= 0 ||
            rate.numerator > dp::FrameRate::kMaxTerm ||
            rate.denominator > dp::FrameRate::kMaxTerm ||
            rate.numerator > dp::FrameRate::kMaxFramesPerSecond * rate.denominator)
            std::abort();
        // The longest capture the clock allows must not overflow the positions.
        const std::int64_t frames = rate.framesIn(INT32_MAX);
        if (frames < 0 || rate.millisecondsAt(frames) < INT32_MAX ||
            rate.samplesAt(frames, 44100) < 0)
            std::abort();
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (dp::parseSize(text, width, height) &&
        (width < 1 || height < 1 || width > dp::OfflineOptions::kMaxSide ||
         height > dp::OfflineOptions::kMaxSide))
        std::abort();

    std::vector<std::string> words(1, "demoplayer");
    words.emplace_back();
    for (char c : text) {
        if (c == '\0')
            words.emplace_back();
        else
            words.back() += c;
    }
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    dp::CommandLine line;
    std::string error;
    const bool accepted = dp::parseCommandLine(int(argv.size()), argv.data(), line, error);
    if (!accepted && error.empty()) std::abort();
    // What an accepted line holds stays inside the options' stated ranges and combinations.
    if (accepted && (line.display < 0 || line.display > 255 || line.audioOffsetMs < -60000 ||
                     line.audioOffsetMs > 60000 ||
                     (line.audioOffsetGiven && line.clock != dp::ClockSource::Audio) ||
                     (line.offline.stretch && line.offline.width == 0)))
        std::abort();
    // The video options only with a video file (a join takes --ffmpeg and --force too, for the
    // parts' videos), --lossless only in Matroska, a quality the container's codec takes.
    const dp::OfflineOptions& offline = line.offline;
    const dp::VideoContainer container = dp::videoContainerOf(offline.outputDir);
    const bool video =
        offline.mode == dp::OfflineMode::Capture && container != dp::VideoContainer::None;
    if (accepted &&
        (offline.threads < 0 || offline.threads > 64 ||
         ((offline.crfGiven || offline.lossless) && !video) ||
         ((offline.force || !offline.ffmpeg.empty()) && !video && !line.join) ||
         (offline.lossless && (container != dp::VideoContainer::Mkv || offline.crfGiven)) ||
         (offline.crfGiven && (offline.crf < 0 || offline.crf > dp::maxCrf(container)))))
        std::abort();
    return 0;
}
