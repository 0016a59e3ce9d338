// A capture in parts: the ranges cover every frame once and the manifest reads back; the parts
// of --jobs run a few at a time, the last first, and the first failure ends them; the
// program with --jobs gives the bytes of one process (PNG frames and sound, a lossless video's
// frames and sound, a lossy video's frame count, duration and sound) across part boundaries
// inside a motion-blur trail, and --part with --join gives the same; parts that do not belong
// together are refused with the reason, and a part that fails fails the capture and leaves
// nothing under the output's name.
#include "offline/CaptureParts.h"
#include "app/ExitStatus.h"
#include "audio/MusicTestFiles.h"
#include "offline/CaptureJobs.h"
#include "offline/CaptureStop.h"
#include "offline/FfmpegPipe.h"
#include "platform/MessageBox.h"
#include "support/OfflineRig.h"
#include "support/RunProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

// Checks captures that are split into parts, first at the level of the functions that plan and run
// parts, then by running the built player and comparing what it leaves on disk. The unit tests
// call the range, manifest, command-line and scheduling code directly, with shell scripts standing
// in for real parts. Two fixtures then drive the program itself: one captures three seconds of the
// sample as one process, with --jobs and with --part plus --join, and expects equal results. The
// other makes a one-second presentation and expects mismatched or failing parts to be refused with
// a reason and no output. Scratch folders keep the runs apart, so exact folder listings can be
// asserted.
extern char** environ;

namespace dp {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

const fs::path kSampleDir = fs::path(DP_BINARY_DIR) / "sample";
const std::string kPlayer = (fs::path(DP_BINARY_DIR) / "demoplayer").string();

using Ran = test::ProgramRun;

// Runs `argv` (argv[0] a path) in `folder`, stdout and stderr kept; killed after two minutes.
Ran runIn(const fs::path& folder, std::vector<std::string> argv) {
    return test::runProgram(std::move(argv), folder, {.workingDir = folder, .timeoutSeconds = 120});
}

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
        out.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no fixed order, so the names are sorted before lists are
    // compared with each other or with a literal list.
    std::sort(out.begin(), out.end());
    return out;
}

// Every file of `a` and `b` by name and bytes; the first difference, or empty.
std::string compareFolders(const fs::path& a, const fs::path& b) {
    const auto left = names(a);
    // Equal name lists come first, so the loop below can open each name in both folders.
    // Subfolders are not descended into.
    if (left != names(b)) return "other names";
    for (const std::string& name : left)
        if (test::readBytes(a / name) != test::readBytes(b / name)) return name + " differs";
    return {};
}

std::string ffmpegTool(const char* name) {
    std::string program;
    std::string error;
    // An empty string means the tool was not found; the reason in `error` is dropped, so a caller
    // that needs the tool has to check for empty.
    return findFfmpeg(name, program, error) ? program : std::string();
}

