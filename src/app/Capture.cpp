/*
 * Plays the presentation on a stepped clock and stores it as numbered PNG pictures plus one WAV
 * sound file, then prints the ffmpeg command that joins them. captureCommand first has planCapture
 * settle the time range and frame count, then runCapture drives runStepped with two listeners. The
 * FrameGrabber reads the rendered picture back, and the hooks then pull from the null audio output
 * the sound that belongs to that frame. Both write into one CaptureResult, whose error text and
 * frame counter they share. The script and the music have to be loaded beforehand, because the
 * plan takes its start and end from them.
 */
#include "app/Capture.h"

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/FrameWriter.h"
#include "app/SteppedRun.h"
#include "data/FileSystem.h"
#include "platform/GL.h"
#include "platform/MusicDecoder.h"
#include "platform/TickSource.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <optional>
#include <span>

namespace dp {

namespace {

using Clock = std::chrono::steady_clock;

// Saturates instead of wrapping: a negative time becomes 0, and one past the 32-bit clock range
// becomes INT32_MAX.
std::int32_t clampToClock(std::int64_t ms) {
    return std::int32_t(std::clamp<std::int64_t>(ms, 0, INT32_MAX));
}

// Rounds up, for a not negative and b above 0: ceilDiv(1001, 1000) is 2000 / 1000 = 2, while
// ceilDiv(1000, 1000) stays 1.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
    return (a + b - 1) / b;
}

// Inside single quotes a POSIX shell takes every character literally except the quote itself, so
// that one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Reads each frame back from the back buffer before the swap and writes it as a PNG.
class FrameGrabber final : public FrameObserver {
  public:
    FrameGrabber(const GLWindow& window, const std::string& outputDir, CaptureResult& result)
        : window_(window), outputDir_(outputDir), result_(result) {}

    void frameRendered(std::int32_t now) override {
        // The time is recorded before the failure check, so frameTimes can hold more entries than
        // framesWritten once a write has failed.
        result_.frameTimes.push_back(now);
        if (failed) return;
        const std::int32_t width = std::max(window_.width(), 1);
        const std::int32_t height = std::max(window_.height(), 1);
        const std::size_t rowBytes = std::size_t(width) * 3;
        // Both buffers are kept between frames, so frames of an unchanged size reuse their memory.
        pixels_.resize(rowBytes * std::size_t(height));
        rows_.resize(std::size_t(height));
        // Rows packed tightly; GL gives the bottom row first, PNG wants the top one first.
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.ReadBuffer(GL_BACK);
        gl.ReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels_.data());
        // Only the row pointers are flipped, the pixels stay where GL put them: with height 720,
        // row 0 of the PNG points at row 719 of the buffer.
        for (std::int32_t y = 0; y < height; ++y)
            rows_[std::size_t(y)] = pixels_.data() + rowBytes * std::size_t(height - 1 - y);
        // framesWritten doubles as the file number and goes up only after a successful write, so
        // the names run from 0 without a gap, as the image sequence in ffmpegCommand expects.
        const std::string path = captureFramePath(outputDir_, result_.framesWritten);
        if (!writePng(path, width, height, rows_.data(), result_.error)) {
            failed = true;
            return;
        }
        result_.width = width;
        result_.height = height;
        ++result_.framesWritten;
    }

    // Set at the first picture that cannot be written, with the reason in the result's error.
    // Later calls then skip the read-back, and the hooks' frameDone returns false.
    bool failed = false;

  private:
    const GLWindow& window_;
    // Held by reference, like the window and the result: all three must outlive the grabber.
    const std::string& outputDir_;
    CaptureResult& result_;
    std::vector<std::uint8_t> pixels_;
    std::vector<const std::uint8_t*> rows_;
};

// "capture: frame 120 of 600 (20%), 48.3 frames/s, 0:10 left", redrawn in place on a
// terminal, a plain line every few seconds elsewhere.
class ProgressLine {
  public:
    // A null stream makes the line silent: fileno is then not reached, and update and finish
    // return at once.
    ProgressLine(std::FILE* stream, std::int64_t total)
        : stream_(stream), total_(total), started_(Clock::now()), last_(started_),
          terminal_(stream && ::isatty(::fileno(stream))) {}

