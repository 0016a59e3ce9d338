#include "offline/Capture.h"

#include "app/Application.h"
#include "app/ExitStatus.h"
#include "app/SteppedRun.h"
#include "audio/MusicDecoder.h"
#include "data/FileSystem.h"
#include "offline/CaptureProgress.h"
#include "offline/CaptureStop.h"
#include "offline/FrameQueue.h"
#include "offline/FrameReadback.h"
#include "offline/FrameWriter.h"
#include "platform/GL.h"
#include "platform/MessageBox.h"
#include "platform/TickSource.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <thread>

namespace dp {

namespace {

std::int32_t clampToClock(std::int64_t ms) {
    return std::int32_t(std::clamp<std::int64_t>(ms, 0, INT32_MAX));
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
    return (a + b - 1) / b;
}

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A word of an option as it is, quoted where the shell would read something into it.
std::string shellWord(const std::string& text) {
    const bool plain = !text.empty() &&
                       text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_-+.,:=/") == std::string::npos;
    return plain ? text : shellQuoted(text);
}

// Reads each frame back from the back buffer before the swap, into the encoders' queue.
class FrameGrabber final : public FrameObserver {
  public:
    FrameGrabber(const GLWindow& window, FrameReadback& readback, CaptureResult& result,
                 bool fixedSize, std::int64_t firstFrame)
        : window_(window), readback_(readback), result_(result), fixedSize_(fixedSize),
          first_(firstFrame), frames_(firstFrame) {}

    void frameRendered(std::int32_t now) override {
        result_.frameTimes.push_back(now);
        if (failed) return;
        const std::int32_t width = std::max(window_.width(), 1);
        const std::int32_t height = std::max(window_.height(), 1);
        if (fixedSize_ && frames_ > first_ &&
            (width != result_.width || height != result_.height)) {
            error = "the window changed size during the capture (" + std::to_string(result_.width) +
                    "x" + std::to_string(result_.height) + " to " + std::to_string(width) + "x" +
                    std::to_string(height) + ")";
            failed = true;
            return;
        }
        result_.width = width;
        result_.height = height;
        if (!readback_.read(frames_, width, height)) {
            failed = true;
            return;
        }
        ++frames_;
    }

    bool failed = false;
    std::string error;

  private:
    const GLWindow& window_;
    FrameReadback& readback_;
    CaptureResult& result_;
    bool fixedSize_;
    std::int64_t first_;
    std::int64_t frames_;
};

bool hasMusic(const Application& app) {
    return app.music().musicHandle() != 0 || app.music().streamHandle() != 0;
}

// "DIR/.NAME.partial-PID": beside the target, so the rename at the end stays on one disk.
std::string partialPath(const std::string& path) {
    const std::filesystem::path target(path);
    return (target.parent_path() /
            ("." + target.filename().string() + ".partial-" + std::to_string(::getpid())))
        .string();
}

// A capture ended by kill -9 leaves its partial file behind (ffmpeg dies with it, nothing
// else can remove it); the next capture to the same name removes those of processes gone.
void removeStalePartials(const std::string& path) {
    const std::filesystem::path target(path);
    const std::string prefix = "." + target.filename().string() + ".partial-";
    const std::filesystem::path folder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    std::error_code problem;
    for (const auto& entry : std::filesystem::directory_iterator(folder, problem)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
            continue;
        const pid_t pid = pid_t(std::stol(digits));
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            std::filesystem::remove(entry, problem);
    }
}

// Gives the finished video its name; without `force` an existing file is never replaced.
bool moveIntoPlace(const std::string& from, const std::string& to, bool force, std::string& error) {
    const int moved =
        force ? std::rename(from.c_str(), to.c_str())
              : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (moved == 0) return true;
    error = errno == EEXIST
                ? "'" + to + "' appeared during the capture; give --force to replace it"
                : "cannot rename the finished video to '" + to + "': " + std::strerror(errno);
    std::remove(from.c_str());
    return false;
}

std::int32_t lengthMs(std::uint64_t frames, std::uint64_t frequency) {
    if (frequency == 0) return 0;
    return clampToClock(
        std::int64_t(ceilDiv(std::int64_t(frames * 1000), std::int64_t(frequency))));
}

} // namespace

std::int32_t musicEndMs(Application& app, std::int32_t moduleStart) {
    const MusicPlayer& music = app.music();
    if (music.streamHandle() != 0) {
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
        return length > 0 ? clampToClock(std::int64_t(moduleStart) + length) : 0;
    }
    return 0;
}

bool planCapture(const OfflineOptions& options, Application& app, CapturePlan& plan,
                 std::string& error) {
    plan.rate = options.rate;
    const ScriptSettings& settings = app.script().settings();
    plan.from = options.fromGiven ? options.fromMs : settings.startTime;
    plan.startOverride = options.fromGiven ? options.fromMs : 0;
    // The presentation's end: its duration, else the end of its music (0: none known).
    const bool byDuration = settings.duration > 0;
    const std::int32_t end = byDuration ? settings.duration : musicEndMs(app, app.scriptStart());
    const char* endSource = byDuration ? "the script's duration" : "the end of the music";
    // Without --to the capture ends there, which the check below covers.
    if (options.fromGiven && options.toGiven && end > 0 && options.fromMs > end) {
        error = "nothing to capture: --from (" + std::to_string(options.fromMs) +
                " ms) lies past the presentation's end (" + std::to_string(end) + " ms, " +
                endSource + ")";
        return false;
    }
    const char* toSource = "--to";
    if (options.toGiven) {
        plan.to = options.toMs;
    } else if (end > 0) {
        plan.to = end;
        toSource = endSource;
    } else {
        error = "nothing tells where the capture ends: the script sets no duration and "
                "there is no music; give --to MS";
        return false;
    }
    if (plan.to <= plan.from) {
        error = "nothing to capture: " + std::string(toSource) + " (" + std::to_string(plan.to) +
                " ms) is not after the first frame (" + std::to_string(plan.from) + " ms)";
        return false;
    }
    plan.frames = plan.rate.framesIn(std::int64_t(plan.to) - plan.from);
    return true;
}

std::string captureFramePath(const std::string& outputDir, std::int64_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame));
    return (std::filesystem::path(outputDir) / name).string();
}