TEST(CaptureParts, RangesCoverEveryFrameOnceAndTheManifestReadsBack) {
    // The pair {3, 8} has more parts than frames: the size bound is 3 / 8 + 1 = 1, so at least
    // five parts are empty and `end` may equal `first`. For {10, 3} no part may exceed 10 / 3 + 1
    // = 4 frames.
    const struct {
        std::int64_t frames;
        std::int32_t count;
    } cases[] = {{1, 1}, {10, 3}, {4608, 7}, {3, 8}, {1000003, 16}};
    for (const auto& c : cases) {
        std::int64_t next = 0;
        for (std::int32_t k = 1; k <= c.count; ++k) {
            const PartRange range = partRange(c.frames, k, c.count);
            // Each range has to begin where the one before ended; with the check after the loop
            // that `next` reached the total, this rules out both gaps and overlaps.
            EXPECT_EQ(range.first, next) << c.frames << " frames, part " << k << "/" << c.count;
            EXPECT_GE(range.end, range.first);
            EXPECT_LE(range.end - range.first, c.frames / c.count + 1);
            next = range.end;
        }
        EXPECT_EQ(next, c.frames);
    }
    // The trailing slash is dropped before the suffix is added; otherwise the part's folder would
    // land inside the output folder instead of beside it.
    EXPECT_EQ(partFolder("/x/out/", 3), "/x/out.part3");

    PartManifest m;
    m.index = 2;
    m.count = 4;
    m.first = 450;
    m.end = 900;
    m.total = 1800;
    m.rate = {30000, 1001};
    m.width = 1920;
    m.height = 1080;
    m.output = "mp4";
    m.options = "from 0, to 30000, jump no, size 1920x1080";
    m.presentation = "crc32 0badf00d, 12 files, 3456 bytes";
    m.sampleRate = 44100;
    PartManifest back;
    std::string error;
    ASSERT_TRUE(parseManifest(manifestText(m), back, error)) << error;
    // The two manifests are compared through their text, which covers whatever manifestText writes
    // without listing the fields here.
    EXPECT_EQ(manifestText(back), manifestText(m));
    // Three texts must be refused: a part index above its count (5/4), a lone frames line, and a
    // manifest cut off after 60 characters, as a half-written one would be.
    std::string broken = manifestText(m);
    broken.replace(broken.find("2/4"), 3, "5/4");
    EXPECT_FALSE(parseManifest(broken, back, error));
    EXPECT_FALSE(parseManifest("frames 1 2 of 3\n", back, error));
    EXPECT_FALSE(parseManifest(manifestText(m).substr(0, 60), back, error));
}

TEST(CaptureParts, APartsCommandLineIsTheCapturesWithItsPart) {
    // The first "--jobs 4" is an option of the whole capture and is dropped, while the "--jobs"
    // after "--" is a plain argument and must survive. The part's own options therefore go in
    // before the "--"; placed after it, they would be read as arguments too.
    const std::vector<std::string> given = {
        "--capture=out.mp4", "--jobs", "4", "--fps", "30", "--", "--jobs"};
    EXPECT_EQ(partArguments(given, "/w/out.mp4", 2, 4, 3),
              (std::vector<std::string>{"--capture", "/w/out.mp4", "--fps", "30", "--part", "2/4",
                                        "--quiet", "--threads", "3", "--", "--jobs"}));
    // Here the user's --threads=2 wins, so the offered 7 is not added, and with no "--" the part's
    // options go at the end.
    EXPECT_EQ(partArguments({"--capture", "o", "--threads=2", "--jobs=2", "dir"}, "/w/o", 1, 2, 7),
              (std::vector<std::string>{"--capture", "/w/o", "--threads=2", "dir", "--part", "1/2",
                                        "--quiet"}));
    EXPECT_GE(captureJobs(1000), 1);
    EXPECT_EQ(captureJobs(1), 1);
    // There can be more parts than jobs: two jobs work through four parts. The failing-capture
    // test below relies on this when it runs --jobs 2 and expects "part 2 of 4".
    for (const auto& [jobs, parts] : {std::pair{1, 1}, {2, 4}, {4, 8}, {8, 12}})
        EXPECT_EQ(captureParts(jobs), parts) << jobs << " jobs";
}

