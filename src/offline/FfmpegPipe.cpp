#include "offline/FfmpegPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace dp {

namespace {

// Descriptors at or above this stay clear of 0..3, which the child's dup2s assign.
constexpr int kFirstPrivateFd = 10;
constexpr std::size_t kMessageTail = 4096;

bool endsWith(std::string_view text, std::string_view tail) {
    if (text.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = text[text.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

bool isRunnable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// A pipe whose two ends are close-on-exec and above kFirstPrivateFd.
bool makePipe(int ends[2]) {
    int raw[2];
    if (::pipe2(raw, O_CLOEXEC) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        ends[i] = ::fcntl(raw[i], F_DUPFD_CLOEXEC, kFirstPrivateFd);
        ::close(raw[i]);
    }
    if (ends[0] >= 0 && ends[1] >= 0) return true;
    for (int i = 0; i < 2; ++i)
        if (ends[i] >= 0) ::close(ends[i]);
    return false;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How often a wait looks at the clock when nothing else wakes it.
constexpr int kPollMs = 200;

} // namespace

// Writes every piece to the non-blocking `fd`, waiting for room with poll: a stop (the limits'
// descriptor readable) or no progress of any of ffmpeg's pipes for the stall time ends it.
FfmpegPipe::Wrote FfmpegPipe::writeAll(int fd, iovec* pieces, int count) {
    const std::int64_t waitBegan = nowMs();
    while (count > 0) {
        const ssize_t written = ::writev(fd, pieces, std::min(count, IOV_MAX));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN) return Wrote::Failed;
        if (written < 0) {
            pollfd waits[2] = {{fd, POLLOUT, 0}, {stopFd_, POLLIN, 0}};
            const int ready = ::poll(waits, stopFd_ >= 0 ? 2 : 1, kPollMs);
            if (ready < 0 && errno != EINTR) return Wrote::Failed;
            Wrote ended = Wrote::Done;
            if (stopFd_ >= 0 && (waits[1].revents & POLLIN)) ended = Wrote::Stopped;
            const std::int64_t since = std::max(waitBegan, lastProgressMs_.load());
            if (ready == 0 && nowMs() - since >= std::int64_t(stallSeconds_) * 1000)
                ended = Wrote::Stalled;
            if (ended == Wrote::Done) continue;
            std::lock_guard lock(mutex_);
            if (gaveUp_.empty()) gaveUp_ = failure(ended, 0);
            return ended;
        }
        lastProgressMs_ = nowMs();
        std::size_t left = std::size_t(written);
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
    return Wrote::Done;
}

std::string FfmpegPipe::failure(Wrote wrote, int problem) const {
    switch (wrote) {
    case Wrote::Stopped:
        return "the capture was stopped";
    case Wrote::Stalled:
        return "ffmpeg took nothing from the capture for " + std::to_string(stallSeconds_) +
               " s (see --stall-timeout)";
    case Wrote::Failed:
    case Wrote::Done:
        break;
    }
    return std::strerror(problem);
}

namespace {

std::string rateText(const FrameRate& rate) {
    return std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
}

void append(std::vector<std::string>& out, std::initializer_list<std::string> items) {
    out.insert(out.end(), items);
}

// H.264 in 4:2:0 with the BT.709 matrix that players assume for video of this size, tagged so.
void appendH264(std::vector<std::string>& args, const VideoSettings& settings) {
    const std::vector<std::string> h264 = h264Arguments(settings);
    args.insert(args.end(), h264.begin(), h264.end());
}

void appendVp9(std::vector<std::string>& args, const VideoSettings& settings);

} // namespace

std::vector<std::string> h264Arguments(const VideoSettings& settings) {
    std::vector<std::string> args;
    std::string filters;
    // 4:2:0 needs even sides: an odd one gets one black row or column.
    if (settings.width % 2 != 0 || settings.height % 2 != 0)
        filters = "pad=ceil(iw/2)*2:ceil(ih/2)*2,";
    filters += "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";
    const std::int32_t crf = settings.crf == VideoSettings::kDefaultCrf ? 18 : settings.crf;
    append(args, {"-vf", filters, "-c:v", "libx264", "-preset", "veryfast", "-crf",
                  std::to_string(crf), "-colorspace", "bt709", "-color_primaries", "bt709",
                  "-color_trc", "bt709", "-color_range", "tv"});
    return args;
}

namespace {

void appendVp9(std::vector<std::string>& args, const VideoSettings& settings) {
    std::string filters;
    if (settings.width % 2 != 0 || settings.height % 2 != 0)
        filters = "pad=ceil(iw/2)*2:ceil(ih/2)*2,";
    filters += "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";
    const std::int32_t crf = settings.crf == VideoSettings::kDefaultCrf ? 31 : settings.crf;
    append(args, {"-vf",
                  filters,
                  "-c:v",
                  "libvpx-vp9",
                  "-crf",
                  std::to_string(crf),
                  "-b:v",
                  "0",
                  "-deadline",
                  "good",
                  "-cpu-used",
                  "4",
                  "-row-mt",
                  "1",
                  "-colorspace",
                  "bt709",
                  "-color_primaries",
                  "bt709",
                  "-color_trc",
                  "bt709",
                  "-color_range",
                  "tv"});
}

} // namespace

VideoContainer videoContainerOf(std::string_view path) {
    if (endsWith(path, ".mp4")) return VideoContainer::Mp4;
    if (endsWith(path, ".mov")) return VideoContainer::Mov;
    if (endsWith(path, ".mkv")) return VideoContainer::Mkv;
    if (endsWith(path, ".webm")) return VideoContainer::Webm;
    return VideoContainer::None;
}

const char* containerName(VideoContainer container) {
    switch (container) {
    case VideoContainer::Mp4:
        return "mp4";
    case VideoContainer::Mov:
        return "mov";
    case VideoContainer::Mkv:
        return "matroska";
    case VideoContainer::Webm:
        return "webm";
    case VideoContainer::None:
        break;
    }
    return "";
}

std::int32_t maxCrf(VideoContainer container) {
    return container == VideoContainer::Webm ? 63 : 51;
}

std::vector<std::string> audioCodecArguments(VideoContainer container) {
    switch (container) {
    case VideoContainer::Webm:
        return {"-c:a", "libopus", "-b:a", "160k"};
    case VideoContainer::Mkv:
        return {"-c:a", "flac"};
    case VideoContainer::Mp4:
    case VideoContainer::Mov:
        return {"-c:a", "aac", "-b:a", "192k"};
    case VideoContainer::None:
        break;
    }
    return {};
}

std::vector<std::string> ffmpegArguments(const VideoSettings& settings, const std::string& output) {
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-nostats",
                                     "-loglevel",    "error",    "-y"};
    // The frames exactly as read back; the rate as a fraction, so 30000/1001 stays exact. Both
    // inputs are raw and fully described: no probing, which would read far into one pipe while
    // the other fills up.
    append(args,
           {"-probesize", "32", "-analyzeduration", "0", "-f", "rawvideo", "-pix_fmt", "rgb24",
            "-video_size", std::to_string(settings.width) + "x" + std::to_string(settings.height),
            "-framerate", rateText(settings.rate), "-thread_queue_size", "64", "-i", "pipe:0"});
    const bool audio = settings.sampleRate > 0;
    // The sound runs ahead of the frames by the encoder's delay; a deep queue keeps ffmpeg
    // reading it meanwhile.
    if (audio) {
        // Opus starts with 312 samples at 48 kHz (6.5 ms) that a decoder drops; WebM stores them
        // at a negative time, which the muxer would make up for by delaying the picture 7 ms. Put
        // the sound that much later instead: decoded, picture and sound both start at 0.
        if (settings.container == VideoContainer::Webm) append(args, {"-itsoffset", "0.0065"});
        append(args, {"-probesize", "32", "-analyzeduration", "0", "-f", "s16le", "-ar",
                      std::to_string(settings.sampleRate), "-ac", std::to_string(settings.channels),
                      "-thread_queue_size", "4096", "-i", "pipe:3"});
    }
    append(args, {"-map", "0:v"});
    if (audio) append(args, {"-map", "1:a"});
    if (audio)
        for (const std::string& argument : audioCodecArguments(settings.container))
            args.push_back(argument);

    switch (settings.container) {
    case VideoContainer::Webm:
        appendVp9(args, settings);
        break;
    case VideoContainer::Mkv:
        if (settings.lossless)
            // FFV1 keeps the RGB of every pixel; bgr0 is its packed RGB layout.
            append(args, {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0", "-slices", "4"});
        else
            appendH264(args, settings);
        break;
    case VideoContainer::Mp4:
    case VideoContainer::Mov:
        appendH264(args, settings);
        // The index at the front: playback starts before the whole file has arrived.
        append(args, {"-movflags", "+faststart"});
        break;
    case VideoContainer::None:
        break;
    }
    append(args, {"-f", containerName(settings.container), output});
    return args;
}

bool findFfmpeg(const std::string& given, std::string& program, std::string& error) {
    const std::string name = given.empty() ? "ffmpeg" : given;
    if (name.find('/') != std::string::npos) {
        struct stat info {};
        const char* problem = nullptr;
        if (::stat(name.c_str(), &info) != 0)
            problem = std::strerror(errno);
        else if (!S_ISREG(info.st_mode))
            problem = "not a file";
        else if (::access(name.c_str(), X_OK) != 0)
            problem = std::strerror(errno);
        if (problem) {
            error = "cannot run ffmpeg at '" + name + "': " + problem;
            return false;
        }
        program = name;
        return true;
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (true) {
        const std::size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + name;
        if (isRunnable(candidate)) {
            program = candidate;
            return true;
        }
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    error = given.empty() ? "ffmpeg is not on PATH; install it (Debian: apt-get install ffmpeg) "
                            "or give --ffmpeg PATH"
                          : "'" + name + "' is not on PATH";
    return false;
}

FfmpegPipe::~FfmpegPipe() {
    abort();
}

namespace {

// In the child between fork and exec: only async-signal-safe calls. It gets a process group of
// its own (a Ctrl-C to the terminal reaches the player, which ends it) and dies with the player
// whatever ends that, kill -9 included. An exec failure goes back as errno on `report`.
[[noreturn]] void execFfmpeg(const char* program, char* const* argv, const int fds[4], int report,
                             pid_t parent) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    struct sigaction normal {};
    normal.sa_handler = SIG_DFL;
    sigemptyset(&normal.sa_mask);
    ::sigaction(SIGPIPE, &normal, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int wanted[4] = {fds[0], devNull, fds[2], fds[3]};
    for (int target = 0; target < 4; ++target)
        if (wanted[target] >= 0 && ::dup2(wanted[target], target) < 0) break;
    ::execve(program, argv, environ);
    const int problem = errno;
    [[maybe_unused]] const ssize_t ignored = ::write(report, &problem, sizeof problem);
    ::_exit(127);
}

} // namespace

bool FfmpegPipe::start(const std::string& program, const std::vector<std::string>& arguments,
                       bool audio, std::string& error) {
    int video[2] = {-1, -1};
    int sound[2] = {-1, -1};
    int messages[2] = {-1, -1};
    int report[2] = {-1, -1};
    const auto closeAll = [&] {
        for (int* fd : {&video[0], &video[1], &sound[0], &sound[1], &messages[0], &messages[1],
                        &report[0], &report[1]})
            closeFd(*fd);
    };
    if (!makePipe(video) || (audio && !makePipe(sound)) || !makePipe(messages) ||
        !makePipe(report)) {
        error = std::string("cannot make the pipes to ffmpeg: ") + std::strerror(errno);
        closeAll();
        return false;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigpipeSaved_ = ::sigaction(SIGPIPE, &ignore, &oldSigpipe_) == 0;

    const pid_t parent = ::getpid();
    const int childFds[4] = {video[0], -1, messages[1], audio ? sound[0] : -1};
    const pid_t pid = ::fork();
    if (pid == 0) execFfmpeg(program.c_str(), argv.data(), childFds, report[1], parent);
    int problem = pid < 0 ? errno : 0;
    closeFd(video[0]);
    closeFd(messages[1]);
    closeFd(sound[0]);
    closeFd(report[1]);
    if (pid > 0) {
        // Nothing to read: exec succeeded and closed the report pipe.
        ssize_t got = -1;
        do {
            got = ::read(report[0], &problem, sizeof problem);
        } while (got < 0 && errno == EINTR);
        if (got != ssize_t(sizeof problem)) problem = 0;
        if (problem != 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    if (problem != 0) {
        closeAll();
        error = "cannot start '" + program + "': " + std::strerror(problem);
        if (sigpipeSaved_) ::sigaction(SIGPIPE, &oldSigpipe_, nullptr);
        sigpipeSaved_ = false;
        return false;
    }
    closeFd(report[0]);
    pid_ = pid;
    videoFd_ = video[1];
    audioFd_ = audio ? sound[1] : -1;
    messagesFd_ = messages[0];
    // The writers wait with poll, so that a stop or a stall ends a wait for room in a pipe.
    for (int fd : {videoFd_, audioFd_})
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    lastProgressMs_ = nowMs();
    audioClosed_ = false;
    audioError_.clear();
    gaveUp_.clear();
    messages_.clear();
    messageReader_ = std::thread([this] { readMessages(); });
    if (audio) audioWriter_ = std::thread([this] { writeAudioQueue(); });
    return true;
}

void FfmpegPipe::readMessages() {
    char buffer[1024];
    for (;;) {
        const ssize_t got = ::read(messagesFd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        std::lock_guard lock(mutex_);
        messages_.append(buffer, std::size_t(got));
        if (messages_.size() > 2 * kMessageTail)
            messages_.erase(0, messages_.size() - kMessageTail);
    }
}

std::string FfmpegPipe::lastMessage() const {
    std::lock_guard lock(mutex_);
    // The last two lines: ffmpeg's cause, then often a summary such as "Conversion failed!".
    std::string text;
    std::size_t end = messages_.size();
    for (int lines = 0; lines < 2 && end > 0;) {
        while (end > 0 && std::strchr("\r\n ", messages_[end - 1]))
            --end;
        if (end == 0) break;
        const std::size_t start = messages_.find_last_of("\r\n", end - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        const std::string line = messages_.substr(from, end - from);
        text = text.empty() ? line : line + "; " + text;
        ++lines;
        end = from;
    }
    return text;
}

bool FfmpegPipe::writeFrame(QueuedFrame& frame, std::string& error) {
    if (videoFd_ < 0) {
        error = "ffmpeg is not running";
        return false;
    }
    // ffmpeg gets RGB whatever the read-back's layout, so that its conversions stay the same.
    frame.makeRgb();
    std::vector<iovec> rows(std::size_t(frame.height));
    for (std::int32_t y = 0; y < frame.height; ++y) {
        rows[std::size_t(y)].iov_base = const_cast<std::uint8_t*>(frame.rgbTopRow(y));
        rows[std::size_t(y)].iov_len = std::size_t(frame.width) * 3;
    }
    const Wrote wrote = writeAll(videoFd_, rows.data(), int(rows.size()));
    if (wrote == Wrote::Done) return true;
    if (wrote == Wrote::Failed)
        error = "ffmpeg stopped reading the frames at frame " + std::to_string(frame.index) + " (" +
                std::strerror(errno) + ")";
    else
        error = failure(wrote, 0);
    return false;
}

void FfmpegPipe::writeAudio(const std::int16_t* samples, std::int64_t frames,
                            std::int32_t channels) {
    if (audioFd_ < 0 || frames <= 0) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
    std::vector<std::uint8_t> block(bytes, bytes + std::size_t(frames) * std::size_t(channels) * 2);
    {
        std::lock_guard lock(mutex_);
        // Once the pipe has failed nothing drains the queue; the failure is reported by finish.
        if (!audioError_.empty() || audioClosed_) return;
        audioQueue_.push_back(std::move(block));
    }
    audioReady_.notify_one();
}

void FfmpegPipe::writeAudioQueue() {
    for (;;) {
        std::vector<std::uint8_t> block;
        {
            std::unique_lock lock(mutex_);
            audioReady_.wait(lock, [this] { return audioClosed_ || !audioQueue_.empty(); });
            if (audioQueue_.empty()) break;
            block = std::move(audioQueue_.front());
            audioQueue_.pop_front();
        }
        iovec piece{block.data(), block.size()};
        if (const Wrote wrote = writeAll(audioFd_, &piece, 1); wrote != Wrote::Done) {
            const int problem = errno;
            std::lock_guard lock(mutex_);
            audioError_ = failure(wrote, problem);
            audioQueue_.clear();
            break;
        }
    }
    closeFd(audioFd_);
}

void FfmpegPipe::stopThreads() {
    {
        std::lock_guard lock(mutex_);
        audioClosed_ = true;
    }
    audioReady_.notify_all();
    if (audioWriter_.joinable()) audioWriter_.join();
    closeFd(audioFd_);
    if (messageReader_.joinable()) messageReader_.join();
    closeFd(messagesFd_);
    if (sigpipeSaved_) ::sigaction(SIGPIPE, &oldSigpipe_, nullptr);
    sigpipeSaved_ = false;
}

void FfmpegPipe::killGroup() {
    // Its own process group: whatever ffmpeg started goes with it.
    if (pid_ > 0 && ::kill(-pid_, SIGKILL) != 0) ::kill(pid_, SIGKILL);
}

bool FfmpegPipe::waitExit(std::string& error, bool stoppable) {
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t got = -1;
    for (;;) {
        got = ::waitpid(pid_, &status, stoppable ? WNOHANG : 0);
        if (got < 0 && errno == EINTR) continue;
        if (got != 0) break;
        // Still finishing the file: only a stop ends the wait early.
        pollfd stop = {stopFd_, POLLIN, 0};
        if (::poll(&stop, stopFd_ >= 0 ? 1 : 0, kPollMs) > 0) {
            killGroup();
            stoppable = false;
            std::lock_guard lock(mutex_);
            if (gaveUp_.empty()) gaveUp_ = failure(Wrote::Stopped, 0);
        }
    }
    pid_ = -1;
    if (got < 0) {
        error = std::string("cannot wait for ffmpeg: ") + std::strerror(errno);
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    error = WIFEXITED(status)
                ? "ffmpeg failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                : "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
    return false;
}

std::string FfmpegPipe::gaveUp() const {
    std::lock_guard lock(mutex_);
    return gaveUp_;
}

bool FfmpegPipe::finish(std::string& error) {
    closeFd(videoFd_);
    // The audio writer drains its queue and closes its end; then ffmpeg sees both ends.
    {
        std::lock_guard lock(mutex_);
        audioClosed_ = true;
    }
    audioReady_.notify_all();
    if (audioWriter_.joinable()) audioWriter_.join();
    // After a stall or a stop ffmpeg's end is not waited for: it may never come.
    if (!gaveUp().empty()) killGroup();
    std::string exitError;
    const bool exited = waitExit(exitError, true);
    stopThreads();
    if (const std::string reason = gaveUp(); !reason.empty()) {
        error = reason;
        return false;
    }
    if (exited && audioError_.empty()) return true;
    const std::string said = lastMessage();
    error = exited ? "cannot write the sound to ffmpeg: " + audioError_ : exitError;
    if (!said.empty()) error += ": " + said;
    return false;
}

void FfmpegPipe::abort() {
    if (pid_ <= 0 && messagesFd_ < 0) return;
    closeFd(videoFd_);
    {
        std::lock_guard lock(mutex_);
        audioClosed_ = true;
        audioQueue_.clear();
    }
    audioReady_.notify_all();
    // Its output is not wanted, and a writer blocked on a full pipe is freed when it goes.
    killGroup();
    if (audioWriter_.joinable()) audioWriter_.join();
    std::string ignored;
    waitExit(ignored, false);
    stopThreads();
}

} // namespace dp