std::string ffmpegCommand(const std::string& outputDir, const FrameRate& rate, std::int32_t width,
                          std::int32_t height) {
    const std::filesystem::path dir(outputDir);
    std::string command = "ffmpeg -framerate " + rate.text() + " -start_number 0 -i " +
                          shellQuoted((dir / "frame-%06d.png").string()) + " -i " +
                          shellQuoted((dir / "audio.wav").string());
    // The colours exactly as --capture FILE.mp4 converts and tags them (BT.709).
    VideoSettings settings;
    settings.container = VideoContainer::Mp4;
    settings.width = width;
    settings.height = height;
    for (const std::string& argument : h264Arguments(settings))
        command += " " + shellWord(argument);
    return command + " -c:a aac -b:a 192k -movflags +faststart " +
           shellQuoted((dir / "capture.mp4").string());
}

std::int32_t usableCores() {
    // hardware_concurrency counts every core of the machine; under taskset or a container's
    // CPU set most of them cannot run our threads.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return std::max(CPU_COUNT(&allowed), 1);
    return std::max(std::int32_t(std::thread::hardware_concurrency()), 1);
}

std::int32_t encoderThreads(std::int32_t threads) {
    if (threads > 0) return threads;
    return std::clamp(usableCores(), 1, CaptureTarget::kMaxDefaultThreads);
}

CaptureTarget captureTarget(const OfflineOptions& options) {
    CaptureTarget target;
    target.path = options.outputDir;
    target.container = videoContainerOf(options.outputDir);
    target.ffmpeg = options.ffmpeg;
    target.crf = options.crf;
    target.lossless = options.lossless;
    target.force = options.force;
    target.threads = options.threads;
    target.stallSeconds = options.stallSeconds;
    target.png = options.png;
    return target;
}

bool checkCaptureTarget(CaptureTarget& target, std::string& error) {
    if (target.container == VideoContainer::None) return true;
    std::error_code problem;
    if (!target.force && std::filesystem::exists(target.path, problem)) {
        error = "'" + target.path + "' exists; give --force to replace it";
        return false;
    }
    std::string program;
    if (!findFfmpeg(target.ffmpeg, program, error)) return false;
    target.ffmpeg = program;
    return true;
}

