// Closes the descriptors of replaced originals on a thread of its own.
//
// An original whose last name went with its rename is freed when its last
// descriptor closes: its pages leave the cache and its blocks are given
// back, on a disk mounted with `discard` with one discard waited for per
// file. Closed here, that runs beside the next files' work instead of in
// the rename. Nothing the run promises waits for it: the copy is durable
// and in place before the original is handed over.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "files/descriptors.h"

namespace veradiroz::files {

class Releaser {
public:
    Releaser() = default;
    Releaser(const Releaser&) = delete;
    Releaser& operator=(const Releaser&) = delete;
    // Closes what is still queued and ends the thread.
    ~Releaser();

    // Closes fd soon. Closed at once when no thread can be started, or
    // when the thread lags so far behind that the queue would hold more
    // descriptors than a batch may.
    void Release(Fd fd);

private:
    static constexpr std::size_t kMaxQueued = 64;
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Fd> queue_;
    bool ending_ = false;
    bool failedToStart_ = false;
    std::thread thread_;
};

}  // namespace veradiroz::files
