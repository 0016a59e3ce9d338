// The program's capture under faults from outside: an ffmpeg that takes nothing (the watchdog
// fails the capture), SIGINT or SIGTERM sent to the player alone (the capture ends at once and
// says which), kill -9 of the player (ffmpeg dies with it; no sound file under its finished
// name; the next capture removes the stale partial video), a script with errors.
#include "offline/CaptureStop.h"
#include "app/ExitStatus.h"

#include "support/OfflineRig.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace dp {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::ScratchFolder;

// Long enough never to end by itself; large frames fill a pipe at the first one.
const char* const kLongScript = "windowtitle \"stop\"\n"
                                "windowsize 320, 240\n"
                                "duration 600000\n"
                                "declare \"Clear\" \"background\"\n"
                                "show 0 background 0\n"
                                "slide 0 background \"colorG\" 0.0 1.0 600000\n";

// Writes its PID where DP_FAKE_FFMPEG_PID says, creates its output (the last argument) and
// sleeps without reading anything.
const char* const kSleepingFfmpeg = "#!/bin/sh\n"
                                    "echo $$ > \"$DP_FAKE_FFMPEG_PID\"\n"
                                    "for last; do :; done\n"
                                    ": > \"$last\"\n"
                                    "exec sleep 120\n";

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A process that is gone or a zombie no longer runs.
bool running(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class CaptureStop : public testing::Test {
  protected:
    void SetUp() override {
        folder.write("script.txt", std::string(kLongScript));
        folder.write("ffmpeg-sleeps", std::string(kSleepingFfmpeg));
        fs::permissions(folder.path / "ffmpeg-sleeps", fs::perms::owner_all);
        ::setenv("DP_FAKE_FFMPEG_PID", (folder.path / "ffmpeg.pid").c_str(), 1);
    }
    void TearDown() override {
        if (player > 0) {
            ::kill(player, SIGKILL);
            ::waitpid(player, nullptr, 0);
        }
        if (const pid_t fake = fakePid(); fake > 0) ::kill(fake, SIGKILL);
        ::unsetenv("DP_FAKE_FFMPEG_PID");
    }

    // Starts the player on the folder with `args`, stdout and stderr into files of `out`.
    void start(std::vector<std::string> args) {
        args.insert(args.begin(), (fs::path(DP_BINARY_DIR) / "demoplayer").string());
        args.push_back(folder.path.string());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (out.path / "stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (out.path / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(posix_spawn(&player, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // Waits up to `limit` for `ready`; false when the player ended first or time ran out. Once
    // the player is reaped it only polls (waitpid(-1) would answer -1 at once and end the wait).
    bool waitFor(const std::function<bool()>& ready, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (ready()) return true;
            int status = 0;
            if (player > 0 && ::waitpid(player, &status, WNOHANG) == player) {
                player = -1;
                exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The player's exit status once it ended (within `limit`, else -1), with the time it took.
    int finish(std::chrono::seconds limit, double* seconds = nullptr) {
        const auto began = Clock::now();
        if (player > 0) waitFor([] { return false; }, limit);
        if (seconds) *seconds = std::chrono::duration<double>(Clock::now() - began).count();
        return player > 0 ? -1 : exitStatus;
    }

    pid_t fakePid() const {
        const std::string text = slurp(folder.path / "ffmpeg.pid");
        return text.empty() ? -1 : pid_t(std::stol(text));
    }

    std::string err() const { return slurp(out.path / "stderr"); }

    // Skips the test when the player cannot open its hidden window here.
    bool noWindow() {
        return exitStatus == kExitNoWindow && err().find("window") != std::string::npos;
    }

    ScratchFolder folder{"stop"};
    ScratchFolder out{"stop_out"};
    pid_t player = -1;
    int exitStatus = -1;
};

TEST_F(CaptureStop, AnFfmpegThatTakesNothingFailsTheCaptureAfterTheStallTime) {
    const fs::path video = out.path / "v.mp4";
    start({"--capture", video.string(), "--ffmpeg", (folder.path / "ffmpeg-sleeps").string(),
           "--stall-timeout", "1", "--quiet"});
    double seconds = 0;
    const int status = finish(std::chrono::seconds(30), &seconds);
    if (noWindow()) GTEST_SKIP() << err();
    EXPECT_EQ(status, kExitOfflineFailed) << err();
    EXPECT_EQ(err(), "demoplayer: ffmpeg took nothing from the capture for 1 s (see "
                     "--stall-timeout)\n");
    EXPECT_EQ(listing(out.path), (std::vector<std::string>{"stderr", "stdout"}));
    ASSERT_GT(fakePid(), 0);
    EXPECT_FALSE(running(fakePid()));
}

// A signal to the player's PID alone (not the process group, which would reach ffmpeg too).
TEST_F(CaptureStop, SigtermOrSigintEndsAVideoOrPngCaptureAtOnceAndNamesTheSignal) {
    struct Case {
        int signal;
        bool video;
        const char* message;
    };
    const Case cases[] = {
        {SIGTERM, true, "demoplayer: the capture was stopped by SIGTERM\n"},
        {SIGINT, true, "demoplayer: the capture was stopped by SIGINT\n"},
        {SIGINT, false, "demoplayer: the capture was stopped by SIGINT\n"},
        {SIGTERM, false, "demoplayer: the capture was stopped by SIGTERM\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message + std::string(c.video ? " (video)" : " (PNG)"));
        fs::remove(folder.path / "ffmpeg.pid");
        const fs::path target = out.path / (c.video ? "v.mkv" : "frames");
        if (c.video)
            start({"--capture", target.string(), "--ffmpeg",
                   (folder.path / "ffmpeg-sleeps").string(), "--quiet"});
        else
            start({"--capture", target.string(), "--quiet", "--threads", "2"});
        // Under way: ffmpeg started (and the pipe full soon after), or frames written.
        const bool underWay = waitFor(
            [&] { return c.video ? fakePid() > 0 : fs::exists(target / "frame-000003.png"); },
            std::chrono::seconds(30));
        if (!underWay && noWindow()) GTEST_SKIP() << err();
        ASSERT_TRUE(underWay) << err();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(::kill(player, c.signal), 0);
        double seconds = 0;
        EXPECT_EQ(finish(std::chrono::seconds(20), &seconds), kExitOfflineFailed);
        // Far below the watchdog's 30 s: the signal itself ended the waits.
        EXPECT_LT(seconds, 5.0) << "the capture took " << seconds << " s to stop";
        EXPECT_EQ(err(), c.message);
        if (c.video) {
            EXPECT_EQ(listing(out.path), (std::vector<std::string>{"stderr", "stdout"}));
            EXPECT_FALSE(running(fakePid()));
        } else {
            // Whole frames stay; the sound file never appears, nor its partial one.
            for (const std::string& name : listing(target))
                EXPECT_EQ(name.rfind("frame-", 0), 0u) << name;
            fs::remove_all(target);
        }
    }
}

TEST_F(CaptureStop, KillNineTakesFfmpegWithItAndLeavesNoSoundFileThatLooksFinished) {
    // PNG + WAV: audio.wav never has its name before it is complete.
    const fs::path frames = out.path / "frames";
    start({"--capture", frames.string(), "--quiet", "--threads", "2"});
    const bool underWay =
        waitFor([&] { return fs::exists(frames / "frame-000003.png"); }, std::chrono::seconds(30));
    if (!underWay && noWindow()) GTEST_SKIP() << err();
    ASSERT_TRUE(underWay) << err();
    ASSERT_EQ(::kill(player, SIGKILL), 0);
    finish(std::chrono::seconds(10));
    EXPECT_FALSE(fs::exists(frames / "audio.wav"));

    // A video: ffmpeg dies with the player; the next capture to that name removes the partial
    // file the killed one left (ffmpeg had created it).
    const fs::path video = out.path / "v.mkv";
    start({"--capture", video.string(), "--ffmpeg", (folder.path / "ffmpeg-sleeps").string(),
           "--quiet"});
    ASSERT_TRUE(waitFor([&] { return fakePid() > 0; }, std::chrono::seconds(30))) << err();
    const pid_t fake = fakePid();
    ASSERT_EQ(::kill(player, SIGKILL), 0);
    finish(std::chrono::seconds(10));
    // Its SIGKILL is sent as the player dies; under load it may take a moment to be handled.
    EXPECT_TRUE(waitFor([&] { return !running(fake); }, std::chrono::seconds(10)))
        << "ffmpeg outlived the player";
    start({"--capture", video.string(), "--ffmpeg", "/bin/false", "--quiet"});
    EXPECT_EQ(finish(std::chrono::seconds(30)), kExitOfflineFailed);
    for (const std::string& name : listing(out.path))
        EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
}

TEST_F(CaptureStop, AScriptWithErrorsIsNotCapturedUnlessErrorsAreIgnored) {
    folder.write("script.txt", std::string("windowtitle \"errors\"\nwindowsize 16, 12\n"
                                           "duration 100\ndeclare \"Clear\" \"background\"\n"
                                           "show 0 background 0\n"
                                           "loadtexture \"missing.png\" \"t\" no no no\n"));
    const fs::path frames = out.path / "frames";
    start({"--capture", frames.string(), "--quiet"});
    const int refused = finish(std::chrono::seconds(30));
    if (noWindow()) GTEST_SKIP() << err();
    EXPECT_EQ(refused, kExitOfflineFailed);
    EXPECT_NE(err().find("demoplayer: the presentation reported 1 error (above); give "
                         "--ignore-errors to capture it anyway\n"),
              std::string::npos)
        << err();
    EXPECT_FALSE(fs::exists(frames));

    start({"--capture", frames.string(), "--quiet", "--ignore-errors"});
    EXPECT_EQ(finish(std::chrono::seconds(30)), kExitOk) << err();
    EXPECT_TRUE(fs::exists(frames / "frame-000005.png"));
    EXPECT_TRUE(fs::exists(frames / "audio.wav"));
}

// While a capture runs SIGINT and SIGTERM are its own and SIGXFSZ is ignored; afterwards each
// signal has the disposition it had before.
TEST(CaptureSignals, AreTakenForTheCaptureAndGivenBackAfterIt) {
    const int signals[] = {SIGINT, SIGTERM, SIGXFSZ};
    struct sigaction before[3];
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(::sigaction(signals[i], nullptr, &before[i]), 0);
    {
        dp::CaptureStop stop;
        EXPECT_EQ(stop.stopSignal(), 0);
        for (int i = 0; i < 3; ++i) {
            struct sigaction now {};
            ::sigaction(signals[i], nullptr, &now);
            if (signals[i] == SIGXFSZ)
                EXPECT_EQ(now.sa_handler, SIG_IGN);
            else
                EXPECT_NE(now.sa_handler, before[i].sa_handler);
        }
        // A signal to this process alone: noted, and the descriptor becomes readable.
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        EXPECT_EQ(stop.stopSignal(), SIGTERM);
        pollfd ready = {stop.fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&ready, 1, 1000), 1);
        EXPECT_EQ(dp::signalName(SIGINT), "SIGINT");
    }
    for (int i = 0; i < 3; ++i) {
        struct sigaction after {};
        ::sigaction(signals[i], nullptr, &after);
        EXPECT_EQ(after.sa_handler, before[i].sa_handler) << signals[i];
    }
}

// Without a display or a runtime folder an offline run tries no Wayland connection, whose
// library would print "error: XDG_RUNTIME_DIR is invalid or not set" on stderr.
TEST_F(CaptureStop, AnOfflineRunPrintsNoLineOfTheWindowLibraries) {
    folder.write("script.txt", std::string("windowtitle \"quiet\"\nwindowsize 16, 12\n"
                                           "duration 100\ndeclare \"Clear\" \"background\"\n"
                                           "show 0 background 0\n"));
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const std::string runtime =
        std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("XDG_RUNTIME_DIR");
    start({"--benchmark", "--frames", "3"});
    const int status = finish(std::chrono::seconds(30));
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
    if (!runtime.empty()) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (noWindow()) GTEST_SKIP() << "no offscreen GL here: " << err();
    EXPECT_EQ(status, kExitOk) << err();
    EXPECT_EQ(err(), "");
}

} // namespace
} // namespace dp
