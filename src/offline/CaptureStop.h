// SIGINT and SIGTERM while a capture runs: instead of SDL's handler (which only queues a quit
// event that a capture blocked on ffmpeg never reads) a handler of our own notes the signal and
// makes a pipe readable. The frame loop asks stopSignal() after every frame; whatever waits on
// ffmpeg (its pipes, its exit) polls fd() beside it, so a stop ends every wait within a poll.
// SIGXFSZ is ignored meanwhile: past a file-size limit a write fails with EFBIG and is reported
// instead of the signal ending the process without a word.
//
// The handlers are the process's, so one CaptureStop exists at a time; the one the handler
// writes to is the one static pointer here. Everything is given back when it goes.
#pragma once

#include <signal.h>

#include <string>

namespace dp {

class CaptureStop {
  public:
    CaptureStop();
    ~CaptureStop();
    CaptureStop(const CaptureStop&) = delete;
    CaptureStop& operator=(const CaptureStop&) = delete;

    // The signal that asked to stop, or 0.
    int stopSignal() const;
    // Readable once a stop was asked; -1 when no pipe could be made (then only stopSignal()).
    int fd() const { return pipe_[0]; }
    // Asks to stop as the signal `signal` would (tests, and a caller that gives up).
    void request(int signal);

  private:
    int pipe_[2] = {-1, -1};
    struct sigaction old_[3] = {};
    bool installed_ = false;
};

// "SIGTERM", "SIGINT", else "signal N".
std::string signalName(int signal);

} // namespace dp
