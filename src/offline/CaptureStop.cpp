/*
 * Turns a stop signal into a number that can be asked for and a pipe that becomes readable. The
 * handler reaches both through statics, which the constructor sets up before it installs the
 * handlers and the destructor takes down after it has restored the old ones.
 */
#include "offline/CaptureStop.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>

namespace dp {

namespace {

// The order matches old_, which keeps the previous action of each.
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGXFSZ};

// A signal handler reaches its object only through a static; lock-free, so safe in the handler.
std::atomic<int> stopFdForHandler{-1};
std::atomic<int> stopSignalSeen{0};
std::atomic<bool> stopActive{false};

// The first signal is kept and later ones only write to the pipe again. errno is restored because
// the interrupted code may be about to read it.
void onStopSignal(int signal) {
    const int saved = errno;
    int expected = 0;
    stopSignalSeen.compare_exchange_strong(expected, signal);
    const int fd = stopFdForHandler.load();
    if (fd >= 0) {
        const char byte = 1;
        // Non-blocking: a full pipe is readable already.
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

CaptureStop::CaptureStop() {
    [[maybe_unused]] const bool first = !stopActive.exchange(true);
    assert(first && "one CaptureStop at a time");
    // The previous object's signal outlives it, so it is cleared before a handler can run.
    stopSignalSeen = 0;
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
    stopFdForHandler = pipe_[1];
    struct sigaction stop {};
    stop.sa_handler = &onStopSignal;
    sigemptyset(&stop.sa_mask);
    // Waits are restarted or polled again; the pipe is what ends them.
    stop.sa_flags = SA_RESTART;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], kSignals[i] == SIGXFSZ ? &ignore : &stop, &old_[i]);
    installed_ = true;
}

CaptureStop::~CaptureStop() {
    if (installed_)
        for (int i = 0; i < 3; ++i)
            ::sigaction(kSignals[i], &old_[i], nullptr);
    // Withdrawn before the pipe is closed, so the handler cannot write to a closed or reused
    // descriptor.
    stopFdForHandler = -1;
    for (int fd : pipe_)
        if (fd >= 0) ::close(fd);
    stopActive = false;
}

int CaptureStop::stopSignal() const {
    return stopSignalSeen.load();
}

// Calls the handler as a plain function, so fd() becomes readable as after a real signal.
void CaptureStop::request(int signal) {
    onStopSignal(signal);
}

std::string signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

} // namespace dp