// Parts of /bin/sh that write "start K" and "end K" into a trace: at most `atOnce` run at a time
// (a part's end is written before the next is started), the last first; the first failure or a
// stop ends the running ones and starts no more.
TEST(CaptureParts, PartsRunAFewAtATimeFromTheLastAndTheFirstFailureEndsThem) {
    ScratchFolder folder{"run-parts"};
    const fs::path trace = folder.path / "trace";
    struct Case {
        const char* what;
        std::int32_t parts;
        std::int32_t atOnce;
        // Part 3 fails at once and part 4 waits until it is ended; the others end at once.
        bool failing;
        // A stop (SIGTERM) is asked as part 4 starts, which then waits until it is ended.
        bool stopping;
        std::vector<std::int32_t> started;
        std::string error;
    };
    // In "part 3 fails", parts 6 and 5 start and end, 4 sleeps and holds one of the two places,
    // and 3 takes the other and fails. Because 4 never gives up its place, part 2 cannot slip in
    // before the failure is seen, which makes the expected list {6, 5, 4, 3} certain.
    const Case cases[] = {
        {"all finish", 5, 2, false, false, {5, 4, 3, 2, 1}, ""},
        {"one at a time", 3, 1, false, false, {3, 2, 1}, ""},
        {"more at once than parts", 2, 4, false, false, {2, 1}, ""},
        {"part 3 fails", 6, 2, true, false, {6, 5, 4, 3}, "part 3 of 6 failed: disk full"},
        {"a stop", 6, 2, false, true, {6, 5, 4}, "the capture was stopped by SIGTERM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Parts that fail or are ended write a start but no end, so a trace left from the case
        // before would raise the running count of the next one.
        fs::remove(trace);
        std::vector<std::int32_t> started;
        CaptureStop stop;
        const PartStarter start = [&](std::int32_t k, const std::string& log, std::string&) {
            started.push_back(k);
            // The stop is asked before part 4 is spawned, so runParts receives the pid of a part
            // that begins with the stop already pending, and still has to end it and wait for it.
            if (c.stopping && k == 4) stop.request(SIGTERM);
            std::string body = "echo start " + std::to_string(k) + " >> " + trace.string() + "; ";
            // The two lines on stderr are treated differently: the script diagnostic is relayed as
            // it is, while the text after "demoplayer: " becomes the reason in "part 3 of 6
            // failed: disk full".
            if (c.failing && k == 3)
                body += "echo 'script.txt:1:1: error: x' >&2; echo 'demoplayer: disk full' >&2; "
                        "exit 1";
            else if ((c.failing || c.stopping) && k == 4)
                body += "exec sleep 60";
            else
                body += "echo end " + std::to_string(k) + " >> " + trace.string();
            std::vector<std::string> words = {"/bin/sh", "-c", body};
            std::vector<char*> argv;
            // The pointers refer into `words`, which must stay unchanged until the spawn;
            // posix_spawn also needs the null at the end of the list.
            for (std::string& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            // Descriptor 2 of the child goes to the log that runParts named, which is how the
            // failing part's words get back to the runner.
            posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
            pid_t pid = -1;
            const int spawned =
                ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            // posix_spawn returns an error number rather than -1, and `pid` is only meaningful
            // when it returns 0, so a failed start is turned into -1 here.
            return spawned == 0 ? pid : -1;
        };
        std::vector<PartProcess> parts(static_cast<std::size_t>(c.parts));
        // Parts are numbered from 1 but stored from 0: parts[i] is part i + 1.
        for (std::size_t i = 0; i < parts.size(); ++i)
            parts[i].log = (folder.path / ("part" + std::to_string(i + 1) + ".log")).string();
        MessageLayer messages;
        std::FILE* relayed = std::tmpfile();
        messages.setStream(relayed);
        std::string error;
        EXPECT_EQ(runParts(parts, c.atOnce, start, stop, messages, error), c.error.empty());
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(error, c.error);
        // The messages were written through the same stream, so it must be rewound before reading.
        // When nothing was relayed, fgets returns null and the comparison is with an empty string.
        std::rewind(relayed);
        char line[256] = {};
        const bool said = std::fgets(line, sizeof line, relayed) != nullptr;
        std::fclose(relayed);
        EXPECT_EQ(said ? std::string(line) : std::string(),
                  c.failing ? "script.txt:1:1: error: x\n" : "");
        for (const PartProcess& part : parts)
            EXPECT_TRUE(part.pid < 0 || part.done) << "every started part is waited for";

        std::int32_t running = 0;
        std::ifstream in(trace);
        for (std::string word, number; in >> word >> number;) {
            // The trace is replayed as a counter of running parts. A part that was ended never
            // counts down, but nothing starts after it beyond the limit: with parts 4 and 3 both
            // unfinished the count stops at 2.
            running += word == "start" ? 1 : -1;
            EXPECT_LE(running, c.atOnce) << "at part " << number;
        }
    }
}

// Three seconds of the sample from 22 s at 60 fps: the trail starts at 23.04 s, and three
// parts begin at 23 s and 24 s, where the trail has built up over the frames before.
class SampleParts : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a build without the sample reports
        // skipped tests instead of failed captures.
        if (!fs::exists(kSampleDir / "script.txt")) GTEST_SKIP() << "the sample is not built";
        password = (fs::path(DP_BINARY_DIR) / "sample-password").string();
    }

    Ran capture(const std::string& out, std::vector<std::string> more) {
        std::vector<std::string> argv = {kPlayer,  "--capture", out,     "--password-file",
                                         password, "--from",    "22000", "--to",
                                         "25000",  "--size",    "96x72", "--quiet"};
        // The extra options go before the presentation's folder, which stays the last argument.
        // The program runs inside the scratch folder, so `out` can be a bare name.
        argv.insert(argv.end(), more.begin(), more.end());
        argv.push_back(kSampleDir.string());
        return runIn(folder.path, argv);
    }

    std::string framemd5(const std::string& file) {
        // The sound is copied, so its coded packets are hashed, while the video is decoded and
        // hashed frame by frame. Header lines starting with '#' are dropped, leaving one line per
        // frame or packet.
        const Ran ran = runIn(folder.path, {ffmpegTool("ffmpeg"), "-loglevel", "error", "-i", file,
                                            "-map", "0", "-c:a", "copy", "-f", "framemd5", "-"});
        std::string lines;
        std::size_t at = 0;
        while (at < ran.out.size()) {
            const std::size_t end = ran.out.find('\n', at);
            const std::string line = ran.out.substr(at, end - at);
            if (!line.empty() && line[0] != '#') lines += line + "\n";
            at = end == std::string::npos ? ran.out.size() : end + 1;
        }
        return lines;
    }

    ScratchFolder folder{"parts"};
    std::string password;
};