namespace {

// The two kinds of output behind one face: where frames and samples go, and how it ends.
class CaptureSink {
  public:
    virtual ~CaptureSink() = default;
    virtual FrameQueue& queue() = 0;
    virtual bool writeSound(const std::int16_t* samples, std::int64_t count,
                            std::string& error) = 0;
    virtual std::int64_t samplesWritten() const = 0;
    // Waits for the encoders and completes the files; `keep` false: the capture failed and
    // nothing is kept. False with the reason when the encoders failed (that error names the
    // earliest frame, which comes before anything else that failed in the same frame) or the
    // files cannot be completed.
    virtual bool finish(bool keep, std::string& error) = 0;
};

class FolderSink final : public CaptureSink {
  public:
    FolderSink(std::string folder, std::int32_t threads, PngCompression compression)
        : folder_(std::move(folder)), compression_(compression),
          queue_(
              threads, threads + 2,
              [this](QueuedFrame& frame, std::string& error) { return encode(frame, error); },
              FrameQueue::Priority::Lowest) {}

    bool open(std::int32_t sampleRate, std::string& error) {
        return wav_.open((std::filesystem::path(folder_) / "audio.wav").string(), sampleRate,
                         AudioOutput::kChannels, error);
    }

    FrameQueue& queue() override { return queue_; }
    bool writeSound(const std::int16_t* samples, std::int64_t count, std::string& error) override {
        return wav_.write(samples, count, error);
    }
    std::int64_t samplesWritten() const override { return wav_.framesWritten(); }
    bool finish(bool keep, std::string& error) override {
        if (!queue_.finish(error)) keep = false;
        // A capture cut short leaves no sound file that looks whole.
        if (!keep) {
            wav_.abandon();
            return false;
        }
        return wav_.finish(error);
    }

  private:
    bool encode(QueuedFrame& frame, std::string& error) {
        const FramePixels pixels{frame.pixels.data(), frame.width, frame.height,
                                 frame.bytesPerPixel};
        return writeFramePng(captureFramePath(folder_, frame.index), pixels, compression_,
                             frame.encoded, frame.scratch, error);
    }

    std::string folder_;
    PngCompression compression_;
    WavWriter wav_;
    FrameQueue queue_;
};

class VideoSink final : public CaptureSink {
  public:
    VideoSink(const CaptureTarget& target)
        : target_(target), partial_(partialPath(target.path)),
          queue_(1, 4, [this](QueuedFrame& frame, std::string& error) {
              return pipe_.writeFrame(frame, error);
          }) {}
    ~VideoSink() override {
        pipe_.abort();
        if (!kept_) std::remove(partial_.c_str());
    }

    bool open(const VideoSettings& settings, std::string& error) {
        channels_ = settings.channels;
        audio_ = settings.sampleRate > 0;
        removeStalePartials(target_.path);
        pipe_.setLimits(target_.stop ? target_.stop->fd() : -1, target_.stallSeconds);
        return pipe_.start(target_.ffmpeg, ffmpegArguments(settings, partial_), audio_, error);
    }

    // The sound into a WAV file of its own instead (CaptureTarget::soundFile).
    bool openSoundFile(std::int32_t sampleRate, std::string& error) {
        soundFile_ = true;
        return wav_.open(target_.soundFile, sampleRate, AudioOutput::kChannels, error);
    }

    FrameQueue& queue() override { return queue_; }
    bool writeSound(const std::int16_t* samples, std::int64_t count, std::string& error) override {
        if (soundFile_) {
            samples_ += count;
            return wav_.write(samples, count, error);
        }
        if (!audio_) return true;
        pipe_.writeAudio(samples, count, channels_);
        samples_ += count;
        return true;
    }
    std::int64_t samplesWritten() const override { return samples_; }
    bool finish(bool keep, std::string& error) override {
        const bool framesOk = queue_.finish(error);
        if (!keep || !framesOk) wav_.abandon();
        if (!keep) {
            pipe_.abort();
            return false;
        }
        if (soundFile_ && framesOk && !wav_.finish(error)) {
            pipe_.abort();
            return false;
        }
        // Both pipes closed: ffmpeg completes the file, or has already stopped and says why.
        std::string pipeError;
        const bool pipeOk = pipe_.finish(pipeError);
        if (!framesOk || !pipeOk) {
            if (framesOk)
                error = pipeError;
            else if (!pipeOk && pipeError != error)
                error += "; " + pipeError;
            return false;
        }
        if (!moveIntoPlace(partial_, target_.path, target_.force, error)) return false;
        kept_ = true;
        return true;
    }

