// Video capture through ffmpeg and the capture's worker threads: a lossless Matroska file holds
// exactly the PNG capture's pixels and the WAV capture's samples; every container gets its
// codecs and the exact NTSC rate; the PNG bytes do not depend on the number of encoder threads;
// without ffmpeg, or with a file in the way, nothing is rendered or written; an ffmpeg that
// fails stops the capture cleanly. Then the pieces: the frame queue, the overlapped read-back,
// the progress bar.
#include "audio/MusicTestFiles.h"
#include "cli/CommandLine.h"
#include "offline/Capture.h"
#include "offline/CaptureProgress.h"
#include "offline/FfmpegPipe.h"
#include "offline/FrameQueue.h"
#include "offline/FrameReadback.h"
#include "platform/GLStateCache.h"
#include "support/GLRecorder.h"
#include "support/GLTestWindow.h"
#include "support/MessageRecorder.h"
#include "texture/Image.h"

#include "support/OfflineRig.h"
#include "support/RunProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

// Renders a one-second script of 32 by 24 pixels through a hidden window and compares the results
// with each other: video against PNG frames, one encoder thread against eight. ffprobe and ffmpeg
// read the video files back. The fixture writes the script and its music, and capture() builds a
// fresh window and rig for each run. The later tests drive the parts on their own: FrameReadback
// fills buffers taken from a FrameQueue, whose workers pass them to a callback. Tests that lack
// the GL window or the ffmpeg programs they need are skipped.
extern char** environ;