    void update(std::int64_t done) {
        // The last frame is reported by finish.
        if (!stream_ || done >= total_) return;
        const Clock::time_point now = Clock::now();
        // The interval counts from construction at first, so a run shorter than it prints nothing
        // before finish.
        const auto interval = terminal_ ? std::chrono::milliseconds(250) : std::chrono::seconds(5);
        if (now - last_ < interval) return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - started_).count();
        const double rate = seconds > 0 ? double(done) / seconds : 0.0;
        // Whole seconds, rounded to the nearest: 480 frames left at 48.3 frames/s are 9.94 s,
        // shown as 0:10. A rate of 0 gives 0 rather than a division by zero.
        const auto left = rate > 0 ? std::int64_t(double(total_ - done) / rate + 0.5) : 0;
        // On a terminal the carriage return goes back to the line's start and the escape sequence
        // erases to its end, so a shorter text leaves nothing of a longer one behind.
        std::fprintf(
            stream_, "%scapture: frame %lld of %lld (%d%%), %.1f frames/s, %lld:%02lld left%s",
            terminal_ ? "\r" : "", static_cast<long long>(done), static_cast<long long>(total_),
            int(done * 100 / std::max<std::int64_t>(total_, 1)), rate,
            static_cast<long long>(left / 60), static_cast<long long>(left % 60),
            terminal_ ? "\x1b[K" : "\n");
        std::fflush(stream_);
    }

    void finish(std::int64_t done) {
        if (!stream_) return;
        const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
        std::fprintf(stream_, "%scapture: %lld frames in %.1f s (%.1f frames/s)%s\n",
                     terminal_ ? "\r" : "", static_cast<long long>(done), seconds,
                     seconds > 0 ? double(done) / seconds : 0.0, terminal_ ? "\x1b[K" : "");
    }

  private:
    std::FILE* stream_;
    std::int64_t total_;
    Clock::time_point started_;
    Clock::time_point last_;
    bool terminal_;
};

// Sample frames to milliseconds, rounded up so that a started millisecond counts: 44101 frames at
// 44100 Hz give 1001. An unknown frequency (0) gives 0, which the callers treat as no length.
std::int32_t lengthMs(std::uint64_t frames, std::uint64_t frequency) {
    if (frequency == 0) return 0;
    return clampToClock(
        std::int64_t(ceilDiv(std::int64_t(frames * 1000), std::int64_t(frequency))));
}

} // namespace

// The presentation time at which the music ends, or 0 when there is none or its length cannot be
// told. A stream lies on the clock from time 0, so its length is its end; a module begins at
// `moduleStart`, which is added.
std::int32_t musicEndMs(Application& app, std::int32_t moduleStart) {
    const MusicPlayer& music = app.music();
    if (music.streamHandle() != 0) {
        // One sample frame takes 1 to 4 bytes: 16-bit stereo is 2 * 2 = 4, so 1764000 bytes at
        // 44100 Hz are 441000 frames, or 10000 ms.
        const std::uint64_t bytesPerFrame = ((music.flags() & MusicPlayer::kFlagMono) ? 1 : 2) *
                                            ((music.flags() & MusicPlayer::kFlag8Bit) ? 1 : 2);
        return lengthMs(music.lengthBytes() / bytesPerFrame, music.frequency());
    }
    if (music.musicHandle() != 0 && app.musicFileSystem()) {
        // The player keeps its decoder to itself; a second one over the same bytes tells the
        // module's length.
        const FileReader& reader = app.musicFileSystem()->reader();
        if (!reader.data() || reader.size() <= 0) return 0;
        const auto decoder = openModuleDecoder(
            std::span<const std::uint8_t>(reader.data(), std::size_t(reader.size())),
            music.sampleRate());
        if (!decoder) return 0;
        const std::int32_t length = lengthMs(decoder->format().frames, decoder->format().frequency);
        // A module without a length stays 0, as its start alone would pass for an end. With a
        // start of 2000 and a length of 60000 the result is 62000.
        return length > 0 ? clampToClock(std::int64_t(moduleStart) + length) : 0;
    }
    return 0;
}