TEST_F(SampleParts, JobsAndJoinedPartsGiveTheBytesOfOneProcess) {
    ASSERT_EQ(capture("one", {}).status, 0);
    const Ran three = capture("three", {"--jobs", "3"});
    ASSERT_EQ(three.status, 0) << three.err;
    // The password file lies outside the scratch folder, so the two outputs are all that may
    // remain here.
    EXPECT_EQ(names(folder.path), (std::vector<std::string>{"one", "three"}))
        << "the parts' folder is gone";
    // 3 s at 60 fps is 180 PNG frames, plus the sound file.
    EXPECT_EQ(names(folder.path / "one").size(), 181u);
    EXPECT_EQ(compareFolders(folder.path / "one", folder.path / "three"), "");
    EXPECT_NE(three.out.find("ffmpeg -framerate 60"), std::string::npos) << three.out;

    // The parts are made out of order here and joined in yet another order below, so --join has to
    // put them in order itself.
    for (const char* part : {"3/3", "1/3", "2/3"})
        ASSERT_EQ(capture("parted", {"--part", part}).status, 0) << part;
    EXPECT_EQ(names(folder.path / "parted.part2").size(), 62u) << "60 frames, sound, manifest";
    const Ran joined = runIn(
        folder.path, {kPlayer, "--join", "parted", "parted.part1", "parted.part3", "parted.part2"});
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(compareFolders(folder.path / "one", folder.path / "parted"), "");
    // Frames keep their number in the whole capture: part 2 of 3 covers frames 60 to 119, so its
    // first file is frame-000060.png, not frame-000000.png.
    EXPECT_TRUE(fs::exists(folder.path / "parted.part2" / "frame-000060.png"))
        << "--join leaves the parts as they were";
}

