// Frames on their way from the read-back to the encoders. A fixed set of pixel buffers is
// handed out to the renderer, filled, queued, and taken by `threads` workers that run `encode`
// on each; a finished buffer goes back to the free set. The renderer waits while every buffer
// is in use, so memory stays at `buffers` frames however slow the encoders are.
//
// Workers take frames in the order they were queued; with one worker they are also finished in
// that order (what a pipe needs). The first failure stops the queue: acquire returns null from
// then on, and finish reports the failure of the earliest frame that failed.
#pragma once

#include "offline/FrameWriter.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dp {

// One frame read back from GL, rows tightly packed, the bottom row first: RGB, or B, G, R and
// an unused byte (as a window with an alpha channel reads back without conversion).
struct QueuedFrame {
    std::int64_t index = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bytesPerPixel = 3;
    std::vector<std::uint8_t> pixels;

    std::size_t rowBytes() const { return std::size_t(width) * std::size_t(bytesPerPixel); }
    // Row y counted from the top of the picture.
    const std::uint8_t* topRow(std::int32_t y) const {
        return pixels.data() + rowBytes() * std::size_t(height - 1 - y);
    }

    // The picture's RGB rows, top first, for the encoders: made once from four-byte pixels
    // (into a buffer the frame keeps for its next use), the rows themselves otherwise.
    void makeRgb();
    const std::uint8_t* rgbTopRow(std::int32_t y) const {
        return bytesPerPixel == 3 ? topRow(y)
                                  : rgb_.data() + std::size_t(width) * 3 * std::size_t(y);
    }

    // What an encoder made of the frame, and its work on the way; kept with the buffer so that
    // their memory is reused.
    std::vector<std::uint8_t> encoded;
    PngScratch scratch;

  private:
    std::vector<std::uint8_t> rgb_;
};

class FrameQueue {
  public:
    // The worker has the frame to itself while it encodes it.
    using Encode = std::function<bool(QueuedFrame& frame, std::string& error)>;

    // Renderer: the workers run at the renderer's priority (a pipe that another program waits
    // on). Lowest: at the lowest one, nice 19, on the cores the renderer leaves idle.
    enum class Priority { Renderer, Lowest };

    FrameQueue(std::int32_t threads, std::int32_t buffers, Encode encode,
               Priority priority = Priority::Renderer);
    // Waits for the queued frames, as finish does.
    ~FrameQueue();
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // A free buffer (its pixels as last used), waiting for one if need be; null once the queue
    // has failed.
    QueuedFrame* acquire();
    // Queues a buffer from acquire for the workers.
    void submit(QueuedFrame* frame);
    // Gives back a buffer from acquire without queueing it.
    void release(QueuedFrame* frame);

    bool failed() const;
    // Frames encoded without failure so far.
    std::int64_t framesDone() const;

    // Waits until every queued frame is encoded and stops the workers. False with the reason
    // when a frame failed.
    bool finish(std::string& error);

  private:
    void work(Priority priority);

    Encode encode_;
    std::vector<std::unique_ptr<QueuedFrame>> storage_;
    std::vector<std::thread> workers_;

    mutable std::mutex mutex_;
    // Workers wait for frames, the renderer for buffers; each is woken for its own news only.
    std::condition_variable workQueued_;
    std::condition_variable bufferFree_;
    std::vector<QueuedFrame*> free_;
    std::deque<QueuedFrame*> queued_;
    std::int32_t busy_ = 0;
    bool stopping_ = false;
    bool failed_ = false;
    std::int64_t failedIndex_ = 0;
    std::string error_;
    std::int64_t done_ = 0;
};

} // namespace dp