// Settles the range before anything is written. The start is --from, else the script's start time;
// the end is --to, else the script's duration, else the end of the music. On false, `error` holds
// the reason.
bool planCapture(const OfflineOptions& options, Application& app, CapturePlan& plan,
                 std::string& error) {
    plan.rate = options.rate;
    const ScriptSettings& settings = app.script().settings();
    plan.from = options.fromGiven ? options.fromMs : settings.startTime;
    // 0 stands for no jump, so --from 0 and no --from look the same here; plan.from is what keeps
    // them apart.
    plan.startOverride = options.fromGiven ? options.fromMs : 0;
    const char* toSource = "--to";
    if (options.toGiven) {
        plan.to = options.toMs;
    } else if (settings.duration > 0) {
        plan.to = settings.duration;
        toSource = "the script's duration";
    } else {
        plan.to = musicEndMs(app, app.scriptStart());
        toSource = "the end of the music";
        if (plan.to == 0) {
            error = "nothing tells where the capture ends: the script sets no duration and "
                    "there is no music; give --to MS";
            return false;
        }
    }
    // An empty or backward range is refused here, which also catches --to 0. toSource lets the
    // message name the setting the end came from.
    if (plan.to <= plan.from) {
        error = "nothing to capture: " + std::string(toSource) + " (" + std::to_string(plan.to) +
                " ms) is not after the first frame (" + std::to_string(plan.from) + " ms)";
        return false;
    }
    // Widened before the subtraction, so the difference is taken in 64 bits.
    plan.frames = plan.rate.framesIn(std::int64_t(plan.to) - plan.from);
    return true;
}

// Six digits are a minimum: frame 42 is frame-000042.png, and frame 1234567 simply gets seven. The
// pattern in ffmpegCommand must keep the same form.
std::string captureFramePath(const std::string& outputDir, std::int64_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame));
    return (std::filesystem::path(outputDir) / name).string();
}

// Only builds the text, it runs nothing. The paths are shell-quoted so the line can be pasted
// whole. An odd side is padded up to the next even one: a width of 853 gives ceil(426.5) * 2 =
// 854.
std::string ffmpegCommand(const std::string& outputDir, const FrameRate& rate, std::int32_t width,
                          std::int32_t height) {
    const std::filesystem::path dir(outputDir);
    std::string command = "ffmpeg -framerate " + rate.text() + " -start_number 0 -i " +
                          shellQuoted((dir / "frame-%06d.png").string()) + " -i " +
                          shellQuoted((dir / "audio.wav").string()) +
                          " -c:v libx264 -crf 18 -pix_fmt yuv420p";
    // 4:2:0 needs even sides.
    if (width % 2 != 0 || height % 2 != 0) command += " -vf 'pad=ceil(iw/2)*2:ceil(ih/2)*2'";
    return command + " -c:a aac -b:a 192k " + shellQuoted((dir / "capture.mp4").string());
}