namespace dp {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

using Ran = test::ProgramRun;

// Runs `argv` (argv[0] a path) with stdout and stderr into files of `folder` and `path` as PATH
// (unless null); killed after a minute.
Ran runProgram(const std::vector<std::string>& argv, const fs::path& folder,
               const char* path = nullptr) {
    return test::runProgram(argv, folder, {.path = path});
}

// Looks up either program by name, ffprobe as well as ffmpeg. An empty result means not found; the
// reason is dropped because callers only skip on it.
std::string toolPath(const char* name) {
    std::string program;
    std::string error;
    return findFfmpeg(name, program, error) ? program : std::string();
}

// ffprobe's "key=value" lines of every stream, in order, and of the format.
struct Probe {
    std::vector<std::map<std::string, std::string>> streams;
    std::map<std::string, std::string> format;
};

// With -count_frames ffprobe decodes the streams, so nb_read_frames is a real count and not a
// number from the container's header. nw=0 keeps the section headings that the loop below relies
// on.
Probe probe(const fs::path& file, const fs::path& scratch) {
    const Ran ran =
        runProgram({toolPath("ffprobe"), "-v", "error", "-count_frames", "-show_entries",
                    "stream=codec_type,codec_name,nb_read_frames,r_frame_rate,"
                    "sample_rate:format=duration",
                    "-of", "default=nw=0", file.string()},
                   scratch);
    Probe result;
    // The map that the following key=value lines belong to. It is set again after each
    // emplace_back, since growing the vector moves the maps. Lines before the first heading are
    // ignored while it is null.
    std::map<std::string, std::string>* section = nullptr;
    std::size_t at = 0;
    while (at < ran.out.size()) {
        std::size_t end = ran.out.find('\n', at);
        // The last line may lack its newline; it then ends with the text.
        if (end == std::string::npos) end = ran.out.size();
        const std::string line = ran.out.substr(at, end - at);
        at = end + 1;
        // Closing marks such as [/STREAM] match no heading and hold no equals sign, so they fall
        // through all the branches.
        if (line == "[STREAM]") {
            result.streams.emplace_back();
            section = &result.streams.back();
        } else if (line == "[FORMAT]") {
            section = &result.format;
        } else if (const std::size_t equals = line.find('='); section && equals != line.npos) {
            (*section)[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return result;
}

// The decoded stream `map` ("0:v", "0:a") of `file` as raw bytes: rgb24 frames or s16le samples.
std::vector<std::uint8_t> decoded(const fs::path& file, const char* map, const fs::path& scratch) {
    const fs::path raw = scratch / "decoded.raw";
    // Relies on the "0:v" form: the third character is the stream type.
    const bool video = map[2] == 'v';
    std::vector<std::string> args = {toolPath("ffmpeg"), "-v",   "error", "-y", "-i",
                                     file.string(),      "-map", map};
    if (video)
        args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24"});
    else
        args.insert(args.end(), {"-f", "s16le"});
    // ffmpeg applies options to the next file named, so the output path must follow the format
    // options.
    args.push_back(raw.string());
    const Ran ran = runProgram(args, scratch);
    EXPECT_EQ(ran.status, 0) << ran.err;
    auto bytes = test::readBytes(raw);
    // Pictures and sound share this file name. Removing it keeps a later call whose ffmpeg fails
    // from returning the bytes of an earlier one.
    fs::remove(raw);
    return bytes;
}

// A white band over the lowest quarter of the window, so that the picture is not the same
// upside down. Untextured: texturing is switched off for the quad and back on, as the window's
// state cache has it.
class LowerBandScene final : public Scene {
  public:
    std::int32_t init(std::int32_t, FileSystem*) override { return 0; }
    std::int32_t render(std::int32_t) override {
        // Sets both matrices itself, so the band does not depend on what the scenes before it
        // left. The origin is at the bottom left and both axes run from 0 to 1, so a height of
        // 0.25 covers 6 of the 24 rows.
        gl.MatrixMode(GL_PROJECTION);
        gl.LoadIdentity();
        gl.Ortho(0, 1, 0, 1, -1, 1);
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
        gl.Disable(GL_TEXTURE_2D);
        gl.Color3f(1, 1, 1);
        gl.Begin(GL_QUADS);
        gl.Vertex2f(0, 0);
        gl.Vertex2f(1, 0);
        gl.Vertex2f(1, 0.25f);
        gl.Vertex2f(0, 0.25f);
        gl.End();
        gl.Enable(GL_TEXTURE_2D);
        return 0;
    }
};

std::unique_ptr<Scene> makeLowerBand() {
    return std::make_unique<LowerBandScene>();
}

// Background blue with green sliding in; a clock-coloured scene from 500 ms: every frame
// differs from the one before, and not only in one channel; a band at the bottom throughout.
const char* const kScript = "windowtitle \"video\"\n"
                            "windowsize 32, 24\n"
                            "duration 1000\n"
                            "music \"ramp.wav\", no\n"
                            "declare \"Clear\" \"background\"\n"
                            "setup background \"colorB\" 1.0\n"
                            "show 0 background 0\n"
                            "slide 0 background \"colorG\" 0.0 1.0 1020\n"
                            "declare \"ClockColour\" \"clock\"\n"
                            "show 500 clock 1\n"
                            "timer 500 clock 0\n"
                            "declare \"LowerBand\" \"band\"\n"
                            "show 0 band 2\n";

class VideoCapture : public testing::Test {
  protected:
    void SetUp() override {
        folder.write("script.txt", std::string(kScript));
        folder.write("ramp.wav", test::makeRampWav(44100 * 2));
    }

    // Encoding needs ffmpeg and checking the result needs ffprobe, so one without the other is not
    // enough.
    bool haveFfmpeg() const { return !toolPath("ffmpeg").empty() && !toolPath("ffprobe").empty(); }

    // Captures the script at `fps` into `target`; false (with the reason in `skip`) without GL.
    bool capture(CaptureTarget target, const char* fps, CaptureResult& result) {
        FrameRate rate;
        EXPECT_TRUE(parseFrameRate(fps, rate));
        // Declared before the rig, so the rig is destroyed first, while the window is still there.
        test::HiddenSdlWindow window;
        test::OfflineRig rig(window.hidden, rate.numerator, folder, &messages);
        // The script declares a LowerBand, so the type has to be registered before the script is
        // loaded.
        rig.engine.registry.registerType("LowerBand", &makeLowerBand);
        if (!rig.prepare()) {
            skip = std::string("no GL window: ") + window.sdl.lastError();
            return false;
        }
        CommandLine line;
        // Goes through the real command line parser, so the plan gets the same defaults as a run
        // of the program. The "x" is only there to satisfy the option; the output goes where
        // `target` says.
        std::vector<const char*> args = {"demoplayer", "--capture", "x", "--fps", fps};
        std::string error;
        EXPECT_TRUE(parseCommandLine(int(args.size()), args.data(), line, error)) << error;
        CapturePlan plan;
        EXPECT_TRUE(planCapture(line.offline, *rig.app, plan, error)) << error;
        // A path set by the test is kept, which lets a test put another program in ffmpeg's place.
        // PNG captures get none.
        if (target.container != VideoContainer::None && target.ffmpeg.empty())
            target.ffmpeg = toolPath("ffmpeg");
        // The capture's own success goes to `ok`, apart from the return value, because a failed
        // capture is what some tests are after.
        ok = runCapture(*rig.app, rig.ticks, rig.audio, plan, target, nullptr, result);
        return true;
    }

    // The extension picks the container; a path without a known one, such as "frames", becomes a
    // folder of PNG files with an audio.wav.
    static CaptureTarget targetFor(const fs::path& path) {
        CaptureTarget target;
        target.path = path.string();
        target.container = videoContainerOf(target.path);
        return target;
    }

    test::MessageRecorder messages;
    ScratchFolder folder{"video"};
    // Set only when capture() returns false.
    std::string skip;
    // Outcome of the last runCapture; a capture() that returned false leaves it unchanged.
    bool ok = false;
};

TEST_F(VideoCapture, LosslessMkvHoldsThePngCapturesPixelsAndTheWavsSamples) {
    if (!haveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    const fs::path frames = folder.path / "frames";
    CaptureResult pngs;
    // The PNG capture comes first and serves as the reference for the video.
    if (!capture(targetFor(frames), "10", pngs)) GTEST_SKIP() << skip;
    ASSERT_TRUE(ok) << pngs.error;
    const fs::path file = folder.path / "exact.mkv";
    CaptureTarget target = targetFor(file);
    target.lossless = true;
    CaptureResult video;
    // An assertion and not a skip: the window could be opened a moment ago.
    ASSERT_TRUE(capture(target, "10", video));
    ASSERT_TRUE(ok) << video.error;
    // One second at 10 fps gives the frames at 0 to 900 ms, and one second of sound at 44100 Hz
    // gives 44100 samples.
    EXPECT_EQ(video.framesWritten, 10);
    EXPECT_EQ(video.samplesWritten, 44100);

    // Not const, because operator[] inserts an empty string for a key that ffprobe did not print;
    // the comparison then fails instead of throwing.
    Probe info = probe(file, folder.path);
    ASSERT_EQ(info.streams.size(), 2u);
    EXPECT_EQ(info.streams[0]["codec_type"], "video");
    EXPECT_EQ(info.streams[0]["codec_name"], "ffv1");
    EXPECT_EQ(info.streams[0]["nb_read_frames"], "10");
    EXPECT_EQ(info.streams[0]["r_frame_rate"], "10/1");
    EXPECT_EQ(info.streams[1]["codec_type"], "audio");
    EXPECT_EQ(info.streams[1]["codec_name"], "flac");
    EXPECT_EQ(info.streams[1]["sample_rate"], "44100");
    EXPECT_EQ(info.format["duration"], "1.000000");

    // Frame by frame the PNGs' pixels (the band at the bottom: the right way up).
    const auto last = test::readBytes(captureFramePath(frames.string(), 9));
    const auto band = decodeImage(last.data(), last.size(), messages.layer());
    ASSERT_TRUE(band);
    // Red byte of the first pixel in row 23, the last of 24. It lies in the white band, so a
    // picture stored upside down would fail here and in the next check.
    EXPECT_EQ(band->pixels[(23 * 32) * 3], 255) << "bottom row";
    EXPECT_NE(band->pixels[0], 255) << "top row";
    const auto pixels = decoded(file, "0:v", folder.path);
    // 10 frames of 32 * 24 * 3 = 2304 bytes, 23040 in all. The loop below reads at k * 2304, so
    // the size has to be right before it starts.
    ASSERT_EQ(pixels.size(), 10u * 32 * 24 * 3);
    for (std::int64_t k = 0; k < 10; ++k) {
        const auto png = test::readBytes(captureFramePath(frames.string(), k));
        const auto image = decodeImage(png.data(), png.size(), messages.layer());
        ASSERT_TRUE(image);
        EXPECT_EQ(std::memcmp(pixels.data() + std::size_t(k) * 32 * 24 * 3, image->pixels.get(),
                              32 * 24 * 3),
                  0)
            << "frame " << k;
    }
    // Sample for sample audio.wav.
    const auto wav = test::readBytes(frames / "audio.wav");
    const auto samples = decoded(file, "0:a", folder.path);
    // The decoded samples come without a header, while the WAV file has 44 bytes in front of the
    // same data.
    ASSERT_EQ(samples.size() + 44, wav.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), wav.begin() + 44));
    // Both captures share the recorder, so a message from either of them fails the test.
    for (const auto& m : messages.messages)
        ADD_FAILURE() << m.caption << ": " << m.text;
}

TEST_F(VideoCapture, EveryContainerGetsItsCodecsAndTheExactNtscRate) {
    if (!haveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    struct Case {
        const char* name;
        const char* video;
        const char* audio;
    };
    const Case cases[] = {
        {"a.mp4", "h264", "aac"},
        {"a.mov", "h264", "aac"},
        {"a.mkv", "h264", "flac"},
        {"a.webm", "vp9", "opus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureResult result;
        // The window is the same for all containers, so a first case without GL skips the whole
        // test.
        if (!capture(targetFor(folder.path / c.name), "29.97", result)) GTEST_SKIP() << skip;
        ASSERT_TRUE(ok) << result.error;
        // 1000 ms at 30000/1001: frames 0 to 29 start before the end.
        EXPECT_EQ(result.framesWritten, 30);
        Probe info = probe(folder.path / c.name, folder.path);
        ASSERT_EQ(info.streams.size(), 2u);
        EXPECT_EQ(info.streams[0]["codec_name"], c.video);
        EXPECT_EQ(info.streams[0]["r_frame_rate"], "30000/1001");
        // Frame 29 starts at 967.6 ms and frame 30 would start at 1001 ms, past the end.
        EXPECT_EQ(info.streams[0]["nb_read_frames"], "30");
        EXPECT_EQ(info.streams[1]["codec_name"], c.audio);
    }
}

// Opus's pre-skip does not move the picture or the sound: decoded, both start at 0.
TEST_F(VideoCapture, WebmPictureAndSoundBothStartAtZero) {
    if (!haveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    const fs::path file = folder.path / "start.webm";
    CaptureResult result;
    if (!capture(targetFor(file), "10", result)) GTEST_SKIP() << skip;
    ASSERT_TRUE(ok) << result.error;
    // The read interval stops after two packets, enough to see the first picture and the first
    // sound without decoding the file.
    const Ran ran = runProgram({toolPath("ffprobe"), "-v", "error", "-show_entries",
                                "frame=media_type,pts_time", "-of", "csv", "-read_intervals",
                                "%+#2", file.string()},
                               folder.path);
    EXPECT_NE(ran.out.find("frame,video,0.000000\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("frame,audio,0.000000\n"), std::string::npos) << ran.out;
}

TEST_F(VideoCapture, PngBytesDoNotDependOnTheEncoderThreads) {
    // PNG files are written without ffmpeg, so this test asks only for a window.
    CaptureTarget one = targetFor(folder.path / "one");
    one.threads = 1;
    CaptureTarget eight = targetFor(folder.path / "eight");
    eight.threads = 8;
    CaptureResult first;
    CaptureResult second;
    if (!capture(one, "30", first)) GTEST_SKIP() << skip;
    ASSERT_TRUE(ok) << first.error;
    ASSERT_TRUE(capture(eight, "30", second));
    ASSERT_TRUE(ok) << second.error;
    ASSERT_EQ(first.framesWritten, 30);
    ASSERT_EQ(second.framesWritten, 30);
    for (std::int64_t k = 0; k < 30; ++k) {
        const auto a = test::readBytes(captureFramePath(one.path, k));
        // Two files that both read as empty would compare equal, so one side is checked for
        // content first.
        ASSERT_FALSE(a.empty()) << "frame " << k;
        EXPECT_EQ(a, test::readBytes(captureFramePath(eight.path, k))) << "frame " << k;
    }
    EXPECT_EQ(test::readBytes(folder.path / "one" / "audio.wav"),
              test::readBytes(folder.path / "eight" / "audio.wav"));
}

TEST_F(VideoCapture, AFailingFfmpegStopsTheCaptureAndLeavesNoFile) {
    CaptureTarget target = targetFor(folder.path / "broken.mkv");
    // /bin/false exits with 1 and reads nothing from its input. The capture has to report that
    // exit status and not merely a write that failed. As the path is set, the test also works
    // where no ffmpeg is installed.
    target.ffmpeg = "/bin/false";
    CaptureResult result;
    if (!capture(target, "10", result)) GTEST_SKIP() << skip;
    EXPECT_FALSE(ok);
    EXPECT_NE(result.error.find("ffmpeg failed (exit status 1)"), std::string::npos)
        << result.error;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.path))
        left.push_back(entry.path().filename().string());
    // The order of a directory listing is not defined, so the names are sorted before the
    // comparison. Only the two files from SetUp may be left, which rules out a partial video under
    // any name.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"ramp.wav", "script.txt"}));
}

// The program itself: a video capture that cannot be done ends with status 3 and one line,
// before the window opens, and writes nothing.
TEST_F(VideoCapture, WithoutFfmpegOrWithAFileInTheWayNothingIsWritten) {
    const std::string player = (fs::path(DP_BINARY_DIR) / "demoplayer").string();
    folder.write("taken.mp4", std::string("keep me"));
    struct Case {
        std::vector<std::string> args;
        const char* path;
        std::string message;
    };
    const std::string dir = folder.path.string();
    // `path` replaces PATH for the child, and null leaves it alone. The player is started by its
    // full path, so a useless PATH hides only ffmpeg. In the last case /bin/true can be run, so
    // the file in the way is the one thing left to refuse.
    const Case cases[] = {
        {{"--capture", dir + "/v.mp4"},
         "/nonexistent",
         "demoplayer: ffmpeg is not on PATH; install it (Debian: apt-get install ffmpeg) or give "
         "--ffmpeg PATH\n"},
        {{"--capture", dir + "/v.mkv", "--ffmpeg", dir + "/no-ffmpeg"},
         nullptr,
         "demoplayer: cannot run ffmpeg at '" + dir + "/no-ffmpeg': No such file or directory\n"},
        {{"--capture", dir + "/v.webm", "--ffmpeg", dir},
         nullptr,
         "demoplayer: cannot run ffmpeg at '" + dir + "': not a file\n"},
        {{"--capture", dir + "/taken.mp4", "--ffmpeg", "/bin/true"},
         nullptr,
         "demoplayer: '" + dir + "/taken.mp4' exists; give --force to replace it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> argv = {player};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(dir);
        // The child's output is kept in files of this same folder during the run; the list
        // expected below allows for none of them.
        const Ran ran = runProgram(argv, folder.path, c.path);
        EXPECT_EQ(ran.status, kExitOfflineFailed);
        // The whole of stderr is compared, so a second line of any kind fails.
        EXPECT_EQ(ran.err, c.message);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder.path))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"ramp.wav", "script.txt", "taken.mp4"}));
        EXPECT_EQ(test::fileText(folder.path / "taken.mp4"), "keep me");
    }
}

TEST(FfmpegArguments, RatesAndSizesReachFfmpegExactly) {
    VideoSettings settings;
    settings.container = VideoContainer::Mp4;
    settings.rate.numerator = 30000;
    settings.rate.denominator = 1001;
    settings.width = 33;
    settings.height = 24;
    const auto args = ffmpegArguments(settings, "/out/x y.mp4");
    // The argument after the first occurrence of an option, or an empty string when the option is
    // absent or comes last.
    const auto after = [&](const std::string& option) {
        const auto at = std::find(args.begin(), args.end(), option);
        return at == args.end() || at + 1 == args.end() ? std::string() : *(at + 1);
    };
    EXPECT_EQ(after("-framerate"), "30000/1001");
    // The input keeps its odd width of 33; only the filter brings it to an even size.
    EXPECT_EQ(after("-video_size"), "33x24");
    // An odd side is padded for 4:2:0; no audio input without music.
    EXPECT_EQ(after("-vf").rfind("pad=", 0), 0u);
    EXPECT_EQ(std::count(args.begin(), args.end(), "-i"), 1);
    // The path is one argument, whatever it holds.
    EXPECT_EQ(args.back(), "/out/x y.mp4");
    // The first -f is the one that describes the input, as it stands before the output's options.
    EXPECT_EQ(after("-f"), "rawvideo");
}

// ---- The pieces ---------------------------------------------------------------------------

TEST(FrameQueue, TheEarliestFailureIsReportedAndLaterFramesAreDropped) {
    std::atomic<int> encoded{0};
    // Four workers share six buffers, and every frame from 5 on fails. Frame 6 may well fail
    // before frame 5 does, so the queue has to settle on the lowest index and not on the first
    // failure it hears of.
    FrameQueue queue(4, 6, [&](const QueuedFrame& frame, std::string& error) {
        ++encoded;
        if (frame.index >= 5) {
            error = "frame " + std::to_string(frame.index);
            return false;
        }
        return true;
    });
    std::int64_t submitted = 0;
    for (std::int64_t k = 0; k < 200; ++k) {
        QueuedFrame* frame = queue.acquire();
        // A null buffer means that the queue has failed; it is the renderer's signal to stop.
        if (!frame) break;
        frame->index = k;
        queue.submit(frame);
        ++submitted;
    }
    std::string error;
    EXPECT_FALSE(queue.finish(error));
    EXPECT_EQ(error, "frame 5");
    // Frames 0 to 4 are the unbroken run before the reported failure.
    EXPECT_EQ(queue.framesDone(), 5);
    EXPECT_LT(submitted, 200) << "acquire goes on after a failure";
    EXPECT_LT(encoded.load(), 200);
}

TEST(FrameQueue, TheRendererWaitsWhileEveryBufferIsOut) {
    // One worker and two buffers.
    FrameQueue queue(1, 2, [](const QueuedFrame&, std::string&) { return true; });
    QueuedFrame* a = queue.acquire();
    QueuedFrame* b = queue.acquire();
    ASSERT_TRUE(a && b);
    std::atomic<bool> got{false};
    std::thread third([&] {
        // Blocks here, as both buffers are out, until the worker has finished with the submitted
        // one.
        QueuedFrame* c = queue.acquire();
        got = true;
        queue.release(c);
    });
    // Gives the thread time to get a buffer it should not have. A slow machine can hide such a
    // mistake but cannot make a correct queue fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load()) << "a third buffer was handed out";
    queue.submit(a);
    third.join();
    EXPECT_TRUE(got.load());
    // A released buffer goes back without being encoded, so only `a` counts in framesDone.
    queue.release(b);
    std::string error;
    EXPECT_TRUE(queue.finish(error)) << error;
    EXPECT_EQ(queue.framesDone(), 1);
}

// Encoders give the renderer the cores it wants; a writer that another program waits on keeps
// the renderer's priority.
TEST(FrameQueue, WorkersRunAtThePriorityAskedFor) {
    // -1 is a valid nice value, so an error can be told only from errno, which must be cleared
    // first.
    errno = 0;
    const int renderer = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    for (const auto priority : {FrameQueue::Priority::Lowest, FrameQueue::Priority::Renderer}) {
        // Outside the range of nice values (-20 to 19), so a callback that never ran cannot pass
        // for a result.
        std::atomic<int> seen{-100};
        FrameQueue queue(
            1, 2,
            [&](const QueuedFrame&, std::string&) {
                // On Linux this gives the nice value of the calling thread, here the worker, and
                // not of the whole process.
                seen = ::getpriority(PRIO_PROCESS, 0);
                return true;
            },
            priority);
        queue.submit(queue.acquire());
        std::string error;
        ASSERT_TRUE(queue.finish(error)) << error;
        // 19 is the lowest priority there is. Otherwise the worker must have the value measured on
        // this thread at the start.
        EXPECT_EQ(seen.load(), priority == FrameQueue::Priority::Lowest ? 19 : renderer);
    }
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), renderer) << "the caller's own priority changed";
}

