#include "offline/FrameQueue.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>

namespace dp {

void QueuedFrame::makeRgb() {
    if (bytesPerPixel == 3) return;
    const std::size_t rgbRow = std::size_t(width) * 3;
    rgb_.resize(rgbRow * std::size_t(height));
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = topRow(y);
        std::uint8_t* out = rgb_.data() + rgbRow * std::size_t(y);
        for (std::int32_t x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
}

FrameQueue::FrameQueue(std::int32_t threads, std::int32_t buffers, Encode encode, Priority priority)
    : encode_(std::move(encode)) {
    threads = std::max(threads, 1);
    buffers = std::max(buffers, threads + 1);
    for (std::int32_t i = 0; i < buffers; ++i) {
        storage_.push_back(std::make_unique<QueuedFrame>());
        free_.push_back(storage_.back().get());
    }
    for (std::int32_t i = 0; i < threads; ++i)
        workers_.emplace_back([this, priority] { work(priority); });
}

FrameQueue::~FrameQueue() {
    std::string ignored;
    finish(ignored);
}

QueuedFrame* FrameQueue::acquire() {
    std::unique_lock lock(mutex_);
    bufferFree_.wait(lock, [this] { return failed_ || !free_.empty(); });
    if (failed_) return nullptr;
    QueuedFrame* frame = free_.back();
    free_.pop_back();
    return frame;
}

void FrameQueue::submit(QueuedFrame* frame) {
    assert(frame && "submit takes a buffer from acquire");
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(frame);
    }
    // One frame is work for one worker; waking them all costs the renderer a wake-up each.
    workQueued_.notify_one();
}

void FrameQueue::release(QueuedFrame* frame) {
    if (!frame) return;
    {
        std::lock_guard lock(mutex_);
        free_.push_back(frame);
    }
    bufferFree_.notify_one();
}

bool FrameQueue::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

std::int64_t FrameQueue::framesDone() const {
    std::lock_guard lock(mutex_);
    return done_;
}

void FrameQueue::work(Priority priority) {
    // The renderer is what a PNG capture waits for: its encoders run on the cores it leaves
    // idle and catch up while it waits (the queue is bounded, so they are never far behind).
    // Sharing cores with it at its own priority cost a tenth or more of the capture's frame
    // rate on a busy machine. Linux sets the nice value per thread; where that fails the
    // worker runs at the renderer's priority.
    if (priority == Priority::Lowest) ::setpriority(PRIO_PROCESS, ::gettid(), 19);
    std::string error;
    for (;;) {
        QueuedFrame* frame = nullptr;
        {
            std::unique_lock lock(mutex_);
            workQueued_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
            if (queued_.empty()) return;
            frame = queued_.front();
            queued_.pop_front();
            // After a failure the rest is dropped: the capture stops anyway.
            if (failed_) {
                free_.push_back(frame);
                continue;
            }
            ++busy_;
        }
        error.clear();
        const bool ok = encode_(*frame, error);
        bool failedNow = false;
        {
            std::lock_guard lock(mutex_);
            --busy_;
            if (ok) {
                ++done_;
            } else if (!failed_ || frame->index < failedIndex_) {
                failedNow = !failed_;
                failed_ = true;
                failedIndex_ = frame->index;
                error_ = error;
            }
            free_.push_back(frame);
        }
        // One buffer for one waiter; a failure ends every wait for a buffer.
        if (failedNow)
            bufferFree_.notify_all();
        else
            bufferFree_.notify_one();
    }
}

bool FrameQueue::finish(std::string& error) {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workQueued_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
    workers_.clear();
    std::lock_guard lock(mutex_);
    if (failed_) error = error_;
    return !failed_;
}

} // namespace dp
