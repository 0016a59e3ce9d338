/*
 * Hands filled frame buffers from a producer to a pool of encoder threads and takes them back for
 * reuse. A buffer goes round from the free list through acquire, the caller, submit and a worker
 * to the free list again, so a slow encoder makes acquire wait instead of letting memory grow. One
 * mutex and one condition variable guard the lists and the failure state, and finish drains the
 * queue before it reports.
 */
#include "app/FrameQueue.h"

#include <algorithm>
#include <cassert>

namespace dp {

FrameQueue::FrameQueue(std::int32_t threads, std::int32_t buffers, Encode encode)
    : encode_(std::move(encode)) {
    threads = std::max(threads, 1);
    // One buffer more than there are threads, so the producer can fill one while every worker
    // holds another: 4 threasds with 2 buffers asked for get 5.
    buffers = std::max(buffers, threads + 1);
    for (std::int32_t i = 0; i < buffers; ++i) {
        storage_.push_back(std::make_unique<QueuedFrame>());
        free_.push_back(storage_.back().get());
    }
    for (std::int32_t i = 0; i < threads; ++i)
        workers_.emplace_back([this] { work(); });
}

FrameQueue::~FrameQueue() {
    std::string ignored;
    finish(ignored);
}

QueuedFrame* FrameQueue::acquire() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return failed_ || !free_.empty(); });
    // Failure wins over a free buffer, so the producer stops at its next acquire.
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
    // Workers and acquire wait on the same condition, so waking a single waiter could pick the
    // wrong kind.
    changed_.notify_all();
}

void FrameQueue::release(QueuedFrame* frame) {
    if (!frame) return;
    {
        std::lock_guard lock(mutex_);
        free_.push_back(frame);
    }
    changed_.notify_all();
}

bool FrameQueue::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

std::int64_t FrameQueue::framesDone() const {
    std::lock_guard lock(mutex_);
    return done_;
}

void FrameQueue::work() {
    std::string error;
    for (;;) {
        QueuedFrame* frame = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
            // Stopping ends a worker only once the queue is empty; frames already submitted are
            // still taken.
            if (queued_.empty()) return;
            frame = queued_.front();
            queued_.pop_front();
            // After a failure the rest is dropped: the capture stops anyway.
            if (failed_) {
                free_.push_back(frame);
                changed_.notify_all();
                continue;
            }
            ++busy_;
        }
        error.clear();
        // Runs without the lock, so the workers encode side by side.
        const bool ok = encode_(*frame, error);
        {
            std::lock_guard lock(mutex_);
            --busy_;
            if (ok) {
                // The lowest failed index keeps its message: if frame 7 fails before frame 5, the
                // error of frame 5 is reported.
                ++done_;
            } else if (!failed_ || frame->index < failedIndex_) {
                failed_ = true;
                failedIndex_ = frame->index;
                error_ = error;
            }
            free_.push_back(frame);
        }
        changed_.notify_all();
    }
}

bool FrameQueue::finish(std::string& error) {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
    // With the list emptied, a second call, such as the destructor's after an explicit finish,
    // joins nothing and gives the same result.
    workers_.clear();
    std::lock_guard lock(mutex_);
    if (failed_) error = error_;
    return !failed_;
}

} // namespace dp