TEST_F(SampleParts, VideosJoinedFromPartsHaveTheFramesAndSoundOfOneProcess) {
    const std::vector<std::string> lossless = {"--lossless"};
    ASSERT_EQ(capture("one.mkv", lossless).status, 0);
    std::vector<std::string> jobs = {"--lossless", "--jobs", "3"};
    const Ran three = capture("three.mkv", jobs);
    ASSERT_EQ(three.status, 0) << three.err;
    const std::string frames = framemd5("one.mkv");
    // 180 lines are video frames, so more than 181 means there are also several sound packets.
    // This keeps the comparison below from passing on two empty lists.
    EXPECT_EQ(std::count(frames.begin(), frames.end(), '\n') > 181, true);
    EXPECT_EQ(framemd5("three.mkv"), frames);

    // A lossy one: every frame, the same length and the same coded sound.
    ASSERT_EQ(capture("one.mp4", {}).status, 0);
    ASSERT_EQ(capture("three.mp4", {"--jobs", "3"}).status, 0);
    const auto count = [&](const std::string& file) {
        const Ran ran = runIn(
            folder.path, {ffmpegTool("ffprobe"), "-v", "error", "-count_frames", "-show_entries",
                          "stream=nb_read_frames:format=duration", "-of", "csv=p=0", file});
        return ran.out;
    };
    EXPECT_EQ(count("three.mp4"), count("one.mp4"));
    // Two failed ffprobe runs would also give equal text, so the expected 180 frames must really
    // appear.
    EXPECT_NE(count("one.mp4").find("180"), std::string::npos) << count("one.mp4");
    const std::string sound = framemd5("one.mp4");
    const std::string joinedSound = framemd5("three.mp4");
    const auto audioLines = [](const std::string& lines) {
        std::string out;
        std::size_t at = 0;
        while (at < lines.size()) {
            const std::size_t end = lines.find('\n', at);
            // Lines begin with the stream's index, and the sound is stream 1. The loop counts on
            // each line ending in a newline, as framemd5() writes them: without one, `end` would
            // be npos and `at` would wrap round to 0.
            if (lines.compare(at, 2, "1,") == 0) out += lines.substr(at, end - at) + "\n";
            at = end + 1;
        }
        return out;
    };
    EXPECT_FALSE(audioLines(sound).empty());
    EXPECT_EQ(audioLines(joinedSound), audioLines(sound));
}

