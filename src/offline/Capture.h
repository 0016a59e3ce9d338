// Offline capture: the presentation played frame by frame on a stepped clock, into either a
// folder (every frame as OUTDIR/frame-000000.png, frame-000001.png, ... and the music as
// OUTDIR/audio.wav) or one video file with the music in it, encoded by ffmpeg (FfmpegPipe.h).
//
// The prepared application runs its own loop unchanged (begin, frame, end): the timeline, the
// catch-up for a start time given with --from, feedback effects that build on earlier frames.
// Only the clock and the audio output differ from a live run. Frame k is rendered at the clock
// reading from + k / rate (the clock counts rate.numerator ticks per second and moves
// rate.denominator ticks a frame, so no rounding accumulates), and read back from the back
// buffer before the swap. The music plays through the same player into a NullAudioOutput that
// is pulled for exactly the samples between one frame's time and the next: sample
// samplesAt(k) of the sound belongs to frame k, in audio.wav and in a video alike.
//
// The main thread only renders and reads back (FrameReadback.h); PNG encoding runs on worker
// threads and the pipe to ffmpeg on one more (FrameQueue.h), at most a few frames behind. The
// files do not depend on the number of threads.
//
// What is captured: frames from `from` (default: the script's start time) up to, not
// including, `to` (default: the script's duration when it sets one, else the end of the
// music). Failures (nothing to capture, a folder that cannot be written, ffmpeg failing or
// taking nothing, a script with errors, SIGINT or SIGTERM) stop the capture with one line of
// text; PNG frames written until then stay, the sound and a video file are written under a
// temporary name and only take their own names once complete.
#pragma once

#include "app/FrameRate.h"
#include "offline/FfmpegPipe.h"
#include "offline/OfflineOptions.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace dp {

class Application;
class CaptureStop;
class NullAudioOutput;
class SteppedTickSource;

struct CapturePlan {
    FrameRate rate;
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::int64_t frames = 0;
    // A capture in parts (CaptureParts.h): the frames before this one are played without a
    // picture and their sound is dropped; frames and sound are written from here on, the frames
    // under their own numbers.
    std::int64_t firstFrame = 0;
    // What the loop's begin is given: --from when it was given (a live --start, with its
    // catch-up), else 0 (the script's own start time).
    std::int32_t startOverride = 0;
};

// Where and how a capture writes.
struct CaptureTarget {
    // At most this many PNG encoder threads by default: more gain nothing on most disks.
    static constexpr std::int32_t kMaxDefaultThreads = 8;

    // The folder, or the video file.
    std::string path;
    // None: a folder of PNG frames.
    VideoContainer container = VideoContainer::None;
    // Video: the ffmpeg program to run, the encoder's quality, an RGB lossless codec, and
    // whether an existing file may be replaced.
    std::string ffmpeg;
    std::int32_t crf = VideoSettings::kDefaultCrf;
    bool lossless = false;
    bool force = false;
    // PNG encoder threads; 0: one per core, at most kMaxDefaultThreads.
    std::int32_t threads = 0;
    // How the PNG frames are deflated.
    PngCompression png = PngCompression::Zlib;
    // Read back through two pixel-pack buffers where the driver has them.
    bool overlapReadback = true;
    // Video: the sound goes into this WAV file instead of into the video (a part of a capture
    // in parts, whose sound is muxed once all are joined); empty: into the video.
    std::string soundFile;
    // Video: ffmpeg taking nothing for this long fails the capture.
    std::int32_t stallSeconds = OfflineOptions::kDefaultStallSeconds;
    // Where SIGINT and SIGTERM ask to stop, or null (the window's quit request only).
    const CaptureStop* stop = nullptr;
    // The errors the presentation has reported so far; a capture with any fails (null: none
    // are counted).
    std::function<std::int64_t()> errorsReported;
};

struct CaptureResult {
    std::int64_t framesWritten = 0;
    std::int64_t samplesWritten = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The clock reading of every rendered frame.
    std::vector<std::int32_t> frameTimes;
    std::string error;
};

// The end of the loaded music on the presentation clock: a stream plays at its own position,
// a module from its beginning at `moduleStart` (the script's own start, wherever a run
// begins). 0 without music of known length.
std::int32_t musicEndMs(Application& app, std::int32_t moduleStart);

// Works out the frames to capture for a prepared application. False, with the reason, when
// there is nothing to capture.
bool planCapture(const OfflineOptions& options, Application& app, CapturePlan& plan,
                 std::string& error);

// Plays the plan and writes the files of `target` (a folder is made when missing). `ticks`
// must be the application's tick source, running at plan.rate.numerator ticks per second;
// `audio` its audio output. `progress`: where the progress goes, or null for none.
bool runCapture(Application& app, SteppedTickSource& ticks, NullAudioOutput& audio,
                const CapturePlan& plan, const CaptureTarget& target, std::FILE* progress,
                CaptureResult& result);
// A PNG folder with the default threads.
bool runCapture(Application& app, SteppedTickSource& ticks, NullAudioOutput& audio,
                const CapturePlan& plan, const std::string& outputDir, std::FILE* progress,
                CaptureResult& result);

// The target the options name (a script's errors not counted), ffmpeg not yet looked for.
CaptureTarget captureTarget(const OfflineOptions& options);

// What can be known of a video target before anything is rendered: ffmpeg is found (into
// target.ffmpeg) and the file does not exist unless --force. True for a folder.
bool checkCaptureTarget(CaptureTarget& target, std::string& error);

// The CPUs this process may run on (its affinity mask), at least 1.
std::int32_t usableCores();
// The encoder threads `threads` asks for (0: one per usable core, at most kMaxDefaultThreads).
std::int32_t encoderThreads(std::int32_t threads);

// "OUTDIR/frame-000042.png".
std::string captureFramePath(const std::string& outputDir, std::int64_t frame);

// The shell command that joins the frames and the sound into OUTDIR/capture.mp4.
std::string ffmpegCommand(const std::string& outputDir, const FrameRate& rate, std::int32_t width,
                          std::int32_t height);

// --capture from the program entry, with the target checkCaptureTarget accepted: plans, runs,
// says any failure through the reporter and, for a folder, gives the ffmpeg command that joins
// its files as the reporter's output (stdout). Returns the exit status.
int captureCommand(Application& app, SteppedTickSource& ticks, NullAudioOutput& audio,
                   const OfflineOptions& options, const CaptureTarget& target);

} // namespace dp
