// Video export through ffmpeg, run as a separate program: the frames go raw down one pipe (its
// standard input), the music as 16-bit PCM down another (its descriptor 3), and ffmpeg encodes
// and muxes them into one file. ffmpeg is started with an argument vector, never through a
// shell, so nothing in a path can change what runs.
//
// videoContainerOf tells the container from the file name; ffmpegArguments builds the whole
// command for it (codecs, rate, colour tags). FfmpegPipe owns the process and its pipes: the
// video is written by the caller (one frame at a time, in order), the audio is queued and written
// by a thread of its own, so a full audio pipe never holds up the frames and ffmpeg, which reads
// its two inputs in time order, is always fed. Failures come back as one line that ends with
// what ffmpeg printed last.
//
// ffmpeg runs in a process group of its own and dies with the player, however that ends. No
// write to it waits without a way out: the pipes are written with poll, beside a stop
// descriptor (a signal, CaptureStop.h) and a watchdog (no progress of either pipe for the
// stall time fails the capture with that reason).
#pragma once

#include "app/FrameRate.h"
#include "offline/FrameQueue.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dp {

enum class VideoContainer { None, Mp4, Mov, Mkv, Webm };

// By the file name's extension, in any case: .mp4, .mov, .mkv, .webm; None for anything else.
VideoContainer videoContainerOf(std::string_view path);
const char* containerName(VideoContainer container);

struct VideoSettings {
    static constexpr std::int32_t kDefaultCrf = -1;

    VideoContainer container = VideoContainer::None;
    FrameRate rate;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The encoder's constant-rate factor; kDefaultCrf: the container's default.
    std::int32_t crf = kDefaultCrf;
    // An RGB lossless video codec and lossless audio (Matroska only).
    bool lossless = false;
    // 0: no audio track.
    std::int32_t sampleRate = 0;
    std::int32_t channels = 2;
};

// The largest --crf of the container's video codec.
std::int32_t maxCrf(VideoContainer container);

// The H.264 encoder's arguments (filters, codec, quality, colour tags) of an .mp4 or .mov.
std::vector<std::string> h264Arguments(const VideoSettings& settings);

// The sound's codec in the container: AAC, FLAC or Opus.
std::vector<std::string> audioCodecArguments(VideoContainer container);
// ffmpeg's arguments after the program name, writing `output` in the settings' container.
std::vector<std::string> ffmpegArguments(const VideoSettings& settings, const std::string& output);

// The ffmpeg to run: `given` (from --ffmpeg; a name without '/' is searched on PATH) when not
// empty, else "ffmpeg" on PATH. False with a one-line reason when it is missing or cannot be
// run.
bool findFfmpeg(const std::string& given, std::string& program, std::string& error);

class FfmpegPipe {
  public:
    FfmpegPipe() = default;
    // Stops a running ffmpeg as abort does.
    ~FfmpegPipe();
    FfmpegPipe(const FfmpegPipe&) = delete;
    FfmpegPipe& operator=(const FfmpegPipe&) = delete;

    static constexpr std::int32_t kDefaultStallSeconds = 30;

    // Before start: a descriptor that becomes readable when the capture is to stop (-1: none),
    // and how long ffmpeg may take nothing before the capture fails.
    void setLimits(int stopFd, std::int32_t stallSeconds) {
        stopFd_ = stopFd;
        stallSeconds_ = std::max(stallSeconds, 1);
    }
    // Starts `program` with `arguments`; `audio`: open descriptor 3 for the sound.
    bool start(const std::string& program, const std::vector<std::string>& arguments, bool audio,
               std::string& error);
    // One frame, top row first on the pipe. Called from one thread, frames in order.
    bool writeFrame(QueuedFrame& frame, std::string& error);
    // Queues `frames` interleaved frames of sound; never waits for ffmpeg.
    void writeAudio(const std::int16_t* samples, std::int64_t frames, std::int32_t channels);
    // Closes both pipes, waits for ffmpeg and reports how it ended.
    bool finish(std::string& error);
    // Closes the pipes and waits for ffmpeg after a failed capture; its output is not wanted.
    void abort();

    bool running() const { return pid_ > 0; }
    // The last lines ffmpeg printed (complete once finish or abort has returned).
    std::string lastMessage() const;

  private:
    enum class Wrote { Done, Failed, Stopped, Stalled };

    Wrote writeAll(int fd, iovec* pieces, int count);
    std::string failure(Wrote wrote, int problem) const;
    void writeAudioQueue();
    void readMessages();
    void stopThreads();
    void killGroup();
    // `stoppable`: the stop descriptor ends the wait (ffmpeg is then killed).
    bool waitExit(std::string& error, bool stoppable);
    // Why the writing was given up (a stop, a stall), or empty.
    std::string gaveUp() const;

    pid_t pid_ = -1;
    int stopFd_ = -1;
    std::int32_t stallSeconds_ = kDefaultStallSeconds;
    // Milliseconds on the steady clock when either pipe last took bytes.
    std::atomic<std::int64_t> lastProgressMs_{0};
    int videoFd_ = -1;
    int audioFd_ = -1;
    int messagesFd_ = -1;
    // A write to a pipe that ffmpeg has closed must fail with EPIPE, not end the program.
    bool sigpipeSaved_ = false;
    struct sigaction oldSigpipe_ = {};

    std::thread audioWriter_;
    std::thread messageReader_;
    mutable std::mutex mutex_;
    std::condition_variable audioReady_;
    std::deque<std::vector<std::uint8_t>> audioQueue_;
    bool audioClosed_ = false;
    std::string audioError_;
    std::string gaveUp_;
    std::string messages_;
};

} // namespace dp