bool runCapture(Application& app, SteppedTickSource& ticks, NullAudioOutput& audio,
                const CapturePlan& plan, const std::string& outputDir, std::FILE* progress,
                CaptureResult& result) {
    result = CaptureResult{};
    // Checked before the folder is made: the plan's frame and sample counts hold only if the clock
    // ticks at the plan's own rate.
    if (ticks.frequency() != plan.rate.numerator) {
        result.error = "the stepped clock does not run at the capture's rate";
        return false;
    }
    std::error_code problem;
    // A folder that exists already is no error, and pictures in it with the same names are written
    // again.
    std::filesystem::create_directories(outputDir, problem);
    if (problem) {
        result.error = "cannot make the folder '" + outputDir + "': " + problem.message();
        return false;
    }
    const std::int32_t sampleRate = app.music().sampleRate();
    WavWriter wav;
    if (!wav.open((std::filesystem::path(outputDir) / "audio.wav").string(), sampleRate,
                  AudioOutput::kChannels, result.error))
        return false;

    // The reservation is capped at 16777216 entries (64 MiB), so a huge plan does not claim its
    // memory up front; the vector grows past that if needed.
    result.frameTimes.reserve(std::size_t(std::min<std::int64_t>(plan.frames, 1 << 24)));
    FrameGrabber grabber(app.window(), outputDir, result);

    // After each frame, the sound between its time and the next frame's.
    class Hooks final : public SteppedRunHooks {
      public:
        Hooks(const CapturePlan& capturePlan, std::FILE* progressStream, NullAudioOutput& output,
              WavWriter& wavWriter, std::int32_t rate, FrameGrabber& frameGrabber,
              CaptureResult& captureResult)
            : plan_(capturePlan), progress_(progressStream), audio_(output), wav_(wavWriter),
              sampleRate_(rate), grabber_(frameGrabber), result_(captureResult) {}

        // The progress clock starts here, not when the hooks are built. frameDone and the final
        // report use `line` unchecked, so begun has to come first.
        void begun() override { line.emplace(progress_, plan_.frames); }
        bool frameDone(std::int64_t k) override {
            if (grabber_.failed) return false;
            // The count is a difference of two running totals, not a rounded length per frame, so
            // rounding cannot add up: over the run the counts sum to samplesAt(frames) -
            // samplesAt(0), and sound and picture stay together. At 60 frames/s and 44100 Hz a
            // frame takes 735.
            const std::int64_t count =
                plan_.rate.samplesAt(k + 1, sampleRate_) - plan_.rate.samplesAt(k, sampleRate_);
            samples_.resize(std::size_t(count) * AudioOutput::kChannels);
            audio_.render(samples_.data(), std::int32_t(count));
            const bool written = wav_.write(samples_.data(), count, result_.error);
            // Taken over even after a failed write, so the result tells how much sound got into
            // the file.
            result_.samplesWritten = wav_.framesWritten();
            line->update(k + 1);
            return written;
        }

        std::optional<ProgressLine> line;

      private:
        const CapturePlan& plan_;
        std::FILE* progress_;
        NullAudioOutput& audio_;
        WavWriter& wav_;
        std::int32_t sampleRate_;
        FrameGrabber& grabber_;
        CaptureResult& result_;
        std::vector<std::int16_t> samples_;
    } hooks(plan, progress, audio, wav, sampleRate, grabber, result);

    SteppedRun run;
    run.rate = plan.rate;
    // Frame 0 at `from` also when --from is 0 and the script starts later.
    run.from = plan.from;
    run.jump = plan.startOverride != 0;
    run.frames = plan.frames;
    run.observer = &grabber;
    const SteppedRunEnd end = runStepped(app, ticks, run, hooks);
    bool ok = end == SteppedRunEnd::Finished;
    if (end == SteppedRunEnd::WindowClosed)
        result.error = "the window was closed during the capture";
    // A capture cut short keeps its first error and leaves no sound file that looks whole.
    if (!ok)
        wav.abandon();
    else if (!wav.finish(result.error))
        ok = false;
    // After a failure the newline ends the progress line, so the error message that follows starts
    // on a line of its own.
    if (ok)
        hooks.line->finish(result.framesWritten);
    else if (progress)
        std::fputc('\n', progress);
    return ok;
}

int captureCommand(Application& app, SteppedTickSource& ticks, NullAudioOutput& audio,
                   const OfflineOptions& options) {
    CapturePlan plan;
    std::string error;
    if (!planCapture(options, app, plan, error)) {
        std::fprintf(stderr, "demoplayer: %s\n", error.c_str());
        app.end();
        return kExitOfflineFailed;
    }
    // Past a file-size limit a write fails (EFBIG) and is reported, instead of the signal
    // ending the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    CaptureResult result;
    if (!runCapture(app, ticks, audio, plan, options.outputDir, options.quiet ? nullptr : stderr,
                    result)) {
        std::fprintf(stderr, "demoplayer: %s\n", result.error.c_str());
        return kExitOfflineFailed;
    }
    // The command is the only thing sent to standard output; progress and errors go to stderr, so
    // a caller can pipe it on. The size is that of the last picture written.
    std::printf("%s\n",
                ffmpegCommand(options.outputDir, plan.rate, result.width, result.height).c_str());
    return kExitOk;
}

} // namespace dp