// A small presentation of its own: a tone and black frames, quick to capture.
class PartRefusal : public ::testing::Test {
  protected:
    void SetUp() override {
        // The duration of 1000 ms matches the tone: 44100 frames at 44100 Hz are one second.
        folder.write("script.txt", "duration 1000\nmusic \"ramp.wav\", no\n");
        const auto wav = test::makeRampWav(44100);
        std::ofstream(folder.path / "ramp.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
        // The outputs go beside the presentation's folder, not into it, so captures do not become
        // files of the presentation whose identity the manifests record. TearDown therefore has to
        // remove this folder separately.
        out = (fs::path(folder.path).parent_path() / (folder.path.filename().string() + "-out"));
        fs::create_directories(out);
    }
    void TearDown() override { fs::remove_all(out); }

    Ran part(const std::string& which, std::vector<std::string> more = {}) {
        std::vector<std::string> argv = {
            kPlayer, "--capture", (out / "cap").string(), "--fps", "10", "--part", which};
        argv.insert(argv.end(), more.begin(), more.end());
        argv.push_back(folder.path.string());
        return runIn(out, argv);
    }
    Ran join(std::vector<std::string> parts) {
        std::vector<std::string> argv = {kPlayer, "--join", "cap"};
        argv.insert(argv.end(), parts.begin(), parts.end());
        return runIn(out, argv);
    }

    ScratchFolder folder{"refusal"};
    fs::path out;
};

TEST_F(PartRefusal, PartsThatDoNotBelongTogetherAreRefusedWithTheReason) {
    ASSERT_EQ(part("1/2").status, 0);
    ASSERT_EQ(part("2/2").status, 0);
    const Ran fine = join({"cap.part2", "cap.part1"});
    ASSERT_EQ(fine.status, 0) << fine.err;
    // One second at 10 fps is 10 frames, plus the sound file.
    EXPECT_EQ(names(out / "cap").size(), 11u);
    // The good result is removed so that the later checks for no "cap" folder speak only about the
    // refused joins.
    fs::remove_all(out / "cap");

    struct Case {
        const char* what;
        std::vector<std::string> parts;
        std::string message;
    };
    // The second part again, from another script and from other options.
    fs::copy(out / "cap.part2", out / "good.part2", fs::copy_options::recursive);
    // The added comment line leaves timing and music alone, so only the script's bytes differ from
    // those part 1 was made from.
    folder.write("script.txt", "duration 1000\nmusic \"ramp.wav\", no\n# edited\n");
    ASSERT_EQ(part("2/2").status, 0);
    fs::rename(out / "cap.part2", out / "edited.part2");
    // The first script is put back before the next part is made, so that sized.part2 differs from
    // part 1 in its options alone.
    folder.write("script.txt", "duration 1000\nmusic \"ramp.wav\", no\n");
    ASSERT_EQ(part("2/2", {"--size", "64x48"}).status, 0);
    fs::rename(out / "cap.part2", out / "sized.part2");
    const Case cases[] = {
        {"another version",
         {"cap.part1", "edited.part2"},
         "'edited.part2' was made from another version of the presentation"},
        {"other options",
         {"cap.part1", "sized.part2"},
         "'sized.part2' was made with other options"},
        {"a missing part", {"cap.part1"}, "part 2 of 2 is missing"},
        {"a doubled part", {"cap.part1", "good.part2", "good.part2"}, "part 2 is given twice"},
        {"not a part", {"cap.part1", "nothing"}, "'nothing' is not a finished part"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ran ran = join(c.parts);
        EXPECT_EQ(ran.status, kExitOfflineFailed);
        EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
        EXPECT_FALSE(fs::exists(out / "cap"));
    }
    // These two parts belong together, but they hold PNG frames, so joining them under a video's
    // name must be refused as well.
    const Ran video = runIn(out, {kPlayer, "--join", "cap.mp4", "cap.part1", "good.part2"});
    EXPECT_NE(video.err.find("the parts make a folder"), std::string::npos) << video.err;
}

// A part that fails ends the capture with its reason: an ffmpeg that cannot write part 2's
// video, and one that kills the part that runs it. Nothing is left under the output's name.
TEST_F(PartRefusal, APartThatFailsFailsTheCaptureAndLeavesNothing) {
    const std::string ffmpeg = ffmpegTool("ffmpeg");
    ASSERT_FALSE(ffmpeg.empty()) << "no ffmpeg";
    struct Case {
        const char* what;
        const char* action;
        std::string message;
    };
    const Case cases[] = {
        {"disk full", "echo 'No space left on device' >&2; exit 1", "No space left on device"},
        {"killed", "kill -KILL $PPID; exit 1", "part 2 of 4 was killed by SIGKILL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path wrapper = out / "ffmpeg-wrapper";
        // "$*" joins the arguments into one string, so the pattern finds part 2's output wherever
        // it stands; calls for other parts fall through to the real ffmpeg. In the "killed" case
        // $PPID is the process that ran the wrapper, that is, the part itself, which gets no
        // chance to write a reason, so the message must come from its wait status.
        std::ofstream(wrapper) << "#!/bin/sh\ncase \"$*\" in *cap.mkv.part2*) " << c.action
                               << ";; esac\nexec " << ffmpeg << " \"$@\"\n";
        fs::permissions(wrapper, fs::perms::owner_all);
        const Ran ran = runIn(out, {kPlayer, "--capture", "cap.mkv", "--fps", "10", "--jobs", "2",
                                    "--ffmpeg", wrapper.string(), folder.path.string()});
        EXPECT_EQ(ran.status, kExitOfflineFailed);
        EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
        EXPECT_NE(ran.err.find("demoplayer: part 2 of 4 "), std::string::npos) << ran.err;
        // Parts 4 and 3 start before part 2 and may already have finished, so their files have to
        // be cleared away too, not just those of the failed part.
        EXPECT_EQ(names(out), std::vector<std::string>{"ffmpeg-wrapper"});
    }
}

} // namespace
} // namespace dp
