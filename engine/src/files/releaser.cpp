/*
 * Hands descriptors to one worker thread, started by the first Release that needs it, which closes
 * them in order. The queue and its flags are guarded by one mutex, never held while the worker
 * closes.
 */
#include "files/releaser.h"

#include <system_error>
#include <utility>

namespace veradiroz::files {

namespace {

std::atomic<bool> paused{false};

}  // namespace

void Releaser::PauseForTests(bool pause) { paused = pause; }

Releaser::~Releaser() {
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void Releaser::Release(Fd fd) {
    if (!fd.Valid()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        // A failed thread start is remembered and not tried again; from then on each descriptor
        // closes in its caller.
        if (!failedToStart_ && queue_.size() < maxQueued_) {
            if (!thread_.joinable()) {
                try {
                    thread_ = std::thread([this] { Work(); });
                } catch (const std::system_error&) {
                    failedToStart_ = true;
                }
            }
            if (thread_.joinable()) {
                queue_.push_back(std::move(fd));
            }
        }
    }
    wake_.notify_one();
    // Whatever was not queued closes here, as it leaves this scope.
}

void Releaser::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Ending overrides a pause, so the destructor's join still sees the queue emptied.
        wake_.wait(lock, [this] { return ending_ || (!queue_.empty() && !paused); });
        if (queue_.empty()) {
            return;  // ending, and nothing left
        }
        Fd fd = std::move(queue_.front());
        queue_.pop_front();
        // Set under the same lock as the pop, so Drain finds a descriptor either queued or
        // closing.
        closing_ = true;
        lock.unlock();
        fd = Fd();
        lock.lock();
        closing_ = false;
        drained_.notify_all();
    }
}

bool Releaser::Drain() {
    std::deque<Fd> waiting;
    std::unique_lock lock(mutex_);
    const bool any = !queue_.empty() || closing_;
    // Taking the queue leaves at most the descriptor being closed to wait for, so this returns
    // even while paused.
    waiting.swap(queue_);
    drained_.wait(lock, [this] { return !closing_; });
    lock.unlock();
    waiting.clear();  // closed here rather than waited for
    return any;
}

}  // namespace veradiroz::files