// Two pack buffers under the recorder: each read lands in the bound buffer, and each frame must
// leave the read-back with its own pixels, one frame late, the last one on flush.
struct FakePackBuffers {
    // Name of the bound buffer, and the index into `storage`. Names start at 1 and 0 means none
    // bound, so slot 0 is not used.
    static inline GLuint bound = 0;
    static inline std::uint8_t storage[3][4 * 4 * 3];
    // The byte that the next read paints.
    static inline std::uint8_t next = 1;
};

TEST(FrameReadback, OverlappedFramesArriveInOrderWithTheirOwnPixels) {
    test::GLRecorder recorder;
    // The read-back overlaps its reads only where pack buffers are offered.
    recorder.extensions = "GL_ARB_pixel_buffer_object";
    // Static state outlives the test, so a repeated run has to start from 1 again.
    FakePackBuffers::next = 1;
    // The GL entries are plain function pointers. These lambdas cannot capture anything, which is
    // why their state lives in FakePackBuffers.
    gl.GenBuffers = [](GLsizei n, GLuint* names) {
        for (GLsizei i = 0; i < n; ++i)
            names[i] = GLuint(i + 1);
    };
    gl.BindBuffer = [](GLenum, GLuint name) { FakePackBuffers::bound = name; };
    gl.ReadPixels = [](GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid* target) {
        // Frame n paints every byte n.
        auto* into = FakePackBuffers::bound ? FakePackBuffers::storage[FakePackBuffers::bound]
                                            : static_cast<std::uint8_t*>(target);
        std::memset(into, FakePackBuffers::next++, sizeof FakePackBuffers::storage[0]);
    };
    gl.MapBuffer = [](GLenum, GLenum) -> void* {
        // Hands out the storage itself, not a copy. If the read-back mapped a buffer only after
        // reading the next frame into it, the wrong bytes would show.
        return FakePackBuffers::storage[FakePackBuffers::bound];
    };
    gl.UnmapBuffer = [](GLenum) -> GLboolean { return GL_TRUE; };

    std::mutex mutex;
    std::vector<std::pair<std::int64_t, int>> seen;
    // A single worker, so `seen` has the order in which the frames were submitted.
    FrameQueue queue(1, 3, [&](const QueuedFrame& frame, std::string&) {
        std::lock_guard lock(mutex);
        seen.emplace_back(frame.index, frame.pixels.front());
        // First and last byte must agree, or the frame is a mixture of two reads; returning false
        // then fails the queue.
        return frame.pixels.front() == frame.pixels.back();
    });
    {
        FrameReadback readback(queue, true);
        ASSERT_TRUE(readback.overlapping());
        for (std::int64_t k = 0; k < 5; ++k)
            ASSERT_TRUE(readback.read(k, 4, 4));
        // The last frame is still in its pack buffer, because each read delivers the frame before
        // it.
        ASSERT_TRUE(readback.flush());
    }
    std::string error;
    ASSERT_TRUE(queue.finish(error));
    // Frame k was painted with k + 1, so a frame paired with its neighbour's pixels shows up as a
    // wrong pair.
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::int64_t, int>>{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}));
    // The read-back's destructor, run at the end of the block above, gives back its buffers in one
    // call.
    EXPECT_EQ(recorder.count("glDeleteBuffers"), 1);
}