  private:
    const CaptureTarget& target_;
    std::string partial_;
    FfmpegPipe pipe_;
    FrameQueue queue_;
    std::int32_t channels_ = 2;
    bool audio_ = false;
    std::int64_t samples_ = 0;
    bool kept_ = false;
    bool soundFile_ = false;
    WavWriter wav_;
};

// The sink the target names, opened; null with the reason in `error`.
std::unique_ptr<CaptureSink> openSink(Application& app, const CapturePlan& plan,
                                      const CaptureTarget& target, std::string& error) {
    const std::int32_t sampleRate = app.music().sampleRate();
    if (target.container != VideoContainer::None) {
        VideoSettings settings;
        settings.container = target.container;
        settings.rate = plan.rate;
        settings.width = std::max(app.window().width(), 1);
        settings.height = std::max(app.window().height(), 1);
        settings.crf = target.crf;
        settings.lossless = target.lossless;
        const bool soundFile = !target.soundFile.empty();
        settings.sampleRate = hasMusic(app) && !soundFile ? sampleRate : 0;
        settings.channels = AudioOutput::kChannels;
        auto sink = std::make_unique<VideoSink>(target);
        if (soundFile && hasMusic(app) && !sink->openSoundFile(sampleRate, error)) return nullptr;
        if (!sink->open(settings, error)) return nullptr;
        return sink;
    }
    std::error_code problem;
    std::filesystem::create_directories(target.path, problem);
    if (problem) {
        error = "cannot make the folder '" + target.path + "': " + problem.message();
        return nullptr;
    }
    auto sink =
        std::make_unique<FolderSink>(target.path, encoderThreads(target.threads), target.png);
    if (!sink->open(sampleRate, error)) return nullptr;
    return sink;
}

// What a failure says when the script reported errors; empty while it has none or they are to
// be ignored.
std::string scriptErrors(const CaptureTarget& target) {
    if (!target.errorsReported) return {};
    const std::int64_t count = target.errorsReported();
    if (count == 0) return {};
    return "the presentation reported " + std::to_string(count) + " error" +
           (count == 1 ? "" : "s") + " (above); give --ignore-errors to capture it anyway";
}

// After each frame, the sound between its time and the next frame's; after the last one (or a
// failure) the read-back is done with, while the GL context is still there. A stop asked by a
// signal ends the run after the frame it came in.
class CaptureHooks final : public SteppedRunHooks {
  public:
    CaptureHooks(const CapturePlan& plan, const CaptureTarget& target, std::FILE* progress,
                 NullAudioOutput& audio, CaptureSink& sink, std::int32_t sampleRate,
                 FrameGrabber& grabber, std::optional<FrameReadback>& readback,
                 CaptureResult& result)
        : plan_(plan), target_(target), progress_(progress), audio_(audio), sink_(sink),
          sampleRate_(sampleRate), grabber_(grabber), readback_(readback), result_(result) {}

    bool begun() override {
        // The scenes' set-up has reported by now, as the script's compilation had before.
        result_.error = scriptErrors(target_);
        if (!result_.error.empty()) return stop();
        bar.emplace(progress_, progress_ && ::isatty(::fileno(progress_)),
                    plan_.frames - plan_.firstFrame);
        return true;
    }
    bool frameDone(std::int64_t k) override {
        if (grabber_.failed) {
            result_.error = grabber_.error.empty() ? readback_->error() : grabber_.error;
            return stop();
        }
        if (target_.stop && target_.stop->stopSignal() != 0) return stop();
        const std::int64_t count =
            plan_.rate.samplesAt(k + 1, sampleRate_) - plan_.rate.samplesAt(k, sampleRate_);
        samples_.resize(std::size_t(count) * AudioOutput::kChannels);
        audio_.render(samples_.data(), std::int32_t(count));
        // Before a part's first frame the sound only keeps the music where it belongs.
        if (k < plan_.firstFrame) return true;
        if (!sink_.writeSound(samples_.data(), count, result_.error)) return stop();
        bar->update(k + 1 - plan_.firstFrame);
        if (k + 1 == plan_.frames) {
            if (!readback_->flush()) {
                result_.error = readback_->error();
                return stop();
            }
            readback_.reset();
        }
        return true;
    }

    std::optional<CaptureProgress> bar;

  private:
    bool stop() {
        readback_.reset();
        return false;
    }

