// Offline capture: exact frame and sample positions for fractional rates, the command-line
// options, where a capture ends, the files it writes, and a real capture of a short script
// (pixels of chosen frames, the sound against the positioned stream, a rerun byte for byte,
// and the catch-up of a later start).
#include "offline/Capture.h"
#include "audio/MusicDecoder.h"
#include "audio/MusicTestFiles.h"
#include "cli/CommandLine.h"
#include "offline/FfmpegPipe.h"
#include "offline/FrameBudget.h"
#include "offline/FrameWriter.h"
#include "support/GLRecorder.h"
#include "support/MessageRecorder.h"
#include "texture/Image.h"

#include "support/OfflineRig.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <cstring>
#include <span>

namespace dp {
namespace {

using test::ScratchFolder;

// Sets the fields directly, past parseFrameRate, so the fraction stays as given: 2997/100 remains
// distinct from the 30000/1001 that the text "29.97" parses to.
FrameRate rate(std::int64_t numerator, std::int64_t denominator) {
    FrameRate r;
    r.numerator = numerator;
    r.denominator = denominator;
    return r;
}

// Each row goes through parseFrameRate alone. An accepted rate must come out in lowest terms, such
// as "60/2" as 30/1 and "12.48" (1248/100) as 312/25.
TEST(FrameRate, ParsesWholeDecimalAndFractionalRates) {
    // The numerator and denominator of a refused row are placeholders; the loop leaves such a row
    // before comparing them.
    struct Case {
        const char* text;
        bool ok;
        std::int64_t numerator;
        std::int64_t denominator;
    };
    // The upper limit is 1000 frames/s and applies to the value, not to the numerator:
    // "30000/1001" passes, while "2001/2" (1000.5) and "1001" are refused.
    const Case cases[] = {
        {"10", true, 10, 1},
        // The NTSC rates as people write them mean N * 1000 / 1001; other decimals are exact.
        {"29.97", true, 30000, 1001},
        {"23.976", true, 24000, 1001},
        {"23.98", true, 24000, 1001},
        {"59.94", true, 60000, 1001},
        {"119.88", true, 120000, 1001},
        {"29.970", true, 30000, 1001},
        {"2997/100", true, 2997, 100},
        {"29.971", true, 29971, 1000},
        {"29.9", true, 299, 10},
        {"12.48", true, 312, 25},
        {"25.0", true, 25, 1},
        {"30000/1001", true, 30000, 1001},
        {"60/2", true, 30, 1},
        {"0.5", true, 1, 2},
        {"1000", true, 1000, 1},
        {"0", false, 0, 0},
        {"0/5", false, 0, 0},
        {"5/0", false, 0, 0},
        {"1001", false, 0, 0},
        {"2001/2", false, 0, 0},
        {"", false, 0, 0},
        {"29.", false, 0, 0},
        {".5", false, 0, 0},
        {"29.9700001", false, 0, 0},
        {"-30", false, 0, 0},
        {"30fps", false, 0, 0},
        {"1e3", false, 0, 0},
        {"30/1/2", false, 0, 0},
        {"99999999999999999999", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No accepted row has the numerator 7, so this start value shows whether the parser
        // touched its output.
        FrameRate r = rate(7, 7);
        ASSERT_EQ(parseFrameRate(c.text, r), c.ok);
        if (!c.ok) {
            EXPECT_EQ(r.numerator, 7) << "a refused rate leaves the old one";
            continue;
        }
        EXPECT_EQ(r.numerator, c.numerator);
        EXPECT_EQ(r.denominator, c.denominator);
    }
}

// Positions must be worked out from the frame number in one step and then rounded down. Adding up
// rounded frame lengths would lose a little at each frame, and sound and picture would part over a
// long capture.
TEST(FrameRate, FractionalRatesAccumulateWithoutDrift) {
    // Frame k starts at k * 100000 / 2997 ms, so frame 1 at 33.37 gives 33, frame 2 at 66.73 gives
    // 66 and frame 3 at 100.1 gives 100. The steps are therefore 33 or 34 ms long.
    const FrameRate ntsc = rate(2997, 100);
    const std::int64_t expectedMs[] = {0, 33, 66, 100, 133, 166, 200, 233, 266, 300};
    for (std::int64_t k = 0; k < 10; ++k)
        EXPECT_EQ(ntsc.millisecondsAt(k), expectedMs[k]) << k;
    // 2997 frames are exactly 100 s, and 2997 * 3600 frames exactly 100 hours.
    EXPECT_EQ(ntsc.millisecondsAt(2997), 100000);
    // The product is 10789200 frames, and in milliseconds it is multiplied further, which is why
    // the positions need 64-bit arithmetic.
    EXPECT_EQ(ntsc.millisecondsAt(2997 * 3600), 360000000);
    // One frame earlier is 33.37 ms less, 359999966.63, and again the fraction is dropped.
    EXPECT_EQ(ntsc.millisecondsAt(2997 * 3600 - 1), 359999966);
    EXPECT_EQ(ntsc.samplesAt(2997, 44100), 4410000);
    EXPECT_EQ(ntsc.samplesAt(1, 44100), 1471); // 1471.47... rounded down
    EXPECT_EQ(ntsc.samplesAt(2, 44100), 2942);
    // The exact value is 4414.41. Three times the rounded 1471 would give 4413, so this line tells
    // exact positions from a running sum.
    EXPECT_EQ(ntsc.samplesAt(3, 44100), 4414);

    // Frames that start before the end: a frame exactly at the end is not one of them.
    EXPECT_EQ(ntsc.framesIn(1000), 30);
    EXPECT_EQ(ntsc.framesIn(1001), 30); // frame 30 starts at 1001.001 ms
    EXPECT_EQ(ntsc.framesIn(1002), 31);
    EXPECT_EQ(ntsc.framesIn(0), 0);
    // At 10 frames/s frame 10 starts at exactly 1000 ms and is left out; one millisecond more lets
    // it in.
    EXPECT_EQ(rate(10, 1).framesIn(1000), 10);
    EXPECT_EQ(rate(10, 1).framesIn(1001), 11);

    // 30000 frames of 1001/30000 s last exactly 1001 s, which gives whole numbers for both the
    // milliseconds and the samples at 48000 Hz.
    const FrameRate film = rate(30000, 1001);
    EXPECT_EQ(film.millisecondsAt(30000), 1001000);
    EXPECT_EQ(film.samplesAt(30000, 48000), 48048000);
    // Ticks are the frame number times the denominator, 3 * 1001. Counted in units of 1/30000 s a
    // frame position is a whole number and needs no rounding.
    EXPECT_EQ(film.ticksAt(3), 3003);
    EXPECT_EQ(film.text(), "30000/1001");
    // A denominator of 1 is left out of the text.
    EXPECT_EQ(rate(60, 1).text(), "60");
}

// Puts a program name in front, as argv[0] would hold it, and passes the rest to parseCommandLine.
// The list is taken by value, so the insertion doesn't touch the caller's row.
bool parseArgs(std::vector<const char*> args, CommandLine& out, std::string& error) {
    args.insert(args.begin(), "demoplayer");
    return parseCommandLine(int(args.size()), args.data(), out, error);
}

TEST(CaptureOptions, CommandLinesOfTheOfflineRuns) {
    CommandLine out;
    std::string error;
    // Mixes the two spellings of a value, "--from=500" and "--to 2500", and ends with the
    // presentation's folder, which belongs to no option.
    ASSERT_TRUE(parseArgs({"--capture", "out", "--fps", "29.97", "--from=500", "--to", "2500",
                           "--size", "320x200", "--quiet", "demo"},
                          out, error))
        << error;
    EXPECT_EQ(out.offline.mode, OfflineMode::Capture);
    EXPECT_EQ(out.offline.outputDir, "out");
    EXPECT_EQ(out.offline.rate.numerator, 30000);
    EXPECT_EQ(out.offline.rate.denominator, 1001);
    // A separate flag is needed because a start of 0 ms is a valid request: without the flag it
    // could not be told from a missing --from, which leaves the start to the script.
    EXPECT_TRUE(out.offline.fromGiven);
    EXPECT_EQ(out.offline.fromMs, 500);
    EXPECT_EQ(out.offline.toMs, 2500);
    EXPECT_EQ(out.offline.width, 320);
    EXPECT_EQ(out.offline.height, 200);
    EXPECT_TRUE(out.offline.quiet);
    EXPECT_EQ(out.directory, "demo");

    CommandLine bench;
    ASSERT_TRUE(
        parseArgs({"--benchmark", "--frames", "50", "--json", "--size=64x48"}, bench, error))
        << error;
    EXPECT_EQ(bench.offline.mode, OfflineMode::Benchmark);
    EXPECT_EQ(bench.offline.frames, 50);
    EXPECT_TRUE(bench.offline.json);
    // No --fps was given, so this is the default rate.
    EXPECT_EQ(bench.offline.rate.numerator, 60);

    CommandLine live;
    ASSERT_TRUE(parseArgs({"--start", "100"}, live, error));
    // An ordinary run must leave the offline mode at None, even with a start time.
    EXPECT_EQ(live.offline.mode, OfflineMode::None);

    CommandLine video;
    ASSERT_TRUE(parseArgs(
        {"--capture", "out.MKV", "--lossless", "--ffmpeg", "/opt/ff", "--force", "--threads=3"},
        video, error))
        << error;
    // The extension is matched without regard to case: "out.MKV" is a Matroska video.
    EXPECT_EQ(videoContainerOf(video.offline.outputDir), VideoContainer::Mkv);
    EXPECT_TRUE(video.offline.lossless);
    EXPECT_EQ(video.offline.ffmpeg, "/opt/ff");
    EXPECT_TRUE(video.offline.force);
    EXPECT_EQ(video.offline.threads, 3);
    CommandLine webm;
    ASSERT_TRUE(
        parseArgs({"--capture", "a.webm", "--crf", "63", "--stall-timeout", "5"}, webm, error))
        << error;
    // 63 is the highest quality number and valid for .webm; the other containers stop at 51, as
    // the refused .mov row below shows.
    EXPECT_EQ(webm.offline.crf, 63);
    EXPECT_EQ(webm.offline.stallSeconds, 5);
    // The parsed value must also reach the CaptureTarget that the capture works with, not just the
    // options.
    EXPECT_EQ(captureTarget(webm.offline).stallSeconds, 5);
    // Folders: no extension, or a name ending in '/' whatever it holds.
    for (const char* folder : {"frames", "my.clips/frames", "out.avi/", ".", "../shots"}) {
        // Dots in a parent folder, as in "my.clips/frames", or in "." and "../shots" don't count
        // as an extension.
        CommandLine line;
        EXPECT_TRUE(parseArgs({"--capture", folder, "--ignore-errors"}, line, error))
            << folder << ": " << error;
        EXPECT_TRUE(line.offline.ignoreErrors);
        // With no PNG option given, the frames are compressed with zlib.
        EXPECT_EQ(captureTarget(line.offline).png, PngCompression::Zlib);
        EXPECT_EQ(videoContainerOf(line.offline.outputDir), VideoContainer::None);
    }
    // Pairs of arguments and the compression they must select. "--fast-png" is another way to ask
    // for "none", and when an option is repeated the last one counts.
    const std::pair<std::vector<const char*>, PngCompression> deflates[] = {
        {{"--png-deflate", "isal"}, PngCompression::Isal},
        {{"--png-deflate=zlib"}, PngCompression::Zlib},
        {{"--png-deflate", "none"}, PngCompression::Stored},
        {{"--fast-png"}, PngCompression::Stored},
        {{"--png-deflate", "none", "--png-deflate", "zlib"}, PngCompression::Zlib},
    };
    for (const auto& [args, kind] : deflates) {
        // Starts from a folder target, since the PNG options are refused for a video file.
        std::vector<const char*> all = {"--capture", "frames"};
        all.insert(all.end(), args.begin(), args.end());
        CommandLine line;
        ASSERT_TRUE(parseArgs(all, line, error)) << args[0] << ": " << error;
        EXPECT_EQ(captureTarget(line.offline).png, kind) << args[0];
    }

    // The message is compared whole, so a change of wording in the parser needs the same change
    // here.
    struct Bad {
        std::vector<const char*> args;
        const char* error;
    };
    // Some rows are wrong in themselves (a frame rate of 0), others just in combination. "--crf
    // 64" is outside the range of all containers, while "--crf 52" is refused because the file is
    // a .mov. "--from 900 --to 900" fails because an empty range has no frame.
    const Bad bad[] = {
        {{"--capture"}, "option '--capture' needs a value; try 'demoplayer --help'"},
        {{"--capture="}, "option '--capture' needs an output folder"},
        {{"--capture", "o", "--fps", "0"},
         "option '--fps' needs a frame rate such as 30, 29.97 or 30000/1001 (at most 1000), not "
         "'0'"},
        {{"--capture", "o", "--to", "-5"},
         "option '--to' needs a time in milliseconds from 0 to 2147483647, not '-5'"},
        {{"--capture", "o", "--size", "640"},
         "option '--size' needs WIDTHxHEIGHT, each 1 to 16384, not '640'"},
        {{"--capture", "o", "--size", "0x480"},
         "option '--size' needs WIDTHxHEIGHT, each 1 to 16384, not '0x480'"},
        {{"--benchmark", "--frames", "0"},
         "option '--frames' needs a frame count from 1 to 2147483647, not '0'"},
        {{"--benchmark=yes"}, "option '--benchmark' takes no value; try 'demoplayer --help'"},
        {{"--fps", "30"}, "option '--fps' needs --capture or --benchmark"},
        {{"--benchmark", "--to", "100"}, "option '--to' needs --capture"},
        {{"--quiet"}, "option '--quiet' needs --capture"},
        {{"--capture", "o", "--json"}, "option '--json' needs --benchmark"},
        {{"--frames", "5"}, "option '--frames' needs --benchmark"},
        {{"--capture", "o", "--start", "100"},
         "option '--start' is for a live run; give --from with --capture or --benchmark"},
        {{"--capture", "o", "--from", "900", "--to", "900"},
         "option '--to' (900 ms) must lie after '--from' (900 ms)"},
        {{"--capture", "o", "--crf", "20"},
         "option '--crf' needs --capture with a video file (.mp4, .mkv, .webm or .mov)"},
        {{"--benchmark", "--force"},
         "option '--force' needs --capture with a video file (.mp4, .mkv, .webm or .mov)"},
        {{"--capture", "o.mp4/", "--ffmpeg", "/usr/bin/ffmpeg"},
         "option '--ffmpeg' needs --capture with a video file (.mp4, .mkv, .webm or .mov)"},
        {{"--capture", "o.mp4.d"},
         "option '--capture' needs a folder (a name without an extension, or one ending in '/') "
         "or a video file ending in .mp4, .mov, .mkv or .webm, not 'o.mp4.d'"},
        {{"--capture", "out.avi"},
         "option '--capture' needs a folder (a name without an extension, or one ending in '/') "
         "or a video file ending in .mp4, .mov, .mkv or .webm, not 'out.avi'"},
        {{"--capture", "/tmp/clips/out.GIF"},
         "option '--capture' needs a folder (a name without an extension, or one ending in '/') "
         "or a video file ending in .mp4, .mov, .mkv or .webm, not '/tmp/clips/out.GIF'"},
        {{"--capture", "o", "--benchmark"},
         "options '--capture' and '--benchmark' exclude each other"},
        {{"--benchmark", "--capture", "o"},
         "options '--capture' and '--benchmark' exclude each other"},
        {{"--benchmark", "--ignore-errors"}, "option '--ignore-errors' needs --capture"},
        {{"--capture", "o.mkv", "--fast-png"}, "option '--fast-png' needs --capture with a folder"},
        {{"--capture", "o.mp4", "--png-deflate", "zlib"},
         "option '--png-deflate' needs --capture with a folder"},
        {{"--capture", "o", "--png-deflate", "fast"},
         "option '--png-deflate' needs isal, zlib or none, not 'fast'"},
        {{"--benchmark", "--fast-png"}, "option '--fast-png' needs --capture with a folder"},
        {{"--capture", "o", "--stall-timeout", "5"},
         "option '--stall-timeout' needs --capture with a video file (.mp4, .mkv, .webm or .mov)"},
        {{"--capture", "o.mp4", "--stall-timeout", "0"},
         "option '--stall-timeout' needs seconds from 1 to 3600, not '0'"},
        {{"--capture", "o.mkv", "--ffmpeg="}, "option '--ffmpeg' needs the path of ffmpeg"},
        {{"--capture", "o.mp4", "--lossless"}, "option '--lossless' needs a .mkv file"},
        {{"--capture", "o.mkv", "--lossless", "--crf", "0"},
         "options '--lossless' and '--crf' exclude each other"},
        {{"--capture", "o.mov", "--crf", "52"}, "option '--crf' goes up to 51 for .mov, not 52"},
        {{"--capture", "o.webm", "--crf", "64"},
         "option '--crf' needs a quality from 0 (best) to 51 (63 for .webm), not '64'"},
        {{"--capture", "o", "--threads", "0"},
         "option '--threads' needs a thread count from 1 to 64, not '0'"},
        {{"--benchmark", "--threads", "2"}, "option '--threads' needs --capture"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.args[0]);
        CommandLine line;
        // Fresh for each row, so a message left from the row before cannot satisfy the comparison.
        std::string message;
        EXPECT_FALSE(parseArgs(b.args, line, message));
        EXPECT_EQ(message, b.error);
    }
    // Options that the parser accepts must also be found in the help; a new option needs an entry
    // in this list to be checked.
    for (const char* option :
         {"--capture OUTDIR", "--capture FILE.mp4", "--benchmark", "--fps N", "--from MS",
          "--to MS", "--size WxH", "--quiet", "--frames N", "--json", "--threads N", "--crf N",
          "--lossless", "--ffmpeg PATH", "--force", "--ignore-errors", "--stall-timeout S",
          "--fast-png", "--png-deflate KIND"})
        EXPECT_NE(std::string(helpText()).find(option), std::string::npos) << option;
}

// The default encoders count the CPUs the process may run on, not the machine's.
TEST(CaptureThreads, DefaultEncodersFollowTheAffinityMask) {
    // The mask as the test found it. It is the source of the CPU numbers below and is what gets
    // put back at the end.
    cpu_set_t allowed;
    // A PID of 0 means the calling thread, here and in sched_setaffinity.
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // The allowed CPUs need not start at 0 or follow each other, as under taskset or in a
    // container, so their numbers are gathered rather than assumed.
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    EXPECT_EQ(usableCores(), int(cpus.size()));
    for (std::size_t count : {std::size_t(1), std::size_t(2)}) {
        // With a single usable CPU the mask of two cannot be built, and that round is left out.
        if (cpus.size() < count) continue;
        cpu_set_t fewer;
        // A local cpu_set_t starts with undefined bits; it must be cleared before CPUs are added.
        CPU_ZERO(&fewer);
        for (std::size_t i = 0; i < count; ++i)
            CPU_SET(cpus[i], &fewer);
        // This thread only; the mask goes back below.
        ASSERT_EQ(sched_setaffinity(0, sizeof fewer, &fewer), 0);
        EXPECT_EQ(usableCores(), int(count));
        // An argument of 0 stands for "no --threads given": the count then follows the usable
        // CPUs.
        EXPECT_EQ(encoderThreads(0), int(count));
        EXPECT_EQ(encoderThreads(5), 5) << "--threads wins";
    }
    // Later tests in this process would otherwise run on the narrowed mask, and the check below
    // would see at most two CPUs.
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    // On a machine with many CPUs the default stops at kMaxDefaultThreads; an explicit --threads
    // is not what this cap is for.
    EXPECT_EQ(encoderThreads(0), std::min(int(cpus.size()), CaptureTarget::kMaxDefaultThreads));
}

// A size is refused before anything of it is made, with the numbers; the limit counts the
// frame buffers the run keeps.
TEST(CaptureSize, SizesBeyondTheMemoryBudgetAreRefusedWithTheNumbers) {
    struct Case {
        std::vector<const char*> args;
        const char* error; // null: accepted
    };
    // The need is width * height * (16 + 10 * buffers). For 8192x8192 with 4 buffers that is
    // 67108864 * 56 bytes = 3584 MiB. For 7680x4320 with 10 buffers it is 33177600 * 116 bytes =
    // 3670.3 MiB, shown rounded up as 3671. A benchmark counts no buffers, just the 16 bytes.
    const Case cases[] = {
        {{"--benchmark", "--size", "3840x2160"}, nullptr},
        {{"--capture", "o", "--size", "3840x2160", "--threads", "8"}, nullptr},
        {{"--capture", "o.mkv", "--size", "7680x4320"}, nullptr},
        {{"--benchmark", "--size", "16384x16384"},
         "--size 16384x16384 needs about 4096 MiB for its pictures (16 bytes a pixel in the "
         "driver), more than the 3072 MiB an offline run may take"},
        {{"--capture", "o.mp4", "--size", "8192x8192"},
         "--size 8192x8192 needs about 3584 MiB for its pictures (16 bytes a pixel in the driver "
         "and 10 in each of 4 frame buffers), more than the 3072 MiB an offline run may take"},
        {{"--capture", "o", "--size", "7680x4320", "--threads", "8"},
         "--size 7680x4320 needs about 3671 MiB for its pictures (16 bytes a pixel in the driver "
         "and 10 in each of 10 frame buffers), more than the 3072 MiB an offline run may take; "
         "fewer --threads keep fewer frames"},
        {{"--capture", "o", "--size", "7680x4320", "--threads", "2"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        CommandLine line;
        std::string error;
        // All these sizes are within the parser's limit of 16384 a side, so parsing succeeds and
        // the refusal has to come from checkFrameBudget.
        ASSERT_TRUE(parseArgs(c.args, line, error)) << error;
        EXPECT_EQ(checkFrameBudget(line.offline, error), c.error == nullptr);
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
    }
}

// The command printed for a folder converts and tags colours as a captured .mp4 does.
TEST(CaptureFolder, FfmpegCommandUsesTheVideoCapturesColours) {
    FrameRate sixty;
    ASSERT_TRUE(parseFrameRate("60", sixty));
    // An even and an odd width: the odd one needs padding. Both heights are even, so here the
    // width alone decides.
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{33, 24}}) {
        const std::string command = ffmpegCommand("/out/my shots", sixty, width, height);
        VideoSettings mp4;
        mp4.container = VideoContainer::Mp4;
        mp4.width = width;
        mp4.height = height;
        // The arguments a real .mp4 capture of this size would get; they serve as the reference
        // instead of a copy of the filter text in this test.
        const auto args = ffmpegArguments(mp4, "x.mp4");
        // Picks out the run of arguments from "-vf" up to "-color_range" and its value. The 2
        // steps over both the option and the value, as the end iterator lies one past the last
        // argument wanted.
        const auto from = std::find(args.begin(), args.end(), "-vf");
        const auto to = std::find(args.begin(), args.end(), "-color_range") + 2;
        // If "-vf" were absent, `from` would be the end of the list and the loop below would run
        // past it.
        ASSERT_LT(from, to);
        std::string expected;
        for (auto it = from; it != to; ++it)
            expected += (it == from ? "" : " ") + *it;
        // The shell's quotes aside, word for word the video capture's.
        std::string unquoted = command;
        // The printed command is quoted for a shell, while the argument list goes without quotes;
        // they can be compared once the quotes are gone.
        std::erase(unquoted, '\'');
        EXPECT_NE(unquoted.find(expected), std::string::npos) << command << "\n" << expected;
        EXPECT_NE(command.find("-colorspace bt709"), std::string::npos);
        EXPECT_EQ(command.find("pad=") != std::string::npos, width % 2 != 0) << command;
        // The folder's name holds a space, so both input paths must stand in quotes for the
        // command to work when pasted into a shell.
        EXPECT_NE(command.find(" -i '/out/my shots/frame-%06d.png' -i '/out/my shots/audio.wav' "),
                  std::string::npos)
            << command;
    }
}

// A script for the recording window (no GL): `extra` lines after the settings.
std::string script(const std::string& extra) {
    // The fixed lines set no duration, start or music, so where a capture begins and ends depends
    // on `extra` and the command line alone.
    return "windowtitle \"capture\"\nwindowsize 16, 12\n"
           "declare \"Clear\" \"background\"\nshow 0 background 0\n" +
           extra;
}

// The end is the first of these that is known: --to, the script's duration, the end of the music.
// Each case is planned on a prepared presentation, but nothing is captured.
TEST(CapturePlan, EndsAtToThenDurationThenTheMusic) {
    // `error` is compared for refused plans and the numbers for accepted ones; the fields that
    // don't apply hold 0 or an empty text.
    struct Case {
        const char* what;
        std::string lines;
        std::vector<const char*> args;
        bool ok;
        std::int32_t from;
        std::int32_t to;
        std::int64_t frames;
        const char* error;
    };
    const std::string stream = "music \"ramp.wav\", no\n";  // 2.5 s
    const std::string module = "music \"song.mod\", yes\n"; // 0.48 s
    // At 10 frames/s a frame starts every 100 ms from the plan's start. 1000 to 2500 ms gives 15
    // frames, and the module's 480 ms from 2000 gives 5, at 2000 to 2400. An explicit --to may lie
    // past the presentation's end, but --from may not: 400 to 600 is accepted with a duration of
    // 500.
    const Case cases[] = {
        {"--to wins", "duration 4000\n" + stream, {"--to", "1000"}, true, 0, 1000, 10, ""},
        {"the script's duration", "duration 4000\n" + stream, {}, true, 0, 4000, 40, ""},
        {"the end of a stream", stream, {}, true, 0, 2500, 25, ""},
        {"a stream ends at its own time, whatever the start",
         stream,
         {"--from", "1000"},
         true,
         1000,
         2500,
         15,
         ""},
        {"a module ends its length after the start",
         module + "start 2000\n",
         {},
         true,
         2000,
         2480,
         5,
         ""},
        {"--from 0 before a later script start",
         "start 700\nduration 1000\n",
         {"--from", "0"},
         true,
         0,
         1000,
         10,
         ""},
        {"the script's start", "start 700\nduration 1000\n", {}, true, 700, 1000, 3, ""},
        {"nothing tells the end",
         "",
         {},
         false,
         0,
         0,
         0,
         "nothing tells where the capture ends: the script sets no duration and there is no "
         "music; give --to MS"},
        {"the duration ends before the start",
         "duration 500\n",
         {"--from", "800"},
         false,
         0,
         0,
         0,
         "nothing to capture: the script's duration (500 ms) is not after the first frame "
         "(800 ms)"},
        {"the music ends before the start",
         stream,
         {"--from", "3000"},
         false,
         0,
         0,
         0,
         "nothing to capture: the end of the music (2500 ms) is not after the first frame "
         "(3000 ms)"},
        {"--to after the duration, --from past it",
         "duration 500\n",
         {"--from", "99999999", "--to", "100000000"},
         false,
         0,
         0,
         0,
         "nothing to capture: --from (99999999 ms) lies past the presentation's end (500 ms, "
         "the script's duration)"},
        {"--to after the music, --from past it",
         stream,
         {"--from", "3000", "--to", "4000"},
         false,
         0,
         0,
         0,
         "nothing to capture: --from (3000 ms) lies past the presentation's end (2500 ms, the "
         "end of the music)"},
        {"--to past the end, --from before it",
         "duration 500\n",
         {"--from", "400", "--to", "600"},
         true,
         400,
         600,
         2,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorders, the folder and the window are declared before the rig that is handed
        // them, so they are destroyed after it.
        test::GLRecorder gl;
        test::MessageRecorder messages;
        ScratchFolder folder("plan");
        folder.write("script.txt", script(c.lines));
        // 110250 sample frames, 2.5 s at 44100 Hz. Multiplying before dividing keeps the integer
        // arithmetic exact.
        folder.write("ramp.wav", test::makeRampWav(44100 * 5 / 2));
        // Both music files are there in every case; the script's lines decide which one is used,
        // if any.
        folder.write("song.mod", test::makeModule());
        NullWindowBackend window;
        test::OfflineRig rig(window, 10, folder, &messages);
        // Must come before planCapture, which takes the script's start, duration and music from
        // the prepared app.
        ASSERT_TRUE(rig.prepare());

        // The rate is the same 10 that the rig was built with. The case's own options follow.
        std::vector<const char*> args = {"--capture", "out", "--fps", "10"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CommandLine line;
        std::string error;
        // The command line itself is valid even in the refused cases: what is wrong shows once the
        // options meet the script.
        ASSERT_TRUE(parseArgs(args, line, error)) << error;
        CapturePlan plan;
        ASSERT_EQ(planCapture(line.offline, *rig.app, plan, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_EQ(error, c.error);
            continue;
        }
        EXPECT_EQ(plan.from, c.from);
        EXPECT_EQ(plan.to, c.to);
        EXPECT_EQ(plan.frames, c.frames);
        // The override is for --from alone. With the script's own "start 700" the plan begins at
        // 700 while the override stays 0.
        EXPECT_EQ(plan.startOverride, line.offline.fromGiven ? line.offline.fromMs : 0);
        // The text after << is evaluated just when the check fails, so messages[0] is not read
        // from an empty list.
        EXPECT_TRUE(messages.messages.empty()) << messages.messages[0].text;
    }
}

// The loop on the recording window at 29.97 frames/s: each frame at its exact time, the sound
// exactly as long as the frames.
TEST(CaptureRun, FramesAt2997PerSecondAndSoundOfTheSameLength) {
    test::GLRecorder gl;
    test::MessageRecorder messages;
    ScratchFolder folder("ntsc");
    folder.write("script.txt", script("music \"ramp.wav\", no\n"));
    // Two seconds of sound, more than the 1250 ms at which the capture ends, so the samples don't
    // run out before the frames.
    folder.write("ramp.wav", test::makeRampWav(44100 * 2));
    NullWindowBackend window;
    // A frame lasts 33.37 ms, so a capture that stepped by whole milliseconds would miss the
    // expected times within a few frames.
    const FrameRate ntsc = rate(2997, 100);
    test::OfflineRig rig(window, ntsc.numerator, folder, &messages);
    ASSERT_TRUE(rig.prepare());

    // Filled by hand instead of by planCapture, so this test depends on the loop alone. `from` and
    // `startOverride` must agree, as they do after --from 250.
    CapturePlan plan;
    plan.rate = ntsc;
    plan.from = 250;
    plan.startOverride = 250;
    plan.to = 1250;
    // Counts over the length of the range, 1250 - 250 ms, not up to its end time. The 30th frame
    // starts at 967 ms within it.
    plan.frames = ntsc.framesIn(1000);
    ASSERT_EQ(plan.frames, 30);
    CaptureResult result;
    // Neither of the two folder levels exists yet; runCapture has to make both.
    const std::string out = (folder.path / "out" / "deeper").string();
    ASSERT_TRUE(runCapture(*rig.app, rig.ticks, rig.audio, plan, out, nullptr, result))
        << result.error;

    std::vector<std::int32_t> expected;
    // The start is added after rounding: frame 1 is at 250 + 33 = 283 ms and frame 29 at 250 + 967
    // = 1217 ms.
    for (std::int64_t k = 0; k < 30; ++k)
        expected.push_back(250 + std::int32_t(ntsc.millisecondsAt(k)));
    EXPECT_EQ(result.frameTimes, expected);
    EXPECT_EQ(result.framesWritten, 30);
    EXPECT_EQ(result.samplesWritten, ntsc.samplesAt(30, 44100));
    // 30 * 100 * 44100 / 2997 = 44144.14, rounded down. The sound lasts as long as the 30 frames,
    // slightly more than the 1000 ms asked for.
    EXPECT_EQ(result.samplesWritten, 44144);
    // Frame numbers start at 0, so 30 frames end with number 29.
    EXPECT_TRUE(std::filesystem::exists(captureFramePath(out, 29)));
    EXPECT_FALSE(std::filesystem::exists(captureFramePath(out, 30)));
    const auto wav = test::readBytes(std::filesystem::path(out) / "audio.wav");
    // A 44-byte header, then 4 bytes for each sample frame: two channels of 16 bits. The size must
    // be right before the samples behind the header are read.
    ASSERT_EQ(wav.size(), 44u + 44144u * 4u);
    // The stream was positioned at 250 ms: sample 11025 of the ramp comes first.
    EXPECT_EQ(test::rampIndex(reinterpret_cast<const std::int16_t*>(wav.data() + 44)), 11025u);
    // The run ends like a live one: the window is gone, the output stopped.
    EXPECT_FALSE(rig.app->window().hasWindow());
    EXPECT_EQ(rig.audio.calls.back(), "stop");
}

TEST(CaptureRun, AnUnwritableFolderStopsWithItsName) {
    test::GLRecorder gl;
    test::MessageRecorder messages;
    ScratchFolder folder("unwritable");
    folder.write("script.txt", script(""));
    // A plain file stands where the parent folder should be. That makes creation fail for root
    // too, whom missing write permission would not stop.
    folder.write("file", std::string("not a folder"));
    NullWindowBackend window;
    test::OfflineRig rig(window, 10, folder, &messages);
    ASSERT_TRUE(rig.prepare());
    CapturePlan plan;
    // The script has neither duration nor music, so planCapture would refuse it; the plan is
    // therefore written out here.
    plan.rate = rate(10, 1);
    plan.to = 1000;
    plan.frames = 10;
    CaptureResult result;
    const std::string out = (folder.path / "file" / "out").string();
    EXPECT_FALSE(runCapture(*rig.app, rig.ticks, rig.audio, plan, out, nullptr, result));
    // Searches for the part with the path and leaves open what else the message says, such as the
    // system's reason.
    EXPECT_NE(result.error.find("cannot make the folder '" + out + "'"), std::string::npos)
        << result.error;
    // The folder is made before the first frame is written, so its failure leaves the count at 0.
    EXPECT_EQ(result.framesWritten, 0);
}

TEST(FrameWriter, PngRoundTripsAndIsTheSameEveryTime) {
    ScratchFolder folder("png");
    // Odd width: rows of 9 bytes, not a multiple of 4.
    const std::int32_t width = 3;
    const std::int32_t height = 2;
    // Three bytes a pixel in the order red, green, blue: this row is one pixel of each. The second
    // row uses unequal values, so swapped channels or rows would show.
    const std::uint8_t top[] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    const std::uint8_t bottom[] = {1, 2, 3, 250, 251, 252, 128, 64, 32};
    // The writer takes a pointer for each row, the top one first, so the rows need not lie next to
    // each other in memory.
    const std::uint8_t* rows[] = {top, bottom};
    std::string error;
    const std::string a = (folder.path / "a.png").string();
    const std::string b = (folder.path / "b.png").string();
    ASSERT_TRUE(writePng(a, width, height, rows, error)) << error;
    ASSERT_TRUE(writePng(b, width, height, rows, error)) << error;
    const auto bytes = test::readBytes(a);
    EXPECT_EQ(bytes, test::readBytes(b));
    // IHDR, IDAT, IEND and nothing else (no time stamp, no text).
    std::vector<std::string> chunks;
    // Walks the chunks after PNG's 8-byte signature. The condition keeps the length and the type,
    // 8 bytes together, inside the file.
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        // PNG stores its lengths with the most significant byte first.
        const std::uint32_t length = std::uint32_t(bytes[at]) << 24 |
                                     std::uint32_t(bytes[at + 1]) << 16 |
                                     std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        chunks.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        // 4 bytes of length, 4 of type and 4 of checksum surround the data, and the length counts
        // the data alone.
        at += 12 + length;
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    // Reads the file back with the player's own image decoder, so the written pixels are checked
    // by separate code.
    MessageLayer messages;
    const auto image = decodeImage(bytes.data(), bytes.size(), messages);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);
    // The comparisons below take 9 bytes a row; with another pixel size they would look at the
    // wrong places.
    ASSERT_EQ(image->bitsPerPixel, 24);
    EXPECT_EQ(std::memcmp(image->pixels.get(), top, 9), 0);
    // The second row begins right after the 9 bytes of the first: the decoded image has no padding
    // between its rows.
    EXPECT_EQ(std::memcmp(image->pixels.get() + 9, bottom, 9), 0);

    // writePng makes no folders itself, unlike runCapture; a missing parent is an error.
    const std::string missing = (folder.path / "no" / "such" / "x.png").string();
    EXPECT_FALSE(writePng(missing, width, height, rows, error));
    // Finding the text at position 0 means that the message starts with it. The system's reason
    // follows the colon and is not compared.
    EXPECT_EQ(error.rfind("cannot create '" + missing + "': ", 0), 0u) << error;
}

TEST(FrameWriter, WavHeaderCountsTheFramesWritten) {
    ScratchFolder folder("wav");
    const std::string path = (folder.path / "s.wav").string();
    WavWriter wav;
    std::string error;
    ASSERT_TRUE(wav.open(path, 44100, 2, error)) << error;
    // Three stereo frames, left and right in turn, with both ends of the 16-bit range among them.
    const std::int16_t samples[] = {1, -1, 2, -2, 32767, -32768};
    // The count is in sample frames, not single values: 2 frames take 4 values, so the next call
    // continues at samples + 4.
    ASSERT_TRUE(wav.write(samples, 2, error));
    ASSERT_TRUE(wav.write(samples + 4, 1, error));
    // Writing nothing is allowed and must not change the size.
    ASSERT_TRUE(wav.write(samples, 0, error));
    // The header's sizes are compared after finish(), when the total of the separate writes is
    // known.
    ASSERT_TRUE(wav.finish(error)) << error;
    const auto bytes = test::readBytes(path);
    // Three frames of 4 bytes follow the 44 bytes of the header.
    ASSERT_EQ(bytes.size(), 44u + 12u);
    const std::uint8_t header[44] = {'R', 'I', 'F',  'F',  48,  0,   0,    0,    'W', 'A', 'V',
                                     'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                     2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,   0,   4,
                                     0,   16,  0,    'd',  'a', 't', 'a',  12,   0,   0,   0};
    EXPECT_EQ(std::memcmp(bytes.data(), header, 44), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 44, samples, 12), 0);
    EXPECT_FALSE(wav.write(samples, 1, error)) << "written after finish";
}

// ---- A real capture of a short script in a hidden window --------------------------------------

// Background blue with green sliding in over 1020 ms; at 500 ms a clock-coloured scene is shown
// on top and its clock restarted by a timer, so its red tells (now - 500) / 10.
const char* const kShortScript = "windowtitle \"capture\"\n"
                                 "windowsize 32, 24\n"
                                 "duration 1000\n"
                                 "music \"ramp.wav\", no\n"
                                 "declare \"Clear\" \"background\"\n"
                                 "setup background \"colorB\" 1.0\n"
                                 "show 0 background 0\n"
                                 "slide 0 background \"colorG\" 0.0 1.0 1020\n"
                                 "declare \"ClockColour\" \"clock\"\n"
                                 "show 500 clock 1\n"
                                 "timer 500 clock 0\n";

// The channels are int rather than bytes so that -1 can mark an image that could not be read.
struct Pixel {
    int r, g, b;
    bool operator==(const Pixel&) const = default;
};
// GoogleTest finds this function by the argument's namespace and uses it to show colours instead
// of raw bytes when a comparison fails.
void PrintTo(const Pixel& p, std::ostream* os) {
    *os << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

Pixel centreOf(const std::filesystem::path& png) {
    const auto bytes = test::readBytes(png);
    MessageLayer messages;
    const auto image = decodeImage(bytes.data(), bytes.size(), messages);
    // No real pixel has negative channels, so an unreadable or differently stored picture fails
    // the comparison with any expected colour.
    if (!image || image->bitsPerPixel != 24) return {-1, -1, -1};
    // For 32x24 the pixel is in row 12, column 16: (12 * 32 + 16) * 3 = byte 1200. This relies on
    // rows without padding.
    const std::uint8_t* p = image->pixels.get() +
                            (std::size_t(image->height / 2) * image->width + image->width / 2) * 3;
    return {p[0], p[1], p[2]};
}

// The fixture keeps the script and its music in one folder, while every capture gets its own
// window and rig. A rerun thus starts from a fresh player with unchanged input. Messages gather
// over all the captures of a test.
class CaptureEndToEnd : public testing::Test {
  protected:
    void SetUp() override {
        folder.write("script.txt", std::string(kShortScript));
        // Two seconds of sound, longer than the script's 1000 ms, so the duration and not the
        // music ends the capture.
        folder.write("ramp.wav", test::makeRampWav(44100 * 2));
    }

    // Captures at 10 frames/s into `out`; false (with the reason in `skip`) without GL.
    bool capture(const std::string& out, const std::vector<const char*>& extra,
                 CaptureResult& result) {
        // Declared before the rig, which refers to it, so that it outlives the rig.
        test::HiddenSdlWindow window;
        test::OfflineRig rig(window.hidden, 10, folder, &messages);
        // A failed prepare() is reported as a missing window, with the library's last error as the
        // reason for the skip.
        if (!rig.prepare()) {
            skip = std::string("no GL window: ") + window.sdl.lastError();
            return false;
        }
        // "x" merely satisfies the parser, which wants a target after --capture; the files go to
        // `out`, handed straight to runCapture.
        std::vector<const char*> args = {"--capture", "x", "--fps", "10"};
        args.insert(args.end(), extra.begin(), extra.end());
        CommandLine line;
        std::string error;
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot be used in a function that returns bool.
        EXPECT_TRUE(parseArgs(args, line, error)) << error;
        CapturePlan plan;
        EXPECT_TRUE(planCapture(line.offline, *rig.app, plan, error)) << error;
        EXPECT_TRUE(runCapture(*rig.app, rig.ticks, rig.audio, plan, out, nullptr, result))
            << result.error;
        // True says that there was a window, not that the capture succeeded; its failures are
        // already recorded by the checks above.
        return true;
    }

    test::MessageRecorder messages;
    ScratchFolder folder{"e2e"};
    std::string skip;
};

TEST_F(CaptureEndToEnd, FramesSoundRerunAndLaterStart) {
    const std::filesystem::path first = folder.path / "first";
    CaptureResult result;
    // The first capture decides whether the test is skipped. Once it had a window, the later ones
    // are asserted to have one as well.
    if (!capture(first.string(), {}, result)) GTEST_SKIP() << skip;
    // The script is free of errors, so whatever message the player gave is a failure; each is
    // listed with its text.
    for (const auto& m : messages.messages)
        ADD_FAILURE() << m.caption << ": " << m.text;

    // Ten frames from 0 to 900 ms: the script's duration ends the capture.
    ASSERT_EQ(result.framesWritten, 10);
    EXPECT_EQ(result.frameTimes,
              (std::vector<std::int32_t>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900}));
    EXPECT_EQ(result.width, 32);
    EXPECT_EQ(result.height, 24);
    // Frame 10 would start at 1000 ms, exactly the duration, and so is no longer part of the
    // capture.
    EXPECT_FALSE(std::filesystem::exists(captureFramePath(first.string(), 10)));

    // Frame 0 fires the background's show: it is drawn from the next frame on.
    EXPECT_EQ(centreOf(captureFramePath(first.string(), 0)), (Pixel{0, 0, 0}));
    // Frame 5, at 500 ms, fires the second show and still has the background's 125 of green. The
    // clock's scene appears from frame 6, with a red of (600 - 500) / 10 = 10, and reaches 40 in
    // frame 9.
    struct Chosen {
        std::int64_t frame;
        Pixel colour;
    };
    // Green = t / 1020 * 255 = t / 4 while the background shows; then the clock's red.
    const Chosen chosen[] = {
        {1, {0, 25, 255}}, {3, {0, 75, 255}}, {5, {0, 125, 255}}, {6, {10, 0, 0}}, {9, {40, 0, 0}}};
    for (const Chosen& c : chosen)
        EXPECT_EQ(centreOf(captureFramePath(first.string(), c.frame)), c.colour)
            << "frame " << c.frame;

    // The sound: one second, the stream positioned at 0, sample for sample what the player's
    // decoder gives from there.
    const auto wav = test::readBytes(first / "audio.wav");
    // One second at 44100 Hz, 4 bytes a sample frame. The assertion also protects the reads
    // through the pointer below.
    ASSERT_EQ(wav.size(), 44u + 44100u * 4u);
    const auto* samples = reinterpret_cast<const std::int16_t*>(wav.data() + 44);
    const auto music = test::readBytes(folder.path / "ramp.wav");
    // The span merely points at the bytes in `music`, which therefore stays in scope as long as
    // the decoder.
    const auto decoder =
        openStreamDecoder(std::span<const std::uint8_t>(music.data(), music.size()), 44100);
    ASSERT_TRUE(decoder);
    decoder->seek(0);
    // Room for the first 0.1 s: 4410 sample frames of two channels.
    std::vector<std::int16_t> expected(4410 * 2);
    ASSERT_EQ(decoder->render(expected.data(), 4410), 4410);
    // The size is in 16-bit values, so it is doubled for memcmp, which counts bytes.
    EXPECT_EQ(std::memcmp(samples, expected.data(), expected.size() * 2), 0);
    // Checks positions beyond the 4410 frames compared above, up to the last one of the second.
    // The channels alternate, so sample frame i begins at value 2 * i.
    for (std::uint32_t i : {0u, 1u, 4410u, 44099u})
        EXPECT_EQ(test::rampIndex(samples + 2 * i), i);

    // Same arguments, same bytes.
    const std::filesystem::path second = folder.path / "second";
    // A result of its own, so nothing of the first run can pass for the second one's.
    CaptureResult again;
    ASSERT_TRUE(capture(second.string(), {}, again));
    for (std::int64_t k = 0; k < 10; ++k)
        EXPECT_EQ(test::readBytes(captureFramePath(first.string(), k)),
                  test::readBytes(captureFramePath(second.string(), k)))
            << "frame " << k;
    EXPECT_EQ(test::readBytes(first / "audio.wav"), test::readBytes(second / "audio.wav"));

    // From 300 ms: the catch-up applies the show at 0, so the first frame already has the
    // background; every frame and sample equals the full capture's from frame 3 on.
    const std::filesystem::path later = folder.path / "later";
    CaptureResult tail;
    ASSERT_TRUE(capture(later.string(), {"--from", "300"}, tail));
    // Frames at 300, 400 and so on up to 900 ms: seven, as the end still comes from the script's
    // duration.
    ASSERT_EQ(tail.framesWritten, 7);
    for (std::int64_t k = 0; k < 7; ++k)
        EXPECT_EQ(test::readBytes(captureFramePath(later.string(), k)),
                  test::readBytes(captureFramePath(first.string(), k + 3)))
            << "frame " << k;
    const auto tailWav = test::readBytes(later / "audio.wav");
    // The 700 ms that remain are 700 * 44.1 = 30870 sample frames.
    ASSERT_EQ(tailWav.size(), 44u + 30870u * 4u);
    // 300 ms are 13230 sample frames, and 13230 + 30870 = 44100, so the tail reaches exactly to
    // the end of the full sound. Both headers are skipped because the sizes in them differ.
    EXPECT_TRUE(std::equal(tailWav.begin() + 44, tailWav.end(), wav.begin() + 44 + 13230 * 4));
}

} // namespace
} // namespace dp