// On a real context: whichever way the read-back takes (the pack buffers on a GPU, a straight
// read elsewhere), each frame reaches the queue with the back buffer's own pixels the right way
// up, and the scenes' GL state is as they left it.
// With the capture's window, whose alpha channel makes the read-back a copy of four bytes a
// pixel, the encoders get the same RGB.
class RealReadback : public testing::TestWithParam<bool> {};

TEST_P(RealReadback, FramesKeepTheirPixelsAndTheStateTheScenesLeft) {
    GLStateCache glState;
    test::GLTestWindow window(
        40, 30, glState, [] {}, GetParam());
    if (!window.ok()) GTEST_SKIP() << window.skipReason();
    window.applyStartState();
    const int w = window.width();
    const int h = window.height();

    std::mutex mutex;
    std::map<std::int64_t, std::vector<std::uint8_t>> got;
    std::atomic<int> fourBytes{0};
    // The frame is not const here: makeRgb changes it in place.
    FrameQueue queue(2, 4, [&](QueuedFrame& frame, std::string&) {
        // Counted before makeRgb, while the frame still has the layout in which it was read.
        if (frame.bytesPerPixel == 4) ++fourBytes;
        frame.makeRgb();
        std::vector<std::uint8_t> rows;
        for (std::int32_t y = 0; y < frame.height; ++y)
            rows.insert(rows.end(), frame.rgbTopRow(y), frame.rgbTopRow(y) + frame.width * 3);
        // Two workers write to the map. Each builds its rows on its own and holds the lock only to
        // store them.
        std::lock_guard lock(mutex);
        got[frame.index] = std::move(rows);
        return true;
    });
    std::vector<std::vector<std::uint8_t>> drawn;
    {
        // The block ends the read-back while the window's context is still current, before the
        // queue is finished.
        FrameReadback readback(queue, true);
        GLuint texture = 0;
        gl.GenTextures(1, &texture);
        // Stays bound during the reads as a mark: a read-back that uses textures of its own has to
        // put this one back.
        gl.BindTexture(GL_TEXTURE_2D, texture);
        for (std::int64_t k = 0; k < 3; ++k) {
            // A corner of its own colour in every frame, so that rows and frames cannot be
            // mistaken for each other; the scene leaves the scissor test on.
            gl.Disable(GL_SCISSOR_TEST);
            gl.ClearColor(0.1f * float(k), 0.2f, 0.3f, 1);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            gl.Enable(GL_SCISSOR_TEST);
            // GL counts rows from the bottom, so h - 7 puts the patch at the top edge. It moves
            // one pixel to the right with each frame.
            gl.Scissor(GLint(k), h - 7, 9, 7);
            gl.ClearColor(1, 0.5f, 0.25f * float(k), 1);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            // The reference is read directly from the back buffer, three bytes a pixel with the
            // bottom row first, and turned over below to match the queue's rows.
            const std::vector<std::uint8_t> bottomFirst = window.readAll();
            std::vector<std::uint8_t> topFirst;
            for (int y = h - 1; y >= 0; --y)
                topFirst.insert(topFirst.end(), bottomFirst.begin() + std::ptrdiff_t(y * w * 3),
                                bottomFirst.begin() + std::ptrdiff_t((y + 1) * w * 3));
            drawn.push_back(topFirst);
            // Has to come before the swap, after which the content of the back buffer is
            // undefined.
            ASSERT_TRUE(readback.read(k, w, h)) << readback.error();
            EXPECT_TRUE(gl.IsEnabled(GL_SCISSOR_TEST));
            GLint bound = -1;
            gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            EXPECT_EQ(bound, GLint(texture));
            gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
            // Zero is the window itself. A framebuffer left bound would send the next scene's
            // drawing elsewhere.
            EXPECT_EQ(bound, 0);
            gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
            EXPECT_EQ(bound, 0);
            window.swap();
        }
        ASSERT_TRUE(readback.flush()) << readback.error();
        gl.Disable(GL_SCISSOR_TEST);
        gl.DeleteTextures(1, &texture);
        EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
    }
    std::string error;
    ASSERT_TRUE(queue.finish(error)) << error;
    ASSERT_EQ(got.size(), 3u);
    // Compared inside EXPECT_TRUE, so a mismatch prints the frame number and not thousands of
    // bytes.
    for (std::int64_t k = 0; k < 3; ++k)
        EXPECT_TRUE(got[k] == drawn[std::size_t(k)]) << "frame " << k;
    // With 8 alpha bits all three frames must have come as four bytes a pixel, otherwise none. The
    // bits the window really got decide this, not the parameter asked for.
    EXPECT_EQ(fourBytes.load(), window.alphaBits() == 8 ? 3 : 0);
}

