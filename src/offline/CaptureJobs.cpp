// --capture OUT --jobs N: the parts of CaptureParts.h as N processes of this program on this
// machine, in a hidden folder beside OUT, then joined into OUT and the folder removed.
#include "offline/CaptureJobs.h"

#include "app/ExitStatus.h"
#include "offline/CaptureParts.h"
#include "offline/CaptureStop.h"
#include "platform/MessageBox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

// Rewrites the command line once per part, starts the parts as child processes, waits for them and
// joins what they wrote. captureJobsCommand drives it: it checks the target, makes the work folder
// and gives runParts a starter that goes through partArguments and spawnPart. Each part's stderr
// goes to its own log, and those logs are the source of the failure text and of the notices passed
// on at the end. The parts have to end before the join, and the logs have to be read before the
// work folder is removed.
extern char** environ;

namespace dp {

namespace fs = std::filesystem;

// Zero or a negative request gives 1, and 16 on a machine with 8 usable cores gives 8. The clamp
// relies on usableCores() being at least 1.
std::int32_t captureJobs(std::int32_t requested) {
    // More processes than cores only share them: each part also steps through the frames
    // before its own, so past that every job costs without gaining.
    return std::clamp(requested, 1, usableCores());
}

// One job stays one part. Otherwise there are more parts than jobs, up to twice as many, and the
// extra ones start as running ones end, so a core freed early gets more work.
std::int32_t captureParts(std::int32_t jobs) {
    return jobs <= 1 ? 1 : jobs + std::min(jobs, kMaxExtraParts);
}

// Turns this run's arguments into those of part `index`. With output W, part 2 of 8 and 2 threads,
// "--capture out --jobs 4 -- show" becomes "--capture W --part 2/8 --quiet --threads 2 -- show".
std::vector<std::string> partArguments(const std::vector<std::string>& arguments,
                                       const std::string& output, std::int32_t index,
                                       std::int32_t count, std::int32_t threads) {
    std::vector<std::string> out;
    bool ended = false;
    bool threadsGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Passes on positionals, a lone "-", the separate values of other options, and whatever
        // follows "--" even if it looks like an option.
        if (ended || arg.size() < 2 || arg[0] != '-') {
            out.push_back(arg);
            continue;
        }
        if (arg == "--") {
            // The positional DIR follows: the part's options go before it.
            ended = true;
            out.push_back(arg);
            continue;
        }
        const bool jobs = arg == "--jobs";
        const bool capture = arg == "--capture";
        // The value is the next argument, so it is skipped along with its option; the forms with
        // "=" below carry theirs in the same word.
        if (jobs || capture) {
            ++i;
            if (capture) out.insert(out.end(), {"--capture", output});
            continue;
        }
        if (arg.rfind("--jobs=", 0) == 0) continue;
        if (arg.rfind("--capture=", 0) == 0) {
            out.insert(out.end(), {"--capture", output});
            continue;
        }
        // A thread count the user gave is kept as it is and applies to each part, in place of the
        // computed share.
        if (arg == "--threads" || arg.rfind("--threads=", 0) == 0) threadsGiven = true;
        out.push_back(arg);
    }
    std::vector<std::string> added = {"--part", std::to_string(index) + "/" + std::to_string(count),
                                      "--quiet"};
    if (!threadsGiven) added.insert(added.end(), {"--threads", std::to_string(threads)});
    // Without a "--" this is the end of the list, and the added options are simply appended.
    const auto at = std::find(out.begin(), out.end(), std::string("--"));
    out.insert(at, added.begin(), added.end());
    return out;
}

namespace {

// Returns the child's pid, or -1 with the reason in `error`. `arguments` must not hold the program
// name, which is put in front here.
pid_t spawnPart(const std::vector<std::string>& arguments, const std::string& log,
                std::string& error) {
    std::string self = "/proc/self/exe";
    // argv needs writable char pointers, so it points into this copy, which has to stay unchanged
    // until the spawn returns.
    std::vector<std::string> words = arguments;
    std::vector<char*> argv = {self.data()};
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so the message is made from that and not from
    // errno.
    const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) return pid;
    error = std::string("cannot start a part: ") + std::strerror(spawned);
    return -1;
}

