#include "files/releaser.h"

#include <system_error>
#include <utility>

namespace veradiroz::files {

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
        if (!failedToStart_ && queue_.size() < kMaxQueued) {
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
        wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty()) {
            return;  // ending, and nothing left
        }
        Fd fd = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        fd = Fd();
        lock.lock();
    }
}

}  // namespace veradiroz::files