INSTANTIATE_TEST_SUITE_P(FrameReadback, RealReadback, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "CaptureWindow" : "PlainWindow";
                         });

// Four-byte frames (B, G, R, unused, bottom row first) become RGB rows top first; RGB frames
// are their own rows.
TEST(QueuedFrame, FourBytePixelsBecomeRgbRowsTopFirst) {
    QueuedFrame frame;
    frame.width = 3;
    frame.height = 2;
    frame.bytesPerPixel = 4;
    // Bottom row, then top row.
    frame.pixels = {3,  2,  1,  0, 6,  5,  4,  0, 9,  8,  7,  0,
                    30, 20, 10, 0, 60, 50, 40, 0, 90, 80, 70, 0};
    // The stored pixel 30, 20, 10, 0 becomes 10, 20, 30: blue and red change places and the fourth
    // byte goes.
    frame.makeRgb();
    const std::vector<std::uint8_t> top(frame.rgbTopRow(0), frame.rgbTopRow(0) + 9);
    const std::vector<std::uint8_t> bottom(frame.rgbTopRow(1), frame.rgbTopRow(1) + 9);
    EXPECT_EQ(top, (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(bottom, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    QueuedFrame rgb;
    rgb.width = 1;
    rgb.height = 2;
    // bytesPerPixel is left at its default, so these six bytes are two RGB rows of one pixel.
    rgb.pixels = {1, 2, 3, 4, 5, 6};
    rgb.makeRgb();
    // The top row is the second one stored, three bytes in. Comparing pointers shows that the rows
    // are read in place, without a copy.
    EXPECT_EQ(rgb.rgbTopRow(0), rgb.pixels.data() + 3);
}

TEST(CaptureProgress, TheBarTellsFramesRateAndTimeLeft) {
    struct Case {
        std::int64_t done;
        std::int64_t total;
        double seconds;
        const char* text;
    };
    // In the second case 120 of 600 frames fill 4 of 20 cells; 120 / 2.5 s is 48 fps, and the
    // other 480 frames take 10 s. Elapsed time is cut, not rounded: 2.5 s shows as 0:02. Without a
    // finished frame there is no rate, so the time left stays open. In the last case 359999 s are
    // left, which is 99:59:59. The count is padded to the width of the total, so the bar's text
    // does not shift.
    const Case cases[] = {
        {0, 600, 0.0,
         "capture [....................]   0/600 frames  0.0 fps  0:00 elapsed  -:-- left"},
        {120, 600, 2.5,
         "capture [####................] 120/600 frames  48.0 fps  0:02 elapsed  0:10 left"},
        {600, 600, 12.0,
         "capture [####################] 600/600 frames  50.0 fps  0:12 elapsed  0:00 left"},
        {1, 360000, 1.0,
         "capture [....................]      1/360000 frames  1.0 fps  0:01 elapsed  99:59:59 "
         "left"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progressBarText(c.done, c.total, c.seconds), c.text);
    // Hours appear only from 3600 seconds on; below that the minutes lead, even when they are 0.
    EXPECT_EQ(clockText(3600), "1:00:00");
    EXPECT_EQ(clockText(59), "0:59");
}

TEST(CaptureProgress, OnlyATerminalGetsTheBarElseOneClosingLine) {
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "log");
        std::FILE* stream = std::tmpfile();
        ASSERT_TRUE(stream);
        CaptureProgress progress(stream, terminal, 3);
        for (std::int64_t done = 1; done <= 3; ++done)
            progress.update(done);
        progress.finish(3, "out.mkv");
        std::rewind(stream);
        std::string text;
        for (int c = 0; (c = std::fgetc(stream)) != EOF;)
            text += char(c);
        std::fclose(stream);
        const std::string closing = "capture: 3 frames in ";
        if (terminal) {
            // The first update draws at once; the closing line replaces the bar.
            EXPECT_EQ(text.rfind("\rcapture [######", 0), 0u) << text;
            // The carriage return goes back to the start of the line and the escape sequence
            // clears it to the end, so no rest of a longer bar stays behind the closing line.
            EXPECT_NE(text.find("\r\x1b[K" + closing), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.rfind(closing, 0), 0u) << text;
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
            EXPECT_EQ(text.find('\r'), std::string::npos) << text;
        }
        // The rate in front of this depends on the machine, so only the text after the number is
        // compared.
        EXPECT_NE(text.find("frames/s) -> out.mkv\n"), std::string::npos) << text;
    }
}

} // namespace
} // namespace dp