    const CapturePlan& plan_;
    const CaptureTarget& target_;
    std::FILE* progress_;
    NullAudioOutput& audio_;
    CaptureSink& sink_;
    std::int32_t sampleRate_;
    FrameGrabber& grabber_;
    std::optional<FrameReadback>& readback_;
    CaptureResult& result_;
    std::vector<std::int16_t> samples_;
};

// How the run ended, in words, when it did not finish.
void explainEnd(SteppedRunEnd end, const CaptureTarget& target, CaptureResult& result) {
    if (end == SteppedRunEnd::WindowClosed)
        result.error = "the window was closed during the capture";
    if (target.stop && target.stop->stopSignal() != 0)
        result.error = "the capture was stopped by " + signalName(target.stop->stopSignal());
    if (end == SteppedRunEnd::Finished && result.error.empty()) result.error = scriptErrors(target);
}

} // namespace

bool runCapture(Application& app, SteppedTickSource& ticks, NullAudioOutput& audio,
                const CapturePlan& plan, const std::string& outputDir, std::FILE* progress,
                CaptureResult& result) {
    CaptureTarget target;
    target.path = outputDir;
    return runCapture(app, ticks, audio, plan, target, progress, result);
}

bool runCapture(Application& app, SteppedTickSource& ticks, NullAudioOutput& audio,
                const CapturePlan& plan, const CaptureTarget& target, std::FILE* progress,
                CaptureResult& result) {
    result = CaptureResult{};
    if (ticks.frequency() != plan.rate.numerator) {
        result.error = "the stepped clock does not run at the capture's rate";
        return false;
    }
    // Errors of the script's compilation are known now: nothing is made for such a capture.
    result.error = scriptErrors(target);
    if (!result.error.empty()) return false;
    const std::unique_ptr<CaptureSink> sink = openSink(app, plan, target, result.error);
    if (!sink) return false;

    result.frameTimes.reserve(std::size_t(std::min<std::int64_t>(plan.frames, 1 << 24)));
    std::optional<FrameReadback> readback;
    readback.emplace(sink->queue(), target.overlapReadback);
    FrameGrabber grabber(app.window(), *readback, result, target.container != VideoContainer::None,
                         plan.firstFrame);
    CaptureHooks hooks(plan, target, progress, audio, *sink, app.music().sampleRate(), grabber,
                       readback, result);

    SteppedRun run;
    run.rate = plan.rate;
    // Frame 0 at `from` also when --from is 0 and the script starts later.
    run.from = plan.from;
    run.jump = plan.startOverride != 0;
    run.frames = plan.frames;
    run.unseenFrames = plan.firstFrame;
    run.observer = &grabber;
    const SteppedRunEnd end = runStepped(app, ticks, run, hooks);
    explainEnd(end, target, result);
    // The context is gone by now; a pack buffer still held is gone with it.
    readback.reset();
    // The encoders are behind the loop: a frame of theirs that failed came before whatever
    // stopped the loop, so their reason wins (a signal's excepted). A stop that only they
    // caused still ends ffmpeg the ordinary way, so that its exit status and last words are
    // known.
    std::string finishError;
    const bool finished = sink->finish(result.error.empty(), finishError);
    const bool signalled = target.stop && target.stop->stopSignal() != 0;
    if (!finished && !finishError.empty() && !signalled) result.error = finishError;
    if (!finished && result.error.empty()) result.error = "the encoders stopped";
    const bool ok = end == SteppedRunEnd::Finished && result.error.empty() && finished;
    result.framesWritten = sink->queue().framesDone();
    result.samplesWritten = sink->samplesWritten();
    if (hooks.bar && ok)
        hooks.bar->finish(result.framesWritten, target.path);
    else if (hooks.bar)
        hooks.bar->abandon();
    return ok;
}

int captureCommand(Application& app, SteppedTickSource& ticks, NullAudioOutput& audio,
                   const OfflineOptions& options, const CaptureTarget& target) {
    CapturePlan plan;
    std::string error;
    if (!planCapture(options, app, plan, error)) {
        app.messages().notice(error);
        app.end();
        return kExitOfflineFailed;
    }
    CaptureResult result;
    std::FILE* const progress = options.quiet ? nullptr : app.messages().stream();
    if (!runCapture(app, ticks, audio, plan, target, progress, result)) {
        app.messages().notice(result.error);
        return kExitOfflineFailed;
    }
    if (target.container == VideoContainer::None)
        app.messages().output(ffmpegCommand(target.path, plan.rate, result.width, result.height));
    return kExitOk;
}

} // namespace dp