// Dropping the trailing newlines lets callers find the last line with rfind('\n'). A log that
// cannot be opened reads as empty.
std::string readLog(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Signal 9 gives "SIGKILL"; a number without an abbreviation gives "signal N".
std::string signalText(int signal) {
    const char* name = ::sigabbrev_np(signal);
    return name ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

// What a part's end says, or empty when it succeeded.
std::string failure(const PartProcess& job, std::int32_t index, std::int32_t count) {
    const std::string part = "part " + std::to_string(index) + " of " + std::to_string(count);
    if (WIFEXITED(job.status) && WEXITSTATUS(job.status) == 0) return {};
    std::string said = readLog(job.log);
    // Only the last line is reported, without the program's prefix: a log ending in "demoplayer:
    // no music" gives "part 3 of 8 failed: no music".
    const std::size_t line = said.rfind('\n');
    if (line != std::string::npos) said.erase(0, line + 1);
    const std::string prefix = "demoplayer: ";
    if (said.rfind(prefix, 0) == 0) said.erase(0, prefix.size());
    if (WIFSIGNALED(job.status))
        return part + " was killed by " + signalText(WTERMSIG(job.status)) +
               (said.empty() ? "" : " (" + said + ")");
    return part + " failed: " +
           (said.empty() ? "exit status " + std::to_string(WEXITSTATUS(job.status)) : said);
}

} // namespace

// Runs the parts with at most `atOnce` alive and returns only when every started one has been
// reaped. `atOnce` has to be at least 1 for anything to start.
bool runParts(std::vector<PartProcess>& parts, std::int32_t atOnce, const PartStarter& start,
              const CaptureStop& stop, MessageLayer& messages, std::string& error) {
    const std::int32_t count = std::int32_t(parts.size());
    // Counts down, so the last part starts first: it has the most earlier frames to step through,
    // and the short ones fill in at the end.
    std::int32_t next = count;
    std::int32_t running = 0;
    bool ending = false;
    for (;;) {
        while (!ending && error.empty() && stop.stopSignal() == 0 && next >= 1 &&
               running < atOnce) {
            PartProcess& job = parts[std::size_t(next - 1)];
            job.pid = start(next, job.log, error);
            --next;
            if (job.pid > 0) ++running;
        }
        if (running == 0) break;
        // Wakes at once on a stop request, otherwise after 50 ms to look for ended parts. Without
        // a descriptor it is a plain 50 ms sleep.
        pollfd wait = {stop.fd(), POLLIN, 0};
        ::poll(&wait, stop.fd() >= 0 ? 1 : 0, 50);
        for (std::int32_t i = 0; i < count; ++i) {
            PartProcess& job = parts[std::size_t(i)];
            if (job.pid <= 0 || job.done) continue;
            // WNOHANG keeps one running part from holding up the others. `done` then bars a second
            // wait or a later kill on a pid the system may have given to another process.
            const pid_t got = ::waitpid(job.pid, &job.status, WNOHANG);
            if (got != job.pid) continue;
            job.done = true;
            --running;
            const std::string why = failure(job, i + 1, count);
            // Only the first failure is told; parts that end after the SIGTERM below are expected
            // to fail.
            if (!why.empty() && error.empty() && !ending) {
                // What the part said before its last line (a script's errors) comes first.
                const std::string said = readLog(job.log);
                const std::size_t last = said.rfind('\n');
                if (last != std::string::npos) messages.relay(said.substr(0, last));
                error = why;
            }
        }
        if (!ending && (!error.empty() || stop.stopSignal() != 0)) {
            if (error.empty())
                error = "the capture was stopped by " + signalName(stop.stopSignal());
            // Set once, so SIGTERM is sent a single time and nothing new starts, while the loop
            // goes on until the remaining parts are reaped.
            ending = true;
            for (const PartProcess& job : parts)
                if (job.pid > 0 && !job.done) ::kill(job.pid, SIGTERM);
        }
    }
    // Catches a stop that came while no part was running, where the loop ends before its own
    // check.
    if (error.empty() && stop.stopSignal() != 0)
        error = "the capture was stopped by " + signalName(stop.stopSignal());
    return error.empty();
}

int captureJobsCommand(const std::vector<std::string>& arguments, const OfflineOptions& options,
                       std::int32_t jobCount, MessageLayer& messages) {
    CaptureTarget target = captureTarget(options);
    std::string error;
    if (!checkCaptureTarget(target, error)) {
        messages.notice(error);
        return kExitOfflineFailed;
    }
    // With the trailing slash left on, filename() would be empty. "/tmp/out/" gives "/tmp/out" and
    // a work folder like "/tmp/.out.jobs-1234"; the pid keeps simultaneous runs apart.
    std::string base = options.outputDir;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const fs::path output(base);
    const fs::path work = output.parent_path() / ("." + output.filename().string() + ".jobs-" +
                                                  std::to_string(::getpid()));
    std::error_code problem;
    fs::create_directories(work, problem);
    if (problem) {
        messages.notice(formatMessage("cannot make the folder '%s': %s", work.c_str(),
                                      problem.message().c_str()));
        return kExitOfflineFailed;
    }
    const fs::path partsBase = work / output.filename();
    // Each part's encoders get a share of the cores. Its GL driver keeps a thread per core, as
    // one process has: a part's rasterizers wait while its main thread prepares a frame, and
    // with threads on every core the other parts' rasterizers fill those gaps (a share of the
    // cores each left them idle, and --jobs 4 took 0.96 of --jobs 1's time).
    const std::int32_t share = std::max(usableCores() / jobCount, 1);

    CaptureStop stop;
    // The core share above divides by the jobs, not by this larger number, since no more than
    // jobCount parts run together.
    const std::int32_t partCount = captureParts(jobCount);
    std::vector<PartProcess> jobs(static_cast<std::size_t>(partCount));
    std::vector<std::string> folders;
    for (std::int32_t k = 1; k <= partCount; ++k) {
        jobs[std::size_t(k - 1)].log = (work / ("part" + std::to_string(k) + ".log")).string();
        folders.push_back(partFolder(partsBase.string(), k));
    }
    const PartStarter start = [&](std::int32_t k, const std::string& log, std::string& why) {
        return spawnPart(partArguments(arguments, partsBase.string(), k, partCount, share), log,
                         why);
    };
    const bool partsOk = runParts(jobs, jobCount, start, stop, messages, error);
    PartManifest manifest;
    JoinOptions join;
    join.ffmpeg = target.ffmpeg;
    join.force = options.force;
    join.moveFrames = true;
    // The join is tried only when all parts succeeded and no stop is pending; it also fills the
    // manifest used for the ffmpeg command below.
    const bool ok = partsOk && stop.stopSignal() == 0 &&
                    joinParts(options.outputDir, folders, join, manifest, error);
    if (ok) {
        // The first part's notices (one process prints them once).
        const std::string notices = readLog(jobs.front().log);
        messages.relay(notices);
    }
    // Done on success and failure alike. The log texts are already in strings by now, and a failed
    // removal does not change the exit status.
    fs::remove_all(work, problem);
    if (!ok) {
        // Empty here when the stop came after runParts had returned successfully.
        if (error.empty()) error = "the capture was stopped by " + signalName(stop.stopSignal());
        messages.notice(error);
        return kExitOfflineFailed;
    }
    if (target.container == VideoContainer::None)
        messages.output(
            ffmpegCommand(options.outputDir, manifest.rate, manifest.width, manifest.height));
    return kExitOk;
}

} // namespace dp
